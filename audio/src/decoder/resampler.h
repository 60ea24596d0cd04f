// Converts decoded frames of any rate, layout and sample format to
// interleaved stereo float at the output rate. A frame whose parameters
// differ from the previous one (a chained Ogg link) rebuilds the converter.
#pragma once

#include "buffer/pcm_queue.h"

#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
}

struct AVFrame;
struct SwrContext;

namespace lumenaudio {

class Resampler {
public:
    explicit Resampler(int outputRate);
    ~Resampler();

    Resampler(const Resampler &) = delete;
    Resampler &operator=(const Resampler &) = delete;

    // Appends the frame's samples, converted. False if the frame cannot be
    // converted (it is then dropped).
    bool convert(const AVFrame &frame, std::vector<float> &out);
    // Appends what the converter still holds.
    void flush(std::vector<float> &out);

private:
    bool matches(const AVFrame &frame) const;
    bool rebuild(const AVFrame &frame, std::vector<float> &out);
    void drain(std::vector<float> &out);

    // Appends produced frames from scratch_ to out.
    void append(int produced, std::vector<float> &out) const;

    int outputRate_;
    SwrContext *swr_ = nullptr;
    std::vector<float> scratch_; // conversion target, reused (no zero-filling per frame)
    int inputRate_ = 0;
    int inputFormat_ = -1;
    AVChannelLayout inputLayout_{};
};

} // namespace lumenaudio
