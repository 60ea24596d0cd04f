// Each way an open can fail ends in BASS_StreamCreateURL returning 0 with
// the one code the engine gives for that failure (the table "Error codes of
// BASS_StreamCreateURL" in audio/README.md), within the connect time-out.
#include "engine_fixture.h"
#include "rig_client.h"

namespace {

constexpr DWORD kShortConnectTimeoutMs = 1500;

struct FailingOpen {
    const char *name;
    std::string url; // a fault-server path when it starts with '/'
    int code;
};

std::ostream &operator<<(std::ostream &out, const FailingOpen &c) { return out << c.name; }

std::string ClosedLoopbackPort() {
    // Port 9 (discard) has no listener on the test machines.
    return "http://127.0.0.1:9/stream";
}

std::vector<FailingOpen> FailingOpens() {
    return {
        {"refused", ClosedLoopbackPort(), BASS_ERROR_NONET},
        {"closed_without_answer", "/close-immediately", BASS_ERROR_NONET},
        {"http_404", "/status-404", BASS_ERROR_FILEOPEN},
        {"http_500", "/status-500", BASS_ERROR_FILEOPEN},
        {"http_403", "/status-403", BASS_ERROR_FILEOPEN},
        {"redirect_loop", "/redirect-loop", BASS_ERROR_FILEOPEN},
        {"redirect_to_file", "/redirect-file", BASS_ERROR_FILEOPEN},
        {"redirect_to_ftp", "/redirect-ftp", BASS_ERROR_FILEOPEN},
        {"no_answer_times_out", "/stall-before-headers", BASS_ERROR_TIMEOUT},
        {"no_audio_after_headers_times_out", "/stall-after-headers", BASS_ERROR_TIMEOUT},
        {"unknown_format", "/garbage-untyped", NoKnownFormatCode()},
        {"empty_url", "", BASS_ERROR_ILLPARAM},
        {"not_a_url", "not a url", BASS_ERROR_ILLPARAM},
        {"no_host", "http://", BASS_ERROR_ILLPARAM},
        {"bad_port", "http://127.0.0.1:99999/x", BASS_ERROR_ILLPARAM},
        {"ftp_scheme", "ftp://127.0.0.1:9/tone.mp3", BASS_ERROR_ILLPARAM},
        {"file_scheme", "file:///etc/hostname", BASS_ERROR_ILLPARAM},
    };
}

class ErrorCodeTest : public EngineTest, public ::testing::WithParamInterface<FailingOpen> {
protected:
    void SetUp() override {
        REQUIRE_RIG(rig::HaveFaultServer(), "the fault server");
        EngineTest::SetUp();
        ConfigureAsPlayer(kShortConnectTimeoutMs);
    }
};

TEST_P(ErrorCodeTest, OpenFailsWithTellingCode) {
    const FailingOpen &c = GetParam();
    const std::string url = !c.url.empty() && c.url[0] == '/' ? rig::FaultUrl(c.url) : c.url;
    const auto start = Clock::now();
    const HSTREAM stream = Open(url);
    const int code = BASS_ErrorGetCode();
    const double seconds = SecondsBetween(start, Clock::now());
    if (stream)
        BASS_StreamFree(stream);
    EXPECT_EQ(stream, 0u) << url << " opened";
    EXPECT_EQ(code, c.code) << url;
    // Every failure comes within the connect time-out (plus slack for a busy machine).
    EXPECT_LT(seconds, kShortConnectTimeoutMs / 1000.0 + 3.0) << url;
    if (c.code == BASS_ERROR_TIMEOUT) {
        EXPECT_GT(seconds, kShortConnectTimeoutMs / 1000.0 * 0.8) << "gave up before the time-out";
    }
}

INSTANTIATE_TEST_SUITE_P(Fault, ErrorCodeTest, ::testing::ValuesIn(FailingOpens()),
                         [](const auto &test) { return std::string(test.param.name); });

TEST(ErrorCodeNullUrl, NullUrlIsRejected) {
    ASSERT_TRUE(BASS_Init(kNoSoundDevice, kOutputRate, 0, nullptr, nullptr));
    EXPECT_EQ(BASS_StreamCreateURL(nullptr, 0, kPlayerFlags, nullptr, nullptr), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
    BASS_Free();
}

} // namespace
