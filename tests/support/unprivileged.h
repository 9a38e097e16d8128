#pragma once

// Runs a piece of a test as an ordinary user, for tests of file permissions:
// root may write in every folder, so those tests mean nothing as root.
// Header-only, like file_size_limit.h.
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <optional>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

// The ordinary user that root becomes: nobody, in the group nogroup.
inline constexpr uid_t kNobody = 65534;
inline constexpr gid_t kNoGroup = 65534;

inline bool runningAsRoot()
{
    return ::geteuid() == 0;
}

// Runs `action` as an ordinary user and returns its text. When the tests run
// as root, it runs in a child process that has dropped to nobody (no other
// groups); otherwise right here. Nothing when root cannot drop its rights
// (the test should then skip). Assertions inside `action` do not reach the
// test from a child: report through the returned text instead.
inline std::optional<std::string> runUnprivileged(const std::function<std::string()>& action)
{
    if (!runningAsRoot())
        return action();
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0)
        return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(channel[0]);
        ::close(channel[1]);
        return std::nullopt;
    }
    constexpr int kCannotDrop = 77;
    if (child == 0) {
        ::close(channel[0]);
        if (::setgroups(0, nullptr) != 0 || ::setresgid(kNoGroup, kNoGroup, kNoGroup) != 0
            || ::setresuid(kNobody, kNobody, kNobody) != 0)
            ::_exit(kCannotDrop);
        std::string result;
        try {
            result = action();
        } catch (...) {
            result = "(the action threw)";
        }
        for (std::size_t sent = 0; sent < result.size();) {
            const ssize_t step = ::write(channel[1], result.data() + sent, result.size() - sent);
            if (step <= 0)
                ::_exit(1);
            sent += std::size_t(step);
        }
        // No destructors, no atexit handlers: they belong to the parent.
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string result;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(channel[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        result.append(buffer, std::size_t(got));
    }
    ::close(channel[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == kCannotDrop)
        return std::nullopt;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "(the unprivileged child failed with status " + std::to_string(status) + ")";
    return result;
}

}  // namespace testing_support
