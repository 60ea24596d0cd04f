// HTTP bodies as an ICY station sends them when asked for metadata: after
// every icy-metaint bytes of audio a metadata block, that is a length byte
// L and L * 16 bytes of text padded with NULs (L = 0: no text).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumenaudio::test {

constexpr std::size_t kIcyBlockUnit = 16;
constexpr std::size_t kIcyLongestBlockText = 255 * kIcyBlockUnit;

inline void appendIcyBlock(std::vector<std::uint8_t> &body, const std::string &text) {
    if (text.size() > kIcyLongestBlockText)
        throw std::length_error("an ICY metadata block holds at most 4080 bytes");
    const std::size_t units = (text.size() + kIcyBlockUnit - 1) / kIcyBlockUnit;
    body.push_back(static_cast<std::uint8_t>(units));
    body.insert(body.end(), text.begin(), text.end());
    body.resize(body.size() + units * kIcyBlockUnit - text.size(), 0);
}

// audio with blocks[i] after its i-th stretch of metaint bytes, and an empty
// block after every further stretch that more audio follows. The body ends
// with the audio: a last stretch of exactly metaint bytes gets a block only
// when blocks has one for it.
inline std::vector<std::uint8_t> icyBody(const std::vector<std::uint8_t> &audio, std::size_t metaint,
                                         const std::vector<std::string> &blocks) {
    if (metaint == 0)
        return audio;
    std::vector<std::uint8_t> body;
    std::size_t stretch = 0;
    for (std::size_t at = 0; at < audio.size(); at += metaint, ++stretch) {
        const std::size_t size = std::min(metaint, audio.size() - at);
        const auto from = audio.begin() + static_cast<std::ptrdiff_t>(at);
        body.insert(body.end(), from, from + static_cast<std::ptrdiff_t>(size));
        const bool named = stretch < blocks.size();
        const bool moreAudio = at + size < audio.size();
        if (size == metaint && (named || moreAudio))
            appendIcyBlock(body, named ? blocks[stretch] : std::string());
    }
    return body;
}

} // namespace lumenaudio::test
