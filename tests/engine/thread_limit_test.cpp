// When no thread can be made, the C functions that need one fail with
// BASS_ERROR_MEM instead of letting a C++ exception out, and the engine
// works again once threads can be made. The limit is real: a child process
// runs as an unprivileged user whose RLIMIT_NPROC is lowered below the
// threads it already has, so pthread_create fails with EAGAIN.
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char **environ;

#include "engine_fixture.h"
#include "rig_client.h"

namespace {

constexpr char kChildVariable[] = "LUMENHARBOR_THREAD_LIMIT_CHILD";
constexpr uid_t kUnprivilegedId = 65534; // nobody / nogroup
constexpr rlim_t kNoNewThread = 1;
constexpr auto kChildLimit = 90s;
constexpr auto kPlayingLimit = 10s;

// Sets how many threads the calling user may have; false when refused.
bool LimitThreads(rlim_t soft) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NPROC, &limit) != 0)
        return false;
    limit.rlim_cur = soft == RLIM_INFINITY ? limit.rlim_max : soft;
    return setrlimit(RLIMIT_NPROC, &limit) == 0;
}

class ThreadLimitChild : public EngineTest {
protected:
    void SetUp() override {
        if (rig::Env(kChildVariable).empty())
            GTEST_SKIP() << "runs in the child that ThreadLimit starts";
        ASSERT_NE(getuid(), 0u) << "the limit does not hold for root";
        EngineTest::SetUp();
    }
    void TearDown() override {
        LimitThreads(RLIM_INFINITY);
        EngineTest::TearDown();
    }
};

TEST_F(ThreadLimitChild, CallsThatNeedAThreadFailWithMemoryError) {
    const HSTREAM opened = Open(rig::FaultUrl("/mp3-endless"), BASS_STREAM_BLOCK);
    ASSERT_NE(opened, 0u) << "error " << BASS_ErrorGetCode();

    ASSERT_TRUE(LimitThreads(kNoNewThread));
    // The output thread.
    EXPECT_FALSE(BASS_ChannelPlay(opened, FALSE));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_MEM);
    // The pipeline threads of a new stream.
    EXPECT_EQ(Open(rig::FaultUrl("/mp3"), BASS_STREAM_BLOCK), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_MEM);
    // The callback thread of a new engine.
    EXPECT_TRUE(BASS_Free()) << "error " << BASS_ErrorGetCode();
    initialised_ = false;
    EXPECT_FALSE(BASS_Init(kNoSoundDevice, kOutputRate, 0, nullptr, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_MEM);
    EXPECT_EQ(Open(rig::FaultUrl("/mp3"), BASS_STREAM_BLOCK), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT) << "a failed BASS_Init left an engine behind";

    // Threads again: everything works.
    ASSERT_TRUE(LimitThreads(RLIM_INFINITY));
    initialised_ = BASS_Init(kNoSoundDevice, kOutputRate, 0, nullptr, nullptr) != FALSE;
    ASSERT_TRUE(initialised_) << "error " << BASS_ErrorGetCode();
    ConfigureAsPlayer(kTestConnectTimeoutMs);
    const HSTREAM stream = Open(rig::FaultUrl("/mp3-endless"), BASS_STREAM_BLOCK);
    ASSERT_NE(stream, 0u) << "error " << BASS_ErrorGetCode();
    ASSERT_TRUE(BASS_ChannelPlay(stream, FALSE)) << "error " << BASS_ErrorGetCode();
    const QWORD start = Position(stream, BASS_FILEPOS_CURRENT);
    EXPECT_TRUE(waitUntil([&] { return Position(stream, BASS_FILEPOS_CURRENT) > start; }, kPlayingLimit))
        << "the stream does not play";
}

// Starts this program again as an unprivileged user, running only the test
// above, and waits (bounded) for it.
TEST(ThreadLimit, CallsFailCleanlyWhenNoThreadCanBeMade) {
    REQUIRE_RIG(rig::HaveFaultServer(), "the fault server");
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to start a child as another user";
    char self[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(length, 0);
    std::string filter = "--gtest_filter=ThreadLimitChild.*";
    char *argv[] = {self, filter.data(), nullptr};
    std::vector<std::string> variables{std::string(kChildVariable) + "=1"};
    for (char **variable = environ; *variable != nullptr; ++variable)
        variables.emplace_back(*variable);
    std::vector<char *> envp;
    for (std::string &variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const gid_t group = kUnprivilegedId;
        if (setgroups(1, &group) != 0 || setgid(kUnprivilegedId) != 0 || setuid(kUnprivilegedId) != 0)
            _exit(126);
        execve(self, argv, envp.data());
        _exit(127);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    const bool ended =
        waitUntil([&] { return waitpid(child, &status, WNOHANG) == child; }, kChildLimit, 50ms);
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    ASSERT_TRUE(ended) << "the child hung";
    ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal "
                                   << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's test failed (its output is above)";
}

} // namespace
