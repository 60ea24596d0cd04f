// One HTTP (or Shoutcast "ICY") response head, collected line by line from
// libcurl's header callback, with the fields the engine acts on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumenaudio {

class ResponseHeaders {
public:
    // Limits of one answer, counted together with the interim (1xx) answers
    // before it, so that a server cannot keep a head going by starting new
    // answers: a status line inside an unfinished head is only a line, and
    // at most kMaxInterimAnswers interim answers come before the real one.
    static constexpr std::size_t kMaxHeadBytes = 32 * 1024;
    static constexpr std::size_t kMaxHeadLines = 128;
    static constexpr int kMaxInterimAnswers = 8;

    enum class LineResult { More, Complete, TooLarge };

    // Feeds one raw line as libcurl hands it over (with its CR LF). A status
    // line after a complete head starts a new response and forgets the
    // previous one, so the head of a redirect never leaks into the final
    // answer.
    LineResult addLine(const char *data, std::size_t size);

    bool complete() const { return complete_; }
    int status() const { return status_; }
    bool isInformational() const { return status_ >= 100 && status_ < 200; }
    bool isSuccess() const { return status_ >= 200 && status_ < 300; }
    bool isRedirect() const { return status_ >= 300 && status_ < 400 && !field("location").empty(); }

    // Value of the first field with this name (case-insensitive), trimmed;
    // empty when absent.
    std::string field(const std::string &name) const;
    // Media type of Content-Type in lower case, without parameters.
    std::string contentType() const;
    // icy-metaint when it is a positive number that fits; 0 otherwise.
    std::uint64_t icyMetaint() const;
    // icy-br in kbit/s when present and sane.
    std::optional<int> icyBitrateKbps() const;

    // The head as the download callback gets it: each line NUL-terminated,
    // the list ended by an empty string.
    std::string asNulSeparatedList() const;

    static constexpr std::uint64_t kMaxMetaint = 1u << 24;

private:
    // Starts the next answer at its status line.
    void beginAnswer(int status);

    std::vector<std::string> lines_;
    // What this answer and the interim answers before it took.
    std::size_t bytes_ = 0;
    std::size_t lineCount_ = 0;
    int interimAnswers_ = 0;
    int status_ = 0;
    bool complete_ = false;
};

// Reads the status code from "HTTP/1.1 200 OK" or "ICY 200 OK"; 0 if none.
int parseStatusLine(const std::string &line);

} // namespace lumenaudio
