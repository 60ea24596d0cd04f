// Tones at every MPEG audio sample rate, mono and stereo, decoded to the
// output rate by the MP3 back-end, and tones at 48 kHz by the FFmpeg
// back-end, each judged beside ffmpeg's own decoding of the same file: the
// back-end must leave no more than a little more beside the best-fitting
// sine than ffmpeg does, keep the pitch, make no clicks and last as long.
// The files are encoded here with ffmpeg.
#include "decode_whole.h"
#include "decoder/ffmpeg_module.h"
#include "decoder/mpg123_backend.h"
#include "sine_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace lumenaudio {
namespace {

using test::kOutputRate;
constexpr double kToneHz = 440;
constexpr double kToneAmplitude = 0.5;
constexpr double kToneSeconds = 2;
// Judged without the first and last audio: the encoder's delay and padding
// (kept by the MP3 back-end: 0.14 s at 8 kHz) and the settling of encoder
// and resampler.
constexpr double kEdgeSeconds = 0.25;
// How much more than ffmpeg's residual the back-end may leave.
constexpr double kResidualMarginDb = 6;
constexpr double kPitchTolerance = 0.005;
// A step between samples this many times the tone's own steepest is a click.
constexpr double kClickFactor = 1.5;
constexpr double kDurationToleranceSeconds = 0.005;
// What a tone may leave beside its sine where no ffmpeg decoding stands
// beside it (a tone at 128 kbit/s leaves about -80 dB).
constexpr double kMaxChangeResidualDb = -60;

enum class Codec { Mp3, Vorbis, Aac };

struct ToneCase {
    const char *name;
    Codec codec;
    int rate;
    int channels;
};

std::ostream &operator<<(std::ostream &out, const ToneCase &c) { return out << c.name; }

std::vector<ToneCase> toneCases() {
    std::vector<ToneCase> cases;
    static const char *const kMp3Names[][2] = {
        {"mp3_8000_mono", "mp3_8000_stereo"},   {"mp3_11025_mono", "mp3_11025_stereo"},
        {"mp3_16000_mono", "mp3_16000_stereo"}, {"mp3_22050_mono", "mp3_22050_stereo"},
        {"mp3_24000_mono", "mp3_24000_stereo"}, {"mp3_32000_mono", "mp3_32000_stereo"},
        {"mp3_44100_mono", "mp3_44100_stereo"}, {"mp3_48000_mono", "mp3_48000_stereo"},
    };
    const int mp3Rates[] = {8000, 11025, 16000, 22050, 24000, 32000, 44100, 48000};
    for (std::size_t i = 0; i < std::size(mp3Rates); ++i)
        for (int channels = 1; channels <= 2; ++channels)
            cases.push_back({kMp3Names[i][channels - 1], Codec::Mp3, mp3Rates[i], channels});
    cases.push_back({"vorbis_48000_stereo", Codec::Vorbis, 48000, 2});
    cases.push_back({"aac_48000_mono", Codec::Aac, 48000, 1});
    return cases;
}

// ffmpeg's encoder options and the file's name for a codec.
std::string encoderOptions(const ToneCase &c) {
    switch (c.codec) {
    case Codec::Mp3:
        return std::string("-c:a libmp3lame -b:a ") + (c.rate >= 32000 ? "128k" : "64k") + " tone.mp3";
    case Codec::Vorbis:
        return "-c:a libvorbis -q:a 5 tone.ogg";
    case Codec::Aac:
        return "-c:a aac -b:a 128k -f adts tone.aac";
    }
    return {};
}

const char *contentTypeOf(Codec codec) {
    return codec == Codec::Mp3 ? "audio/mpeg" : codec == Codec::Vorbis ? "application/ogg" : "audio/aac";
}

std::vector<std::uint8_t> readFile(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What a command writes to its standard output, as float samples.
std::vector<float> floatsFrom(const std::string &command) {
    std::vector<float> samples;
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return samples;
    float buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, sizeof(float), std::size(buffer), pipe)) > 0)
        samples.insert(samples.end(), buffer, buffer + got);
    pclose(pipe);
    return samples;
}

// Interleaved stereo without its first and last kEdgeSeconds.
std::vector<float> steadyPart(const std::vector<float> &stereo) {
    const auto edge = static_cast<std::size_t>(kEdgeSeconds * kOutputRate) * 2;
    if (stereo.size() <= 2 * edge)
        return {};
    return {stereo.begin() + static_cast<std::ptrdiff_t>(edge),
            stereo.end() - static_cast<std::ptrdiff_t>(edge)};
}

// Tones encoded into a folder of the test's own.
class EncodedTones : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "lumenaudio-tones-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    // Encodes the case's tone (into name, if given); the file's path, empty
    // when ffmpeg failed.
    std::filesystem::path encode(const ToneCase &c, const std::string &name = {}) const {
        const std::string command = "cd '" + folder_.string() +
                                    "' && ffmpeg -nostdin -v error -y -f lavfi -i "
                                    "'aevalsrc=" +
                                    std::to_string(kToneAmplitude) + "*sin(2*PI*" + std::to_string(kToneHz) +
                                    "*t):s=" + std::to_string(c.rate) + ":d=" + std::to_string(kToneSeconds) +
                                    "' -ac " + std::to_string(c.channels) + " " + encoderOptions(c);
        if (std::system(command.c_str()) != 0)
            return {};
        const std::string options = encoderOptions(c);
        const std::filesystem::path file = folder_ / options.substr(options.rfind(' ') + 1);
        if (name.empty())
            return file;
        std::filesystem::rename(file, folder_ / name);
        return folder_ / name;
    }

    std::filesystem::path folder_;
};

class RateConversion : public EncodedTones, public ::testing::WithParamInterface<ToneCase> {};

TEST_P(RateConversion, ToneAsCleanAsFfmpegMakesIt) {
    const ToneCase &c = GetParam();
    const std::filesystem::path file = encode(c);
    ASSERT_FALSE(file.empty()) << "ffmpeg could not encode the tone";
    const std::vector<std::uint8_t> bytes = readFile(file);
    ASSERT_FALSE(bytes.empty());

    const test::Decoded decoded =
        test::decodeWhole(bytes, contentTypeOf(c.codec), kOutputRate,
                          [&c](const BackendSetup &setup) -> std::unique_ptr<DecoderBackend> {
                              if (c.codec == Codec::Mp3)
                                  return std::make_unique<Mpg123Backend>(setup);
                              return makeFfmpegBackend(setup);
                          });
    ASSERT_FALSE(decoded.failure);
    if (c.codec == Codec::Mp3) {
        EXPECT_EQ(decoded.format.sampleRate, c.rate) << "the frames' own rate";
        EXPECT_EQ(decoded.format.channels, c.channels);
    }
    ASSERT_EQ(decoded.samples.size() % 2, 0u) << "stereo frames only";
    const auto ffmpegDecoding = [&file](const std::string &options) {
        return floatsFrom("ffmpeg -nostdin -v error " + options + " -i '" + file.string() +
                          "' -f f32le -ac 2 -ar 44100 -");
    };
    const std::vector<float> reference = ffmpegDecoding("");
    ASSERT_FALSE(reference.empty()) << "ffmpeg could not decode the tone";

    // The MP3 back-end plays every frame, the encoder's delay and padding
    // too (a radio stream has no gapless header to trim by): so does ffmpeg
    // told to leave them.
    const double frames = decoded.samples.size() / 2.0;
    const double referenceFrames =
        c.codec == Codec::Mp3 ? ffmpegDecoding("-flags2 +skip_manual").size() / 2.0 : reference.size() / 2.0;
    EXPECT_NEAR(frames, referenceFrames, kDurationToleranceSeconds * kOutputRate) << "as long as ffmpeg's";

    const std::vector<float> steady = steadyPart(decoded.samples);
    const std::vector<float> steadyReference = steadyPart(reference);
    ASSERT_FALSE(steady.empty()) << "too short: " << frames << " frames";
    for (int channel = 0; channel < 2; ++channel) {
        const std::vector<double> ours = test::channelOf(steady, 2, channel);
        const std::vector<double> theirs = test::channelOf(steadyReference, 2, channel);
        const test::SineFit fit = test::fitSine(ours, kOutputRate, kToneHz);
        const test::SineFit referenceFit = test::fitSine(theirs, kOutputRate, kToneHz);
        // The level is shown, not judged: mono is mixed to both channels at
        // full level by libmpg123 and 3 dB down by FFmpeg.
        const double toneSlope = 2 * M_PI * fit.frequencyHz * fit.amplitude / kOutputRate;
        const double stepRatio = test::largestStep(ours) / toneSlope;
        std::printf("%s channel %d: residual %.1f dB (ffmpeg %.1f dB), %.3f Hz, amplitude %.3f (ffmpeg "
                    "%.3f), largest step %.2f of the "
                    "tone's, %.0f frames (ffmpeg %.0f)\n",
                    c.name, channel, fit.residualDb, referenceFit.residualDb, fit.frequencyHz, fit.amplitude,
                    referenceFit.amplitude, stepRatio, frames, referenceFrames);
        EXPECT_LE(fit.residualDb, referenceFit.residualDb + kResidualMarginDb) << "channel " << channel;
        EXPECT_NEAR(fit.frequencyHz, kToneHz, kToneHz * kPitchTolerance) << "channel " << channel;
        EXPECT_LE(stepRatio, kClickFactor) << "a click in channel " << channel;
    }
    for (std::size_t i = 1; i < decoded.positions.size(); ++i)
        ASSERT_GE(decoded.positions[i], decoded.positions[i - 1]) << "byte positions move on, piece " << i;
    EXPECT_LT(decoded.positions.back(), bytes.size());
}

// A stream whose frames change their rate (another encoder behind the same
// URL): 48 kHz, then 22.05 kHz. The resampler follows: both halves keep
// the pitch and length.
TEST_F(EncodedTones, ResamplerFollowsAChangeOfTheFramesRate) {
    const ToneCase first{"first", Codec::Mp3, 48000, 2};
    const ToneCase second{"second", Codec::Mp3, 22050, 2};
    const std::filesystem::path firstFile = encode(first, "first.mp3");
    const std::filesystem::path secondFile = encode(second, "second.mp3");
    ASSERT_FALSE(firstFile.empty() || secondFile.empty()) << "ffmpeg could not encode the tones";
    std::vector<std::uint8_t> bytes = readFile(firstFile);
    const std::vector<std::uint8_t> more = readFile(secondFile);
    bytes.insert(bytes.end(), more.begin(), more.end());

    const test::Decoded decoded =
        test::decodeWhole(bytes, "audio/mpeg", kOutputRate,
                          [](const BackendSetup &setup) { return std::make_unique<Mpg123Backend>(setup); });
    ASSERT_FALSE(decoded.failure);
    const auto framesOf = [](const std::filesystem::path &file) {
        return floatsFrom("ffmpeg -nostdin -v error -flags2 +skip_manual -i '" + file.string() +
                          "' -f f32le -ac 2 -ar 44100 -")
                   .size() /
               2;
    };
    // Mid-stream the second file's header frame (Xing/Info) is a frame of
    // silence: 576 samples at 22.05 kHz.
    const std::size_t firstFrames = framesOf(firstFile);
    const double headerFrames = 576.0 * kOutputRate / second.rate;
    EXPECT_NEAR(decoded.samples.size() / 2.0, firstFrames + framesOf(secondFile) + headerFrames,
                2 * kDurationToleranceSeconds * kOutputRate);
    ASSERT_GT(decoded.samples.size(), 2 * firstFrames);
    const std::vector<float> halves[] = {
        {decoded.samples.begin(), decoded.samples.begin() + static_cast<std::ptrdiff_t>(2 * firstFrames)},
        {decoded.samples.begin() + static_cast<std::ptrdiff_t>(2 * firstFrames), decoded.samples.end()}};
    for (const std::vector<float> &half : halves) {
        const std::vector<double> left = test::channelOf(steadyPart(half), 2, 0);
        ASSERT_FALSE(left.empty());
        const test::SineFit fit = test::fitSine(left, kOutputRate, kToneHz);
        EXPECT_NEAR(fit.frequencyHz, kToneHz, kToneHz * kPitchTolerance);
        EXPECT_LT(fit.residualDb, kMaxChangeResidualDb);
    }
}

INSTANTIATE_TEST_SUITE_P(Tones, RateConversion, ::testing::ValuesIn(toneCases()),
                         [](const auto &test) { return std::string(test.param.name); });

} // namespace
} // namespace lumenaudio
