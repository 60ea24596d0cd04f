// Splits a Shoutcast/Icecast body into audio bytes and metadata blocks.
//
// With icy-metaint N the server sends N audio bytes, then one length byte L,
// then L*16 bytes of metadata, and so on. The filter passes the audio on and
// hands each non-empty block over together with the count of audio bytes
// that preceded it, which is where the block takes effect.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace lumenaudio {

class IcyFilter {
public:
    class Sink {
    public:
        virtual ~Sink() = default;
        // Audio bytes in order. Return false to stop (the stream is going away).
        virtual bool onAudio(const std::uint8_t *data, std::size_t size) = 0;
        // A metadata block with L > 0: its text up to the first NUL byte.
        virtual void onMetadata(std::uint64_t audioPosition, const std::string &text) = 0;
    };

    static constexpr std::size_t kBlockUnit = 16;
    static constexpr std::size_t kMaxBlockBytes = 255 * kBlockUnit;

    // metaint 0 means the body carries no metadata.
    explicit IcyFilter(std::uint64_t metaint);

    // Feeds the next piece of the body. Returns false when the sink asked to stop.
    bool feed(const std::uint8_t *data, std::size_t size, Sink &sink);

    std::uint64_t audioBytes() const { return audioBytes_; }

private:
    enum class State { Audio, Length, Block };

    std::uint64_t metaint_;
    State state_ = State::Audio;
    std::uint64_t audioLeft_; // audio bytes until the next length byte
    std::size_t blockLeft_ = 0;
    std::string block_;
    std::uint64_t audioBytes_ = 0;
};

} // namespace lumenaudio
