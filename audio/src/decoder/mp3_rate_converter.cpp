#include "decoder/mp3_rate_converter.h"

#include "util/log.h"

#include <syn123.h>

#include <algorithm>

namespace lumenaudio {
namespace {

constexpr int kChannels = 2;
constexpr int kNormalMode = 0; // not the dirty one (72 dB)
constexpr int kSmoothRateChanges = 1;

} // namespace

Mp3RateConverter::Mp3RateConverter(int outputRate) : outputRate_(outputRate) {}

Mp3RateConverter::~Mp3RateConverter() {
    if (resampler_ != nullptr)
        syn123_del(resampler_);
}

bool Mp3RateConverter::setInputRate(long rate) {
    if (rate == inputRate_)
        return true;
    inputRate_ = 0;
    if (rate <= 0 || rate > syn123_resample_maxrate()) {
        logDebug("mp3 decoder: no resampling from %ld Hz", rate);
        return false;
    }
    if (rate == outputRate_) {
        // Passed through from now on; a later change starts a fresh
        // resampler rather than one with history from before this.
        if (resampler_ != nullptr)
            syn123_del(resampler_);
        resampler_ = nullptr;
        inputRate_ = rate;
        return true;
    }
    int error = SYN123_OK;
    if (resampler_ == nullptr &&
        (resampler_ = syn123_new(outputRate_, kChannels, MPG123_ENC_FLOAT_32, 0, &error)) == nullptr) {
        logDebug("mp3 decoder: no resampler (%s)", syn123_strerror(error));
        return false;
    }
    error = syn123_setup_resample(resampler_, rate, outputRate_, kChannels, kNormalMode, kSmoothRateChanges);
    if (error != SYN123_OK) {
        logDebug("mp3 decoder: no resampling from %ld Hz (%s)", rate, syn123_strerror(error));
        return false;
    }
    logDebug("mp3 decoder: resampling from %ld Hz", rate);
    inputRate_ = rate;
    return true;
}

void Mp3RateConverter::convert(float *input, std::size_t frames, std::vector<float> &out) {
    out.clear();
    if (inputRate_ == 0)
        return;
    if (resampler_ == nullptr) {
        out.assign(input, input + frames * kChannels);
        return;
    }
    // A decoded frame is far below the most the resampler takes at once;
    // longer input goes in parts all the same.
    const std::size_t mostIn = std::max<std::size_t>(syn123_resample_maxincount(inputRate_, outputRate_), 1);
    while (frames > 0) {
        const std::size_t in = std::min(frames, mostIn);
        const std::size_t start = out.size();
        out.resize(start + syn123_resample_count(inputRate_, outputRate_, in) * kChannels);
        const std::size_t made = syn123_resample(resampler_, out.data() + start, input, in);
        out.resize(start + made * kChannels);
        input += in * kChannels;
        frames -= in;
    }
}

} // namespace lumenaudio
