// The download buffer: a fixed-capacity byte ring between the download
// thread (one writer) and the decoder thread (one reader).
//
// The writer blocks while the ring is full, so the download pauses until the
// decoder drains it; the reader blocks until bytes arrive or the writer has
// finished. abort() wakes both sides for good.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace lumenaudio {

class RingBuffer {
public:
    // A blocked writer resumes once capacity / kWriterWakeDivisor bytes are
    // free (or all it still has to write fits), so a busy reader does not
    // wake it for every few bytes it takes.
    static constexpr std::size_t kWriterWakeDivisor = 4;
    // A reader that took some bytes and then took nothing for this long has
    // paused (the decoder after format detection, before playback): the
    // blocked writer then fills what room there is, so the ring still ends
    // up full.
    static constexpr std::chrono::milliseconds kReaderPause{300};

    explicit RingBuffer(std::size_t capacity);

    RingBuffer(const RingBuffer &) = delete;
    RingBuffer &operator=(const RingBuffer &) = delete;

    // Copies all of data in, waiting for room as needed. Returns the number
    // of bytes written: less than size only after abort() or finish().
    std::size_t write(const std::uint8_t *data, std::size_t size);

    // Waits until at least one byte is held, then takes up to size bytes.
    // Returns 0 once the writer has finished and the ring is empty, or after
    // abort().
    std::size_t read(std::uint8_t *out, std::size_t size);

    // Waits until size bytes are held (or the writer finished, or abort),
    // then copies up to size bytes without taking them.
    std::size_t peek(std::uint8_t *out, std::size_t size);

    // Waits until size bytes are held (at most the capacity), or the writer
    // finished, or abort.
    void waitUntilHeld(std::size_t size);

    // The writer has no more bytes; readers drain what is held, then see 0.
    void finish();
    // Ends every wait at once; later reads and writes return 0.
    void abort();

    // Changes the capacity, keeping the bytes held; never below what is held.
    void setCapacity(std::size_t capacity);

    std::size_t size() const;
    std::size_t capacity() const;
    bool finished() const;
    // Bytes taken by read() so far: the reader's position in the audio bytes.
    std::uint64_t totalRead() const;

private:
    std::size_t copyOut(std::uint8_t *out, std::size_t size) const;
    std::size_t roomLocked() const { return storage_.size() - held_; }
    void waitForRoomLocked(std::unique_lock<std::mutex> &lock, std::size_t wanted);
    void wakeAllLocked();

    mutable std::mutex mutex_;
    std::condition_variable dataAdded_;  // the reader's wait
    std::condition_variable spaceFreed_; // the writer's wait
    std::size_t writerWants_ = 0;        // room a waiting writer needs; 0 = none waits
    std::vector<std::uint8_t> storage_;
    std::size_t head_ = 0; // index of the oldest byte
    std::size_t held_ = 0;
    std::uint64_t totalRead_ = 0;
    bool finished_ = false;
    bool aborted_ = false;
};

} // namespace lumenaudio
