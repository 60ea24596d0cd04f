/*
 * Checks that RingBuffer hands bytes on in order and blocks and wakes its two sides at the right
 * moments. Tests of blocking run one side through std::async and watch its future: a timeout shows
 * that the call is still waiting, and ready shows that it returned. The bytes count upwards, so a
 * lost, repeated or misplaced one shows in a plain comparison. Each ring is declared before the
 * future that uses it, so the future, whose destructor waits for its thread, goes first.
 */
#include "buffer/ring_buffer.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <numeric>
#include <thread>
#include <vector>

namespace lumenaudio {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;

// How long a test waits for a thread that should stay blocked; only ever
// used to show that something did NOT happen yet.
constexpr auto kStillBlocked = 50ms;
// Deadline for things that must happen.
constexpr auto kDeadline = 5s;

// Values wrap after 255. With start set to where the last block stopped, blocks join into one run:
// counting(6) is followed by counting(4, 6).
std::vector<std::uint8_t> counting(std::size_t n, std::uint8_t start = 0) {
    std::vector<std::uint8_t> bytes(n);
    std::iota(bytes.begin(), bytes.end(), start);
    return bytes;
}

TEST(RingBuffer, KeepsOrderAcrossTheWrapAround) {
    RingBuffer ring(10);
    std::vector<std::uint8_t> read;
    std::uint8_t next = 0;
    // Writes of 7 and reads of 5 move the ends around the ring many times.
    for (int round = 0; round < 20; ++round) {
        // Reader and writer share this thread, so a write larger than the free room would block
        // for good. With 9 bytes held, for instance, just 1 is written.
        const auto bytes = counting(std::min<std::size_t>(7, 10 - ring.size()), next);
        next = static_cast<std::uint8_t>(next + bytes.size());
        ASSERT_EQ(ring.write(bytes.data(), bytes.size()), bytes.size());
        std::uint8_t out[5];
        const std::size_t n = ring.read(out, sizeof out);
        read.insert(read.end(), out, out + n);
    }
    std::uint8_t rest[10];
    // Without this the last read would wait for more bytes instead of returning 0 and ending the
    // loop.
    ring.finish();
    for (std::size_t n; (n = ring.read(rest, sizeof rest)) > 0;)
        read.insert(read.end(), rest, rest + n);
    // next still equals the number of bytes written: 20 reads of at most 5 plus at most 10 held
    // make 110, too few to wrap a byte.
    EXPECT_EQ(read, counting(next));
    EXPECT_EQ(ring.totalRead(), read.size());
}

TEST(RingBuffer, WriterPausesWhileFullAndResumesWhenDrained) {
    RingBuffer ring(8);
    const auto bytes = counting(20);
    // One call offers 20 bytes to a ring of 8, so it stops with 8 stored and returns only once the
    // reader has made room for the other 12.
    auto writer = std::async(std::launch::async, [&] { return ring.write(bytes.data(), bytes.size()); });
    EXPECT_EQ(writer.wait_for(kStillBlocked), std::future_status::timeout);
    EXPECT_EQ(ring.size(), 8u);

    std::vector<std::uint8_t> read;
    while (read.size() < bytes.size()) {
        std::uint8_t out[3];
        const std::size_t n = ring.read(out, sizeof out);
        ASSERT_GT(n, 0u);
        read.insert(read.end(), out, out + n);
    }
    ASSERT_EQ(writer.wait_for(kDeadline), std::future_status::ready);
    EXPECT_EQ(writer.get(), bytes.size());
    EXPECT_EQ(read, bytes);
}

// The decoder may take a few bytes (format detection) from a full ring and
// then pause until playback starts. The blocked writer must still fill the
// ring up: what the download holds while nothing plays is the whole buffer.
TEST(RingBuffer, WriterFillsTheRoomAReaderLeftBeforePausing) {
    constexpr std::size_t kCapacity = 64;
    constexpr std::size_t kTaken = 4; // well below the writer's wake amount
    // If kTaken reached the wake amount, the read itself would wake the writer and the test would
    // no longer cover a small gap.
    static_assert(kTaken < kCapacity / RingBuffer::kWriterWakeDivisor);
    RingBuffer ring(kCapacity);
    const auto bytes = counting(kCapacity * 2);
    auto writer = std::async(std::launch::async, [&] { return ring.write(bytes.data(), bytes.size()); });
    // The ring must be full before bytes are taken, or a writer still busy copying could fill the
    // gap without ever having paused.
    ASSERT_TRUE(waitUntil([&] { return ring.size() == kCapacity; }, kDeadline));

    std::vector<std::uint8_t> read(kTaken);
    ASSERT_EQ(ring.read(read.data(), kTaken), kTaken);
    EXPECT_TRUE(waitUntil([&] { return ring.size() == kCapacity; }, kDeadline))
        << "the writer stayed asleep with " << kCapacity - ring.size() << " bytes of room";

    // It goes on writing in order once the reader returns.
    std::uint8_t out[16];
    while (read.size() < bytes.size()) {
        const std::size_t n = ring.read(out, sizeof out);
        ASSERT_GT(n, 0u);
        read.insert(read.end(), out, out + n);
    }
    ASSERT_EQ(writer.wait_for(kDeadline), std::future_status::ready);
    EXPECT_EQ(read, bytes);
}

TEST(RingBuffer, AbortWakesABlockedReaderAndABlockedWriter) {
    RingBuffer empty(4);
    auto reader = std::async(std::launch::async, [&] {
        std::uint8_t out[4];
        return empty.read(out, sizeof out);
    });
    // A second ring is needed because one ring cannot be empty for a reader and full for a writer
    // at the same time.
    RingBuffer full(4);
    const auto bytes = counting(10);
    auto writer = std::async(std::launch::async, [&] { return full.write(bytes.data(), bytes.size()); });
    EXPECT_EQ(reader.wait_for(kStillBlocked), std::future_status::timeout);
    EXPECT_EQ(writer.wait_for(kStillBlocked), std::future_status::timeout);

    empty.abort();
    full.abort();
    ASSERT_EQ(reader.wait_for(kDeadline), std::future_status::ready);
    ASSERT_EQ(writer.wait_for(kDeadline), std::future_status::ready);
    EXPECT_EQ(reader.get(), 0u);
    // An aborted write reports what it had stored, here 4 of the 10 bytes offered.
    EXPECT_EQ(writer.get(), 4u);
    std::uint8_t out[1];
    EXPECT_EQ(full.read(out, 1), 0u) << "bytes held are not handed out after abort";
}

TEST(RingBuffer, FinishLetsTheReaderDrainThenReportsTheEnd) {
    RingBuffer ring(16);
    const auto bytes = counting(6);
    ring.write(bytes.data(), bytes.size());
    ring.finish();
    std::uint8_t out[16];
    // Once the ring is finished a read no longer waits: 16 bytes are asked for and the 6 held come
    // back.
    EXPECT_EQ(ring.read(out, sizeof out), 6u);
    EXPECT_EQ(ring.read(out, sizeof out), 0u);
    EXPECT_TRUE(ring.finished());
}

TEST(RingBuffer, PeekWaitsForEnoughBytesAndTakesNothing) {
    RingBuffer ring(16);
    auto peeker = std::async(std::launch::async, [&] {
        std::uint8_t out[4];
        // The vector takes its length from the count peek returns, so a short peek would fail the
        // comparison below.
        return std::vector<std::uint8_t>(out, out + ring.peek(out, sizeof out));
    });
    const auto bytes = counting(3, 1);
    // Three of the four bytes wanted are not enough, whether they arrive before or after the
    // peeker starts waiting.
    ring.write(bytes.data(), bytes.size());
    EXPECT_EQ(peeker.wait_for(kStillBlocked), std::future_status::timeout);
    const std::uint8_t more = 4;
    ring.write(&more, 1);
    ASSERT_EQ(peeker.wait_for(kDeadline), std::future_status::ready);
    EXPECT_EQ(peeker.get(), (std::vector<std::uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(ring.size(), 4u);
}

TEST(RingBuffer, CapacityChangeKeepsHeldBytesAndWakesTheWriter) {
    RingBuffer ring(6);
    std::uint8_t out[4];
    const auto first = counting(6);
    ring.write(first.data(), first.size());
    ring.read(out, 4); // head now inside the ring, so the held bytes wrap
    const auto second = counting(4, 6);
    // Bytes 0 to 3 are gone, and 4 to 9 fill the ring again, so the next write has to block.
    ring.write(second.data(), second.size());

    const auto third = counting(4, 10);
    auto writer = std::async(std::launch::async, [&] { return ring.write(third.data(), third.size()); });
    EXPECT_EQ(writer.wait_for(kStillBlocked), std::future_status::timeout);
    // Growing to 12 leaves room for 6 more, enough for the 4 waiting bytes, so the writer finishes
    // with no read at all.
    ring.setCapacity(12);
    ASSERT_EQ(writer.wait_for(kDeadline), std::future_status::ready);
    EXPECT_EQ(ring.capacity(), 12u);

    ring.setCapacity(2); // never below what is held
    // The 6 bytes held before and the 4 just written make 10, and the request for 2 stops there.
    EXPECT_EQ(ring.capacity(), 10u);
    ring.finish();
    std::vector<std::uint8_t> read;
    std::uint8_t chunk[5];
    for (std::size_t n; (n = ring.read(chunk, sizeof chunk)) > 0;)
        read.insert(read.end(), chunk, chunk + n);
    // Both changes of capacity must leave the order alone: what comes out is 4 to 13, from the
    // first byte not yet read to the last of third.
    EXPECT_EQ(read, counting(10, 4));
}

} // namespace
} // namespace lumenaudio
