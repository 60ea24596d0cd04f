/*
 * Feeds frames through one libswresample context, kept while rate, sample format and layout stay
 * the same. convert() checks the frame, rebuilds the context if a parameter changed, converts into
 * scratch_ and appends the result to out. A rebuild first drains the old context into the same
 * out, so the tail of one link comes before the start of the next.
 */
#include "decoder/resampler.h"

#include <cstdint>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace lumenaudio {
namespace {

constexpr int kMaxInputChannels = 64;
constexpr int kMaxInputRate = 768000;
constexpr int kDrainChunkFrames = 4096;

// The caller owns the result and must uninit it. A layout that is unspecified or fails the check
// is replaced by the default one for its channel count, so two unlabelled channels count as
// stereo.
AVChannelLayout layoutOf(const AVFrame &frame) {
    AVChannelLayout layout{};
    if (frame.ch_layout.order != AV_CHANNEL_ORDER_UNSPEC && av_channel_layout_check(&frame.ch_layout))
        av_channel_layout_copy(&layout, &frame.ch_layout);
    else
        av_channel_layout_default(&layout, frame.ch_layout.nb_channels);
    return layout;
}

} // namespace

Resampler::Resampler(int outputRate) : outputRate_(outputRate) {}

Resampler::~Resampler() {
    swr_free(&swr_);
    av_channel_layout_uninit(&inputLayout_);
}

bool Resampler::matches(const AVFrame &frame) const {
    // A null swr_ means no frame yet or a failed rebuild; either way the next frame tries to build
    // a converter.
    if (swr_ == nullptr || frame.sample_rate != inputRate_ || frame.format != inputFormat_)
        return false;
    AVChannelLayout layout = layoutOf(frame);
    const bool same = av_channel_layout_compare(&layout, &inputLayout_) == 0;
    av_channel_layout_uninit(&layout);
    return same;
}

bool Resampler::rebuild(const AVFrame &frame, std::vector<float> &out) {
    drain(out);
    swr_free(&swr_);
    av_channel_layout_uninit(&inputLayout_);
    inputLayout_ = layoutOf(frame);
    inputRate_ = frame.sample_rate;
    inputFormat_ = frame.format;
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    if (swr_alloc_set_opts2(&swr_, &stereo, AV_SAMPLE_FMT_FLT, outputRate_, &inputLayout_,
                            static_cast<AVSampleFormat>(frame.format), frame.sample_rate, 0, nullptr) < 0 ||
        swr_init(swr_) < 0) {
        swr_free(&swr_);
        return false;
    }
    return true;
}

bool Resampler::convert(const AVFrame &frame, std::vector<float> &out) {
    const int channels = frame.ch_layout.nb_channels;
    if (frame.sample_rate <= 0 || frame.sample_rate > kMaxInputRate || channels <= 0 ||
        channels > kMaxInputChannels || frame.nb_samples <= 0 || frame.format < 0)
        return false;
    if (!matches(frame) && !rebuild(frame, out))
        return false;
    // An upper bound that also counts input the converter still holds, so swr_convert() may
    // produce fewer frames than this.
    const int capacity = swr_get_out_samples(swr_, frame.nb_samples);
    if (capacity <= 0)
        return true;
    if (scratch_.size() < static_cast<std::size_t>(capacity) * kOutputChannels)
        scratch_.resize(static_cast<std::size_t>(capacity) * kOutputChannels);
    auto *target = reinterpret_cast<std::uint8_t *>(scratch_.data());
    const int produced = swr_convert(
        swr_, &target, capacity, const_cast<const std::uint8_t **>(frame.extended_data), frame.nb_samples);
    append(produced, out);
    return produced >= 0;
}

void Resampler::append(int produced, std::vector<float> &out) const {
    if (produced > 0)
        out.insert(out.end(), scratch_.begin(),
                   scratch_.begin() + static_cast<long>(produced) * kOutputChannels);
}

void Resampler::drain(std::vector<float> &out) {
    if (swr_ == nullptr)
        return;
    if (scratch_.size() < static_cast<std::size_t>(kDrainChunkFrames) * kOutputChannels)
        scratch_.resize(static_cast<std::size_t>(kDrainChunkFrames) * kOutputChannels);
    for (;;) {
        auto *target = reinterpret_cast<std::uint8_t *>(scratch_.data());
        // Null input asks for what is still held. With 5000 frames left, the first pass gives 4096
        // and the second 904, which ends the loop; an error, being negative, ends it too.
        const int produced = swr_convert(swr_, &target, kDrainChunkFrames, nullptr, 0);
        append(produced, out);
        if (produced < kDrainChunkFrames)
            return;
    }
}

void Resampler::flush(std::vector<float> &out) { drain(out); }

} // namespace lumenaudio
