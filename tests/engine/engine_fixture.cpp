/*
 * Brings BASS up for each test, opens streams with their downloads logged, and decides when enough
 * is buffered to play. SetUp initialises the device and then applies the player's settings; Open
 * hands the fixture's DownloadLog to the engine as callback data, and OpenAndPlay chains opening,
 * prebuffering, attaching syncs and playing. The log is written in the callback and read by the
 * test, so both sides take its mutex.
 */
#include "engine_fixture.h"

#include <cmath>
#include <cstring>

#include "test_platform.h"

namespace {

constexpr DWORD kUpdatePeriodMs = 40;
constexpr size_t kMaxHeaderLines = 512;

} // namespace

void ConfigureAsPlayer(DWORD connect_timeout_ms) {
    BASS_SetConfig(BASS_CONFIG_NET_PLAYLIST, 1);
    BASS_SetConfig(BASS_CONFIG_NET_PREBUF, 0);
    BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, connect_timeout_ms);
    BASS_SetConfigPtr(BASS_CONFIG_NET_PROXY, nullptr);
    BASS_SetConfig(BASS_CONFIG_FLOATDSP, 1);
    BASS_SetConfig(BASS_CONFIG_UPDATEPERIOD, kUpdatePeriodMs);
}

void CALLBACK DownloadLog::OnDownload(const void *buffer, DWORD length, void *user) {
    auto *log = static_cast<DownloadLog *>(user);
    std::lock_guard<std::mutex> lock(log->mutex_);
    ++log->calls_;
    // A call without a buffer carries no data: with length 0 it marks the end of the download,
    // otherwise it is merely counted.
    if (!buffer) {
        if (length == 0)
            log->saw_end_ = true;
        return;
    }
    if (log->calls_ == 1) {
        // With BASS_STREAM_STATUS the first call carries the response headers.
        const char *line = static_cast<const char *>(buffer);
        const char *end = line + length;
        // Stops at an empty string, at the end of the buffer or at the line limit. For "A", NUL,
        // "BC", NUL, NUL the offsets run 0, 2, 5, and the NUL at 5 ends the list with two lines.
        while (line < end && *line && log->headers_.size() < kMaxHeaderLines) {
            const size_t size = strnlen(line, static_cast<size_t>(end - line));
            log->headers_.emplace_back(line, size);
            line += size + 1;
        }
        return;
    }
    log->data_bytes_ += length;
}

std::vector<std::string> DownloadLog::Headers() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return headers_;
}

long long DownloadLog::DataBytes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return data_bytes_;
}

bool DownloadLog::SawEnd() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return saw_end_;
}

int DownloadLog::Calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

double SecondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

double ClockSeconds(Clock::time_point at) { return std::chrono::duration<double>(at.time_since_epoch()).count(); }

QWORD Position(HSTREAM stream, DWORD mode) { return BASS_StreamGetFilePosition(stream, mode); }

int NoKnownFormatCode() { return rig::platform::HasFfmpegModule() ? BASS_ERROR_FILEFORM : BASS_ERROR_CODEC; }

void EngineTest::SetUp() {
    SKIP_IF_NOT_FOR_THIS_PLATFORM();
    // Remembered because TearDown also runs after a skip or a failed init, when there is nothing
    // to free.
    initialised_ = BASS_Init(Device(), kOutputRate, 0, nullptr, nullptr) != FALSE;
    ASSERT_TRUE(initialised_) << "BASS_Init(" << Device() << ") failed, error " << BASS_ErrorGetCode();
    ConfigureAsPlayer(kTestConnectTimeoutMs);
}

void EngineTest::TearDown() {
    if (initialised_)
        BASS_Free();
}

HSTREAM EngineTest::Open(const std::string &url, DWORD flags) {
    return BASS_StreamCreateURL(url.c_str(), 0, flags, &DownloadLog::OnDownload, &downloads_);
}

bool EngineTest::Prebuffer(HSTREAM stream, std::chrono::milliseconds limit) {
    return waitUntil(
        [stream] {
            const QWORD downloaded = Position(stream, BASS_FILEPOS_DOWNLOAD);
            const QWORD end = Position(stream, BASS_FILEPOS_END);
            // True ends the wait but does not promise a full buffer: the stream may already be
            // gone.
            if (downloaded == kPositionError || end == kPositionError)
                return true; // gone
            // Also keeps the division below from dividing by zero.
            if (end == 0)
                return true;
            // Rounded to whole tenths of a percent, so exactly 75.0 % still waits. With end
            // 100000, 75049 bytes give 750 and 75050 give 751, which passes. A closed connection
            // passes too, as a short stream may never get that far.
            const double progress =
                std::floor(static_cast<double>(downloaded) * 1000.0 / static_cast<double>(end) + 0.5);
            return progress > kPrebufferThreshold || Position(stream, BASS_FILEPOS_CONNECTED) == 0;
        },
        limit, 50ms);
}

HSTREAM EngineTest::OpenAndPlay(const std::string &url, DWORD flags, const std::vector<DWORD> &syncs) {
    const HSTREAM stream = Open(url, flags);
    if (stream == 0) {
        ADD_FAILURE() << "cannot open " << url << ": error " << BASS_ErrorGetCode();
        return 0;
    }
    if (!Prebuffer(stream)) {
        ADD_FAILURE() << "the buffer of " << url << " never filled";
        return 0;
    }
    // Attached before playback starts, so that early events are not missed.
    for (DWORD type : syncs)
        EXPECT_NE(syncs_.Attach(stream, type), 0u) << "sync " << type;
    if (!BASS_ChannelPlay(stream, FALSE)) {
        ADD_FAILURE() << "BASS_ChannelPlay failed: error " << BASS_ErrorGetCode();
        return 0;
    }
    EXPECT_TRUE(BASS_ChannelSetAttribute(stream, BASS_ATTRIB_VOL, 1.0f));
    return stream;
}
