// A certificate the engine refuses fails the open with the code of a server
// that cannot be reached, BASS_ERROR_NONET, as a missing libcurl module does:
// the engine's debug log is what tells a refused certificate (with
// libcurl's reason) from a missing module and from a closed port.
//
// Runs with LUMENAUDIO_DEBUG set (the ctest audio.tls_refusal), and once
// more with the libcurl module missing as well (audio.tls_without_curl_module).
#include "bass.h"
#include "loopback_server.h"
#include "player_flags.h"
#include "tiny_proxy.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace lumenaudio {
namespace {

const std::string kTlsServer = std::string(LUMENAUDIO_TEST_SOURCE_DIR) + "/tls_server.py";

std::string readFile(const std::string &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A directory of the test's own, removed with what is in it.
class TempDir {
public:
    TempDir() {
        char name[] = "/tmp/lumenaudio-tls-XXXXXX";
        if (mkdtemp(name) != nullptr)
            path_ = name;
    }
    ~TempDir() {
        if (!path_.empty())
            std::system(("rm -rf '" + path_ + "'").c_str());
    }
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

// The process's standard error goes to a file while this lives; the engine's
// debug lines are read back from it.
class StderrCapture {
public:
    explicit StderrCapture(const std::string &path) : path_(path) {
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(file, STDERR_FILENO);
        close(file);
    }
    ~StderrCapture() { restore(); }
    // Ends the capture and returns what was written meanwhile.
    std::string text() {
        restore();
        return readFile(path_);
    }

private:
    void restore() {
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        saved_ = -1;
    }
    std::string path_;
    int saved_ = -1;
};

// tls_server.py with a self-signed certificate made for this run.
class SelfSignedServer {
public:
    explicit SelfSignedServer(const std::string &dir) {
        const std::string cert = dir + "/cert.pem";
        const std::string key = dir + "/key.pem";
        const std::string make = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
                                 " -days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1"
                                 " -keyout '" +
                                 key + "' -out '" + cert + "' 2>/dev/null";
        if (std::system(make.c_str()) != 0)
            return;
        int toServer[2];
        int fromServer[2];
        if (pipe(toServer) != 0 || pipe(fromServer) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(toServer[0], STDIN_FILENO);
            dup2(fromServer[1], STDOUT_FILENO);
            close(toServer[1]);
            close(fromServer[0]);
            execlp("python3", "python3", kTlsServer.c_str(), cert.c_str(), key.c_str(), nullptr);
            _exit(127);
        }
        close(toServer[0]);
        close(fromServer[1]);
        stdin_ = toServer[1];
        FILE *out = fdopen(fromServer[0], "r");
        if (out == nullptr || std::fscanf(out, "%d", &port_) != 1)
            port_ = 0;
        if (out != nullptr)
            std::fclose(out);
    }
    ~SelfSignedServer() {
        if (stdin_ >= 0)
            close(stdin_); // the server ends when its input closes
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    int port() const { return port_; }

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    int port_ = 0;
};

struct RefusalCase {
    const char *name;
    bool selfSignedServer;    // else a closed port
    bool throughProxy;        // BASS_CONFIG_NET_PROXY names a real proxy
    const char *expectedLine; // with the module present
};

class TlsRefusal : public ::testing::TestWithParam<RefusalCase> {
protected:
    void SetUp() override {
        if (std::getenv("LUMENAUDIO_DEBUG") == nullptr)
            GTEST_SKIP() << "runs with LUMENAUDIO_DEBUG set";
        ASSERT_FALSE(dir_.path().empty());
        ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr));
        BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, 5000);
        BASS_SetConfigPtr(BASS_CONFIG_NET_PROXY, nullptr);
    }
    void TearDown() override { BASS_Free(); }

    TempDir dir_;
};

TEST_P(TlsRefusal, FailsAsNoNetworkAndTheLogSaysWhy) {
    const RefusalCase &c = GetParam();
    std::optional<SelfSignedServer> server;
    int port = test::LoopbackServer::closedPort();
    if (c.selfSignedServer) {
        server.emplace(dir_.path());
        ASSERT_NE(server->port(), 0) << "the https server did not start (openssl, python3)";
        port = server->port();
    }
    std::optional<test::TinyProxy> proxy;
    if (c.throughProxy) {
        proxy.emplace(dir_.path());
        ASSERT_TRUE(proxy->ready()) << "tinyproxy did not start";
        BASS_SetConfigPtr(BASS_CONFIG_NET_PROXY, proxy->address().c_str());
    }
    const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/live";
    StderrCapture capture(dir_.path() + "/stderr.log");
    const auto start = std::chrono::steady_clock::now();
    const HSTREAM stream = BASS_StreamCreateURL(url.c_str(), 0, test::kPlayerFlags, nullptr, nullptr);
    const int error = BASS_ErrorGetCode();
    const auto took = std::chrono::steady_clock::now() - start;
    const std::string log = capture.text();

    EXPECT_EQ(stream, 0u);
    EXPECT_EQ(error, BASS_ERROR_NONET);
    // A refusal is known at once, well before the open's time-out (5 s).
    EXPECT_LT(took, std::chrono::seconds(3)) << "the open waited for its time-out";
    const bool moduleMissing = std::getenv("LUMENAUDIO_CURL_MODULE") != nullptr;
    if (moduleMissing) {
        EXPECT_NE(log.find("no libcurl module for " + url), std::string::npos) << log;
        EXPECT_EQ(log.find("TLS verification"), std::string::npos) << log;
        return;
    }
    EXPECT_NE(log.find(c.expectedLine), std::string::npos) << log;
    if (c.selfSignedServer) {
        // libcurl's own reason, as OpenSSL words it ("self-signed" or "self signed").
        EXPECT_NE(log.find("certificate refused: SSL certificate problem: self"), std::string::npos) << log;
        EXPECT_NE(log.find("signed certificate"), std::string::npos) << log;
    } else {
        EXPECT_EQ(log.find("TLS verification"), std::string::npos) << log;
    }
    EXPECT_EQ(log.find("no libcurl module"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Servers, TlsRefusal,
    ::testing::Values(RefusalCase{"SelfSignedCertificate", true, false,
                                  "TLS verification of https://127.0.0.1:"},
                      RefusalCase{"SelfSignedCertificateThroughProxy", true, true,
                                  "TLS verification of https://127.0.0.1:"},
                      RefusalCase{"ClosedPort", false, false, "failed: Failed to connect to 127.0.0.1"}),
    [](const ::testing::TestParamInfo<RefusalCase> &param) { return std::string(param.param.name); });

} // namespace
} // namespace lumenaudio
