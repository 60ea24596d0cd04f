#include "output/output_thread.h"

#include "decoder/resampler.h"

#include <algorithm>

namespace lumenaudio {

OutputThread::OutputThread(PcmQueue &queue, std::unique_ptr<AudioOutput> output, Listener &listener)
    : queue_(queue), output_(std::move(output)), listener_(listener) {}

OutputThread::~OutputThread() { stop(); }

void OutputThread::start() {
    thread_ = JoiningThread("lh-output", [this] { run(); });
}

void OutputThread::setVolume(float volume) { output_->setVolume(volume); }

void OutputThread::stop() {
    stop_ = true;
    output_->abort();
    thread_.join();
}

void OutputThread::reportHeard(std::uint64_t playedFrame) {
    while (!pending_.empty() && pending_.front().frame <= playedFrame && !stop_) {
        listener_.onHeard(pending_.front().event);
        pending_.pop_front();
    }
}

bool OutputThread::play(const PcmChunk &chunk) {
    for (const ChunkEvent &event : chunk.events)
        pending_.push_back(PendingEvent{written_ + event.frame, event.event});
    const std::size_t frames = chunk.samples.size() / kOutputChannels;
    if (frames > 0 && !output_->write(chunk.samples.data(), frames))
        return false;
    written_ += frames;
    reportHeard(output_->playedFrames());
    return true;
}

void OutputThread::run() {
    while (!stop_) {
        reportHeard(output_->playedFrames());
        std::optional<PcmChunk> chunk = queue_.pop(kIdleCheck);
        if (!chunk)
            continue;
        if (!play(*chunk))
            break;
        if (chunk->endOfStream) {
            output_->drain();
            reportHeard(written_);
            break;
        }
    }
    if (!stop_)
        listener_.onPlayedToEnd();
}

} // namespace lumenaudio
