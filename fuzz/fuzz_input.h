// Reads a fuzz input from the front: small numbers first, the rest as the
// body. Every read succeeds; past the end a read yields zero bytes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace lumenharbor::fuzz {

class FuzzInput {
public:
    FuzzInput(const std::uint8_t *data, std::size_t size) : data_(data), size_(size) {}

    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }

    std::uint16_t u16() {
        const std::uint16_t low = byte();
        return static_cast<std::uint16_t>(low | (byte() << 8));
    }

    std::uint32_t u32() {
        const std::uint32_t low = u16();
        return low | (static_cast<std::uint32_t>(u16()) << 16);
    }

    // Up to n bytes as a string (fewer at the end of the input).
    std::string text(std::size_t n) {
        const std::size_t take = n < size_ - at_ ? n : size_ - at_;
        std::string out(reinterpret_cast<const char *>(data_ + at_), take);
        at_ += take;
        return out;
    }

    const std::uint8_t *rest() const { return data_ + at_; }
    std::size_t restSize() const { return size_ - at_; }
    std::string restText() const { return std::string(reinterpret_cast<const char *>(rest()), restSize()); }

private:
    const std::uint8_t *data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// Where a harness cuts bytes into the pieces a socket may hand them over:
// each piece from `smallest` to `smallest + choices - 1` bytes, never more
// than are left, the same pieces for the same seed.
class Pieces {
public:
    Pieces(std::uint32_t seed, std::size_t smallest, std::size_t choices)
        : seed_(seed), smallest_(smallest), choices_(choices) {}

    std::size_t next(std::size_t left) {
        seed_ = seed_ * 1103515245u + 12345u;
        return std::min(left, smallest_ + (seed_ >> 16) % choices_);
    }

private:
    std::uint32_t seed_;
    std::size_t smallest_;
    std::size_t choices_;
};

// A failed check in a harness: prints what broke and aborts, which both
// libFuzzer and the corpus replay report as a crash of this input.
[[noreturn]] void fail(const char *what);

#define FUZZ_CHECK(condition)                                                                                \
    do {                                                                                                     \
        if (!(condition))                                                                                    \
            ::lumenharbor::fuzz::fail(#condition " (" __FILE__ ":" FUZZ_STRINGIFY(__LINE__) ")");            \
    } while (0)
#define FUZZ_STRINGIFY(x) FUZZ_STRINGIFY_INNER(x)
#define FUZZ_STRINGIFY_INNER(x) #x

} // namespace lumenharbor::fuzz
