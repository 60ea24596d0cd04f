/*
 * Moves single threads into Linux namespaces, so a test can have its own loopback, hosts file and
 * packet filter. runInPrivateNetwork starts the thread and runs the test's body there;
 * useHostsFile and nft act on whichever thread calls them, so they belong inside that body.
 * Nothing is undone explicitly: the kernel drops a namespace once nothing uses it any more.
 */
#include "private_network.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char **environ;

namespace lumenaudio::test {
namespace {

std::optional<std::string> bringLoopbackUp() {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::string("socket: ") + std::strerror(errno);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    std::optional<std::string> error;
    if (ioctl(fd, SIOCGIFFLAGS, &request) < 0) {
        error = std::string("SIOCGIFFLAGS lo: ") + std::strerror(errno);
    } else {
        // SIOCSIFFLAGS replaces the whole set of flags, so IFF_UP is added to those just read.
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
        if (ioctl(fd, SIOCSIFFLAGS, &request) < 0)
            error = std::string("SIOCSIFFLAGS lo: ") + std::strerror(errno);
    }
    // Closed after the error text is built, since close may change errno.
    close(fd);
    return error;
}

} // namespace

std::optional<std::string> runInPrivateNetwork(const std::function<void()> &body) {
    // The worker writes this and the caller reads it after the join, so it needs no lock.
    std::optional<std::string> refused;
    std::thread worker([&] {
        // Namespaces belong to the thread: the rest of the test program
        // stays where it was.
        if (unshare(CLONE_NEWNET) != 0) {
            refused = std::string("cannot make a network namespace: ") + std::strerror(errno);
            return;
        }
        refused = bringLoopbackUp();
        if (!refused)
            body();
    });
    worker.join();
    return refused;
}

std::optional<std::string> useHostsFile(const std::string &hostsText) {
    if (unshare(CLONE_NEWNS) != 0)
        return std::string("cannot make a mount namespace: ") + std::strerror(errno);
    // Without this the bind mount below could spread to the machine's own
    // namespace, where every program would read the test's hosts file.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("cannot make the mounts private: ") + std::strerror(errno);
    char path[] = "/tmp/lumenaudio-hosts-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return std::string("mkstemp: ") + std::strerror(errno);
    // A short write counts as a failure, so a truncated hosts file is never mounted.
    const bool written =
        write(fd, hostsText.data(), hostsText.size()) == static_cast<ssize_t>(hostsText.size());
    close(fd);
    std::optional<std::string> error;
    if (!written)
        error = "cannot write the hosts file";
    else if (mount(path, "/etc/hosts", nullptr, MS_BIND, nullptr) != 0)
        error = std::string("cannot bind the hosts file over /etc/hosts: ") + std::strerror(errno);
    unlink(path); // the bind mount keeps the file for as long as the namespace lives
    return error;
}

// The child inherits the namespaces of the calling thread, which is why the rules land in the
// test's network. 127 also stands for a script that could not be written, and 128 for an nft that
// did not exit normally.
int nft(const std::string &script) {
    char path[] = "/tmp/lumenaudio-nft-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return 127;
    const bool written = write(fd, script.data(), script.size()) == static_cast<ssize_t>(script.size());
    close(fd);
    int status = 127;
    if (written) {
        char program[] = "nft";
        char option[] = "-f";
        char *argv[] = {program, option, path, nullptr};
        pid_t pid = -1;
        if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) == 0) {
            int wstatus = 0;
            // A signal can interrupt the wait before wstatus is filled in, so it is tried again.
            while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
            }
            status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128;
        }
    }
    // nft opens the script by its path, so the file has to stay until the child has ended.
    unlink(path);
    return status;
}

} // namespace lumenaudio::test
