// How clean a decoded tone is: the sine that fits one channel best (its
// frequency, amplitude and phase, and any DC offset, by least squares), and
// how much of the channel is something else (the residual), in dB below the
// sine. Distortion, aliases and noise all end up in the residual.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

namespace lumenaudio::test {

struct SineFit {
    double frequencyHz = 0;
    double amplitude = 0;
    double residualDb = 0; // energy of samples - sine against the sine's
};

// One channel of interleaved frames, as doubles.
inline std::vector<double> channelOf(const std::vector<float> &interleaved, int channels, int channel) {
    std::vector<double> samples;
    samples.reserve(interleaved.size() / channels);
    for (std::size_t i = channel; i < interleaved.size(); i += channels)
        samples.push_back(interleaved[i]);
    return samples;
}

// The best sine of exactly frequencyHz (a sin + b cos + dc).
inline SineFit fitSineAt(const std::vector<double> &x, double rate, double frequencyHz) {
    // Normal equations of [sin, cos, 1]; the phasor turns by one sample's
    // angle per step instead of calling sin and cos for every sample.
    const double step = 2 * M_PI * frequencyHz / rate;
    const double stepCos = std::cos(step);
    const double stepSin = std::sin(step);
    double s = 0, c = 1;
    double ss = 0, sc = 0, cc = 0, s1 = 0, c1 = 0, xs = 0, xc = 0, x1 = 0, xx = 0;
    for (double v : x) {
        ss += s * s, sc += s * c, cc += c * c, s1 += s, c1 += c;
        xs += v * s, xc += v * c, x1 += v, xx += v * v;
        const double nextS = s * stepCos + c * stepSin;
        c = c * stepCos - s * stepSin;
        s = nextS;
    }
    const double n = static_cast<double>(x.size());
    // Solve [[ss sc s1][sc cc c1][s1 c1 n]] [a b d] = [xs xc x1] (Cramer).
    const double det = ss * (cc * n - c1 * c1) - sc * (sc * n - c1 * s1) + s1 * (sc * c1 - cc * s1);
    const double a = (xs * (cc * n - c1 * c1) - sc * (xc * n - c1 * x1) + s1 * (xc * c1 - cc * x1)) / det;
    const double b = (ss * (xc * n - x1 * c1) - xs * (sc * n - c1 * s1) + s1 * (sc * x1 - xc * s1)) / det;
    const double d = (ss * (cc * x1 - xc * c1) - sc * (sc * x1 - xc * s1) + xs * (sc * c1 - cc * s1)) / det;
    // Least squares: what is left is the energy minus what the fit explains.
    const double explained = a * xs + b * xc + d * x1;
    const double sineEnergy = a * a * ss + 2 * a * b * sc + b * b * cc;
    const double residual = std::max(xx - explained, 1e-30);
    SineFit fit;
    fit.frequencyHz = frequencyHz;
    fit.amplitude = std::hypot(a, b);
    fit.residualDb = 10 * std::log10(residual / std::max(sineEnergy, 1e-30));
    return fit;
}

// The best sine within +-2 % of nominalHz: a scan, then a golden-section
// search around the best step of it.
inline SineFit fitSine(const std::vector<double> &x, double rate, double nominalHz) {
    const double low = nominalHz * 0.98;
    const double high = nominalHz * 1.02;
    const double scanStep = rate / static_cast<double>(x.size()) / 4; // a quarter of a bin
    SineFit best = fitSineAt(x, rate, low);
    for (double f = low + scanStep; f <= high; f += scanStep) {
        const SineFit fit = fitSineAt(x, rate, f);
        if (fit.residualDb < best.residualDb)
            best = fit;
    }
    const double ratio = (std::sqrt(5.0) - 1) / 2;
    double a = best.frequencyHz - scanStep;
    double b = best.frequencyHz + scanStep;
    for (int i = 0; i < 40; ++i) {
        const double left = b - ratio * (b - a);
        const double right = a + ratio * (b - a);
        if (fitSineAt(x, rate, left).residualDb < fitSineAt(x, rate, right).residualDb)
            b = right;
        else
            a = left;
    }
    const SineFit refined = fitSineAt(x, rate, (a + b) / 2);
    return refined.residualDb < best.residualDb ? refined : best;
}

// The largest step from one sample to the next.
inline double largestStep(const std::vector<double> &x) {
    double largest = 0;
    for (std::size_t i = 1; i < x.size(); ++i)
        largest = std::max(largest, std::fabs(x[i] - x[i - 1]));
    return largest;
}

} // namespace lumenaudio::test
