/*
 * Decodes MPEG audio by feeding a libmpg123 handle in small blocks and passing what comes out
 * through the rate converter. open() must succeed first: it reads past the tags, peeks at the
 * headers for a bitrate, creates the handle and feeds it until a format is known. next() then asks
 * for one frame at a time and feeds only when the decoder runs dry. The handle counts bytes from
 * its own start, so handleOrigin_ is kept in step with it to turn its positions into positions in
 * the audio bytes.
 */
#include "decoder/mpg123_backend.h"

#include "decoder/frame_bitrate.h"
#include "decoder/id3v2_tag.h"
#include "util/log.h"

#include <mpg123.h>

#include <algorithm>

namespace lumenaudio {
namespace {

// libmpg123 before 1.27 wants this once per process; later ones ignore it.
bool initialiseLibraryOnce() {
    // A function-local static runs the call once even with several threads, and a failure is
    // remembered for the life of the process.
    static const bool ready = mpg123_init() == MPG123_OK;
    return ready;
}

} // namespace

// bytes_ and stop_ are references, so what they refer to must outlive this object.
Mpg123Backend::Mpg123Backend(const BackendSetup &setup)
    : bytes_(setup.bytes), stop_(setup.stop), rate_(setup.outputRate) {}

// handle_ is still null if open() never got as far as making one; mpg123_delete accepts that.
Mpg123Backend::~Mpg123Backend() { mpg123_delete(handle_); }

// Logs the handle's last error, so call it before another libmpg123 call on the handle can replace
// that error.
std::optional<DecodeFailure> Mpg123Backend::failWith(DecodeFailure failure, const char *what) {
    logDebug("mp3 decoder: %s (%s)", what, handle_ != nullptr ? mpg123_strerror(handle_) : "no handle");
    return failure;
}

std::optional<DecodeFailure> Mpg123Backend::skipTags() {
    std::uint64_t skipped = 0;
    // Tags can follow one another, so the loop looks for a header again after each one and ends at
    // the first bytes that are not a tag.
    for (;;) {
        std::array<std::uint8_t, kId3v2HeaderBytes> header{};
        const std::size_t got = bytes_.peek(header.data(), header.size());
        // Checked before the header is judged, so that a peek cut short by a stop is not taken for
        // the absence of a tag.
        if (stop_)
            return DecodeFailure::Stopped;
        const std::optional<std::uint64_t> tagBytes = id3v2TagBytes(header.data(), got);
        if (!tagBytes)
            return std::nullopt;
        skipped += *tagBytes;
        // The sum over all tags is tested before the tag is read, so an oversized one is turned
        // down from its header without waiting for its bytes.
        if (skipped > kMaxTagBytes) {
            logDebug("mp3 decoder: ID3v2 tags of %llu bytes or more in front: no audio",
                     static_cast<unsigned long long>(skipped));
            return DecodeFailure::NotAudio;
        }
        // input_ serves as scratch space here, as nothing has been fed yet. A tag of 10000 bytes
        // goes in reads of at most 4096, such as 4096, 4096 and 1808.
        for (std::uint64_t left = *tagBytes; left > 0;) {
            const std::size_t taken =
                bytes_.read(input_.data(), std::min<std::uint64_t>(left, input_.size()));
            if (stop_)
                return DecodeFailure::Stopped;
            if (taken == 0) {
                logDebug("mp3 decoder: the bytes ended inside an ID3v2 tag");
                return DecodeFailure::NotAudio;
            }
            left -= taken;
        }
    }
}

std::optional<DecodeFailure> Mpg123Backend::open(const std::string &) {
    if (const std::optional<DecodeFailure> failure = skipTags())
        return failure;
    // Taken after the tags and before the first feed: libmpg123 counts its byte 0 from here.
    handleOrigin_ = bytes_.position();
    std::array<std::uint8_t, kBitrateSniffBytes> head{};
    const std::size_t got = bytes_.peek(head.data(), head.size());
    if (stop_)
        return DecodeFailure::Stopped;
    if (got == 0)
        return handleOrigin_ == 0 ? std::optional<DecodeFailure>(DecodeFailure::NotAudio)
                                  : failWith(DecodeFailure::NotAudio, "the bytes ended after the ID3v2 tags");
    // The sniffed bytes were only peeked at, so feed() still hands them to the decoder from the
    // first one on.
    const std::optional<int> headerKbps = mpegAudioBitrateKbps(head.data(), got);

    int error = MPG123_OK;
    if (!initialiseLibraryOnce() || (handle_ = mpg123_new(nullptr, &error)) == nullptr) {
        logDebug("mp3 decoder: no handle (%s)", mpg123_plain_strerror(error));
        return error == MPG123_OUT_OF_MEM ? DecodeFailure::OutOfMemory : DecodeFailure::NoDecoder;
    }
    // Stereo float at the frames' own rate, whichever of MPEG's rates that
    // is (libmpg123's own rate conversion is a drop/repeat one: the
    // resampler does it); junk between frames is skipped however long it is
    // (the search for the first frame has its own limit, kMaxSearchBytes).
    const long flags = MPG123_QUIET | MPG123_FORCE_STEREO;
    // mpg123_format_none() clears the accepted output formats, and the loop below then allows
    // stereo float alone at each rate. The order matters: clearing afterwards would leave nothing
    // to decode to.
    bool ready = mpg123_param(handle_, MPG123_FLAGS, flags, 0.0) == MPG123_OK &&
                 mpg123_param(handle_, MPG123_RESYNC_LIMIT, -1, 0.0) == MPG123_OK &&
                 mpg123_format_none(handle_) == MPG123_OK;
    const long *rates = nullptr;
    std::size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (std::size_t i = 0; ready && i < rateCount; ++i)
        ready = mpg123_format(handle_, rates[i], MPG123_STEREO, MPG123_ENC_FLOAT_32) == MPG123_OK;
    // The flags and formats have to be in place before the feed is opened and the first header is
    // parsed.
    if (!ready || mpg123_open_feed(handle_) != MPG123_OK)
        return failWith(DecodeFailure::NoDecoder, "cannot decode to stereo float");

    // The first frame header sets the format; nothing is decoded yet.
    for (;;) {
        off_t frameNumber = 0;
        unsigned char *audio = nullptr;
        std::size_t audioBytes = 0;
        // The first call has no input and asks for more, which is what starts the feeding.
        const int result = mpg123_decode_frame(handle_, &frameNumber, &audio, &audioBytes);
        if (result == MPG123_NEW_FORMAT)
            break;
        if (result != MPG123_NEED_MORE)
            return failWith(DecodeFailure::NotAudio, "no MPEG audio frame");
        // Counted from handleOrigin_, so long tags do not use up the search. With full reads of
        // 4096 bytes the limit is reached after 64 feeds.
        if (bytes_.position() - handleOrigin_ >= kMaxSearchBytes)
            return failWith(DecodeFailure::NotAudio, "no MPEG audio frame in the first bytes");
        if (!feed())
            return stop_ ? DecodeFailure::Stopped
                         : failWith(DecodeFailure::NotAudio, "the bytes ended before a frame");
    }

    // Also gives the converter its first input rate; without one, convert() would return no
    // samples.
    if (!takeFormat())
        return failWith(DecodeFailure::NoDecoder,
                        "this libmpg123 cannot give stereo float at the frames' rate");
    mpg123_frameinfo info{};
    mpg123_info(handle_, &info);
    format_.codec = info.layer == 3 ? "mp3" : info.layer == 2 ? "mp2" : "mp1";
    format_.sampleRate = static_cast<int>(info.rate);
    // Describes the source, not the output: a mono stream is reported as 1 channel although it is
    // decoded to two.
    format_.channels = info.mode == MPG123_M_MONO ? 1 : 2;
    // The sniffed rate is preferred, with the decoder's own figure as the fallback. 128 kbit/s
    // becomes 128000.
    format_.bitRate = static_cast<std::int64_t>(headerKbps ? *headerKbps : info.bitrate) * 1000;
    logDebug("mp3 decoder open after %llu bytes", static_cast<unsigned long long>(bytes_.position()));
    return std::nullopt;
}

// False covers a stop, the end of the bytes and a block libmpg123 would not take; callers that
// must tell a stop apart look at stop_ afterwards.
bool Mpg123Backend::feed() {
    if (stop_)
        return false;
    const std::size_t got = bytes_.read(input_.data(), input_.size());
    if (got == 0 || stop_)
        return false;
    return mpg123_feed(handle_, input_.data(), got) == MPG123_OK;
}

bool Mpg123Backend::takeFormat() {
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    // The converter comes last in the chain, so its rate changes only once the channels and
    // encoding are known to fit.
    return mpg123_getformat(handle_, &rate, &channels, &encoding) == MPG123_OK && channels == MPG123_STEREO &&
           encoding == MPG123_ENC_FLOAT_32 && rate_.setInputRate(rate);
}

bool Mpg123Backend::restart() {
    // position() is past everything already fed, so input the old feed had not decoded is given
    // up. Origin and feed must be renewed together, or the positions in next() would be wrong.
    handleOrigin_ = bytes_.position();
    return mpg123_open_feed(handle_) == MPG123_OK;
}

bool Mpg123Backend::next(DecodedPiece &piece) {
    piece.samples.clear();
    piece.oggLinkComments.reset();
    for (;;) {
        if (stop_)
            return false;
        off_t frameNumber = 0;
        unsigned char *audio = nullptr;
        std::size_t audioBytes = 0;
        const int result = mpg123_decode_frame(handle_, &frameNumber, &audio, &audioBytes);
        switch (result) {
        case MPG123_OK: {
            // A frame can be consumed without giving samples; go on to the next rather than return
            // an empty piece.
            if (audioBytes == 0)
                continue;
            // Bytes to stereo frames: 9216 bytes / 4 / 2 = 1152.
            rate_.convert(reinterpret_cast<float *>(audio), audioBytes / sizeof(float) / MPG123_STEREO,
                          piece.samples);
            // Read before the next decode call moves the handle on. With an origin of 5000 and a
            // frame at 417, the piece is at 5417.
            piece.bytePosition = handleOrigin_ + static_cast<std::uint64_t>(mpg123_framepos(handle_));
            return true;
        }
        case MPG123_NEW_FORMAT:
            // The frames' rate changed (a new stream behind the same URL):
            // the resampler follows.
            if (!takeFormat()) {
                logDebug("mp3 decoder: the frames changed to a format that cannot be played");
                return false;
            }
            continue;
        case MPG123_NEED_MORE:
            if (!feed())
                return false;
            continue;
        case MPG123_DONE:
            return false;
        default:
            // Damage the decoder does not step over by itself: start afresh
            // with the bytes after what it was given.
            logDebug("mp3 decoder: %s; going on after it", mpg123_strerror(handle_));
            // Feeding at once means every retry consumes new bytes, so damaged data cannot keep
            // the loop on the same spot. The reopened feed announces its format again, which takes
            // the MPG123_NEW_FORMAT case above.
            if (!restart() || !feed())
                return false;
            continue;
        }
    }
}

} // namespace lumenaudio
