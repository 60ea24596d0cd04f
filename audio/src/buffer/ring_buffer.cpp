/*
 * Moves bytes from one writer to one reader through a circular array, with all state under one
 * mutex. The bytes held start at head_ and run for held_ bytes, wrapping at the end of the array.
 * A blocked writer publishes the room it needs in writerWants_, and read() uses that to decide
 * whether to wake it. finish() lets the reader drain what is left, while abort() cuts both sides
 * off.
 */
#include "buffer/ring_buffer.h"

#include <algorithm>
#include <cstring>

namespace lumenaudio {

// At least one byte, as the index arithmetic divides by the capacity.
RingBuffer::RingBuffer(std::size_t capacity) : storage_(std::max<std::size_t>(capacity, 1)) {}

std::size_t RingBuffer::write(const std::uint8_t *data, std::size_t size) {
    std::size_t written = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    while (written < size) {
        // For a capacity of 65536 and much left to write, this waits for 16385 free bytes. The + 1
        // keeps the request above 0, which would mean that no writer waits.
        if (held_ == storage_.size())
            waitForRoomLocked(lock, std::min(size - written, storage_.size() / kWriterWakeDivisor + 1));
        if (aborted_ || finished_)
            break;
        const std::size_t cap = storage_.size();
        const std::size_t tail = (head_ + held_) % cap;
        const std::size_t room = cap - held_;
        // One copy stops at the end of the array; the next pass goes on at index 0. With capacity
        // 10, head_ 6 and held_ 3, tail is 9 and only 1 of the 7 free bytes is filled first.
        const std::size_t contiguous = std::min(room, cap - tail);
        const std::size_t n = std::min(contiguous, size - written);
        std::memcpy(storage_.data() + tail, data + written, n);
        held_ += n;
        written += n;
        dataAdded_.notify_all();
    }
    return written;
}

void RingBuffer::waitForRoomLocked(std::unique_lock<std::mutex> &lock, std::size_t wanted) {
    writerWants_ = wanted;
    std::uint64_t readBefore = totalRead_;
    while (!aborted_ && !finished_ && roomLocked() < writerWants_) {
        if (roomLocked() == 0) {
            // Nothing taken yet: sleep until the reader frees the first byte.
            spaceFreed_.wait(lock);
            readBefore = totalRead_;
            continue;
        }
        const bool timedOut = spaceFreed_.wait_for(lock, kReaderPause) == std::cv_status::timeout;
        // A time-out alone proves no pause, because read() does not signal small reads that leave
        // too little room. Only an unchanged totalRead_ shows that the reader took nothing.
        if (timedOut && totalRead_ == readBefore)
            break; // the reader paused: fill the room there is
        readBefore = totalRead_;
    }
    writerWants_ = 0;
}

std::size_t RingBuffer::copyOut(std::uint8_t *out, std::size_t size) const {
    const std::size_t cap = storage_.size();
    const std::size_t n = std::min(size, held_);
    // The part up to the end of the array, then the rest from its start: with capacity 10, head_ 8
    // and n 5, that is 2 bytes and then 3.
    const std::size_t first = std::min(n, cap - head_);
    std::memcpy(out, storage_.data() + head_, first);
    std::memcpy(out + first, storage_.data(), n - first);
    return n;
}

std::size_t RingBuffer::read(std::uint8_t *out, std::size_t size) {
    if (size == 0)
        return 0;
    std::unique_lock<std::mutex> lock(mutex_);
    dataAdded_.wait(lock, [this] { return aborted_ || finished_ || held_ > 0; });
    if (aborted_)
        return 0;
    // Must be taken before held_ shrinks. A writer facing a full ring waits without a time-out, so
    // the first read has to wake it, however small, to start its pause timing.
    const bool wasFull = held_ == storage_.size();
    const std::size_t n = copyOut(out, size);
    head_ = (head_ + n) % storage_.size();
    held_ -= n;
    totalRead_ += n;
    if (writerWants_ > 0 && (wasFull || roomLocked() >= writerWants_))
        spaceFreed_.notify_one();
    return n;
}

void RingBuffer::waitUntilHeld(std::size_t size) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The bound is recomputed at each wake-up, since setCapacity() may change it; without it, a
    // size above the capacity would wait until finish() or abort().
    dataAdded_.wait(
        lock, [this, size] { return aborted_ || finished_ || held_ >= std::min(size, storage_.size()); });
}

std::size_t RingBuffer::peek(std::uint8_t *out, std::size_t size) {
    std::unique_lock<std::mutex> lock(mutex_);
    dataAdded_.wait(
        lock, [this, size] { return aborted_ || finished_ || held_ >= std::min(size, storage_.size()); });
    if (aborted_)
        return 0;
    return copyOut(out, size);
}

void RingBuffer::wakeAllLocked() {
    dataAdded_.notify_all();
    spaceFreed_.notify_all();
}

void RingBuffer::finish() {
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
    wakeAllLocked();
}

void RingBuffer::abort() {
    std::lock_guard<std::mutex> lock(mutex_);
    aborted_ = true;
    wakeAllLocked();
}

void RingBuffer::setCapacity(std::size_t capacity) {
    std::lock_guard<std::mutex> lock(mutex_);
    capacity = std::max<std::size_t>({capacity, held_, 1});
    if (capacity == storage_.size())
        return;
    std::vector<std::uint8_t> resized(capacity);
    // Has to run before the swap, while storage_ and head_ still match. It unwraps the bytes to
    // the front, which is why head_ can become 0.
    copyOut(resized.data(), held_);
    storage_.swap(resized);
    head_ = 0;
    // Either side may now be satisfied: a larger ring has room for the writer, and a smaller one
    // lowers the amount a reader waits for.
    wakeAllLocked();
}

std::size_t RingBuffer::size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return held_;
}

std::size_t RingBuffer::capacity() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return storage_.size();
}

bool RingBuffer::finished() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return finished_;
}

std::uint64_t RingBuffer::totalRead() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return totalRead_;
}

} // namespace lumenaudio
