// Brings the MP3 back-end's decoded stereo float from the frames' own rate to
// the output rate with libsyn123's resampler (its normal mode: at least
// 108 dB dynamic range), which answers each input at once with the output
// it is worth. At the output rate itself the samples pass untouched. Used
// on the decoder thread only.
#pragma once

#include <cstddef>
#include <vector>

struct syn123_struct;

namespace lumenaudio {

class Mp3RateConverter {
public:
    explicit Mp3RateConverter(int outputRate);
    ~Mp3RateConverter();

    Mp3RateConverter(const Mp3RateConverter &) = delete;
    Mp3RateConverter &operator=(const Mp3RateConverter &) = delete;

    // The rate of the samples that follow: at the first frame, and again
    // whenever the frames' own rate changes. A change keeps the resampler's
    // history, so the sound goes on without a gap. False if the rate cannot
    // be converted (the converter then holds no rate).
    bool setInputRate(long rate);
    // out becomes frames stereo frames of input at the output rate (none
    // before a rate is set). input is the decoder's own buffer (libsyn123
    // takes it as writable).
    void convert(float *input, std::size_t frames, std::vector<float> &out);

private:
    const long outputRate_;
    long inputRate_ = 0;
    syn123_struct *resampler_ = nullptr; // made on the first rate that needs it
};

} // namespace lumenaudio
