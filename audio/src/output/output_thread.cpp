/*
 * Moves decoded chunks from the queue to the device on a thread of its own and reports stream
 * events once their frame has been played. A turn of run() reports what is due, gathers a new
 * batch when the old one is used up, and writes as much as the device takes. Events wait in
 * pending_ under absolute frame numbers, counted by written_ from the first frame written. A batch
 * that ends the stream leads to playOut(), which waits for the remaining events and the drain.
 * stop() sets the flag first, then wakes the sleeper and aborts the output, and joins last.
 */
#include "output/output_thread.h"

#include "buffer/pcm_queue.h"

#include <algorithm>

namespace lumenaudio {

OutputThread::OutputThread(PcmQueue &queue, std::unique_ptr<AudioOutput> output, int rate, Listener &listener)
    : queue_(queue), output_(std::move(output)), rate_(rate), listener_(listener) {}

OutputThread::~OutputThread() { stop(); }

void OutputThread::start() {
    thread_ = JoiningThread("lh-output", [this] { run(); });
}

void OutputThread::setVolume(float volume) { output_->setVolume(volume); }

void OutputThread::stop() {
    {
        // The flag is set under the mutex so that sleepUntil() cannot test it, miss the notify and
        // then sleep its full time.
        std::lock_guard<std::mutex> lock(stopMutex_);
        stop_ = true;
    }
    stopWake_.notify_all();
    // Releases a thread blocked in write() or drain(), which do not look at stop_; the join below
    // would otherwise wait for them.
    output_->abort();
    thread_.join();
}

std::chrono::milliseconds OutputThread::aheadOfListener() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(durationOf(aheadFrames_.load()));
}

void OutputThread::sleepUntil(Clock::time_point then) {
    std::unique_lock<std::mutex> lock(stopMutex_);
    stopWake_.wait_until(lock, then, [this] { return stop_.load(); });
}

void OutputThread::reportHeard(std::uint64_t playedFrame) {
    // Stops at the first event not yet reached, so pending_ must be in frame order. stop_ is
    // tested before each event, so no further one is reported after a stop.
    while (!pending_.empty() && pending_.front().frame <= playedFrame && !stop_) {
        listener_.onHeard(pending_.front().event);
        pending_.pop_front();
    }
}

OutputThread::Clock::duration OutputThread::durationOf(std::uint64_t frames) const {
    // Multiplies before dividing to keep fractions of a second: 22050 frames at 44100 give 500000
    // microseconds. A rate below 1 counts as 1, which avoids a division by zero.
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::microseconds(frames * 1000000u / static_cast<std::uint64_t>(std::max(1, rate_))));
}

std::optional<OutputThread::Clock::time_point> OutputThread::nextEventDue(std::uint64_t playedFrame) const {
    if (pending_.empty())
        return std::nullopt;
    // The frames are unsigned, so an event already passed must give 0 here instead of wrapping to
    // a huge distance.
    const std::uint64_t ahead =
        pending_.front().frame > playedFrame ? pending_.front().frame - playedFrame : 0;
    return Clock::now() + std::max<Clock::duration>(durationOf(ahead), kMinEventWait);
}

bool OutputThread::takeBatch(std::chrono::milliseconds wait, std::size_t wanted) {
    std::vector<PcmChunk> chunks = queue_.popAll(wait, wanted);
    if (chunks.empty())
        return false;
    // Discards the old batch, so this may run only once all of it is written, as run() ensures.
    // When no chunk came, the old batch is left as it was.
    batch_.clear();
    batchDone_ = 0;
    batchEnds_ = false;
    for (PcmChunk &chunk : chunks) {
        // The chunk starts behind everything written and everything gathered before it. With 48000
        // frames written and 1024 in the batch, it starts at 49024, and its event at frame 10 is
        // tied to 49034.
        const std::uint64_t start = written_ + batch_.size() / kOutputChannels;
        for (const ChunkEvent &event : chunk.events)
            pending_.push_back(PendingEvent{start + event.frame, event.event});
        batch_.insert(batch_.end(), chunk.samples.begin(), chunk.samples.end());
        batchEnds_ = chunk.endOfStream;
        if (batchEnds_)
            break; // nothing follows the end of the stream
    }
    return true;
}

void OutputThread::playOut() {
    // The device's drain tells when the last frame was heard (the played
    // position may stop short of it by the device's own latency); events
    // before that are reported when heard, as during play.
    output_->finishWriting();
    const std::uint64_t played = output_->playedFrames();
    // The time the unheard frames need, plus the slack: 96000 written and 48000 played at a rate
    // of 48000 give one second and kPlayOutSlack. The min keeps the unsigned difference from
    // wrapping.
    const Clock::time_point giveUp =
        Clock::now() + durationOf(written_ - std::min(played, written_)) + kPlayOutSlack;
    // Events tied to the very end, at written_, are left for the report after the drain.
    while (!stop_ && !pending_.empty() && pending_.front().frame < written_ && Clock::now() < giveUp) {
        const std::uint64_t heard = output_->playedFrames();
        reportHeard(heard);
        if (const std::optional<Clock::time_point> due = nextEventDue(heard))
            sleepUntil(std::min(*due, giveUp));
    }
    output_->drain();
    reportHeard(written_);
}

void OutputThread::run() {
    while (!stop_) {
        // The played position matters only while an event waits to be
        // heard; asking for it costs a timing report from the device.
        std::optional<Clock::time_point> eventDue;
        if (!pending_.empty()) {
            const std::uint64_t played = output_->playedFrames();
            reportHeard(played);
            eventDue = nextEventDue(played);
        }
        aheadFrames_ = output_->bufferedFrames();
        const std::size_t frames = batch_.size() / kOutputChannels;
        // Also true on the first turn, when both are 0, so the loop begins by fetching a batch.
        if (batchDone_ == frames) {
            if (batchEnds_) {
                playOut();
                break;
            }
            std::chrono::milliseconds wait = kIdleWait;
            // Rounded up so the wait does not end just before the event is due. An event 3 ms away
            // or overdue still waits 10 ms, one 2 seconds away only 500.
            if (eventDue)
                wait = std::clamp(std::chrono::ceil<std::chrono::milliseconds>(*eventDue - Clock::now()),
                                  kMinEventWait, kIdleWait);
            // With plenty in the device, whatever is queued is taken at once;
            // only an empty queue is waited on, for a few chunks.
            const bool plenty = aheadOfListener() >= kBatchWhileAhead;
            // With plenty, the first call takes what is there without waiting, and the second
            // waits only if it found nothing. Without plenty, the first call is skipped and a
            // single chunk is enough.
            if (!(plenty && takeBatch(std::chrono::milliseconds(0), 1)) &&
                !takeBatch(wait, plenty ? PcmQueue::kRefillChunks : 1))
                continue;
        }
        if (batchDone_ == batch_.size() / kOutputChannels)
            continue; // an empty last chunk
        // May take only part of the batch, or nothing when the event falls due first; batchDone_
        // then lets the next turn go on from the same place.
        const std::optional<std::size_t> taken = output_->write(batch_.data() + batchDone_ * kOutputChannels,
                                                                batch_.size() / kOutputChannels - batchDone_,
                                                                eventDue.value_or(Clock::time_point::max()));
        // A failed output leaves the loop with stop_ unset, so the listener is still told of the
        // end below.
        if (!taken)
            break;
        batchDone_ += *taken;
        written_ += *taken;
        aheadFrames_ = output_->bufferedFrames();
    }
    if (!stop_)
        listener_.onPlayedToEnd();
}

} // namespace lumenaudio
