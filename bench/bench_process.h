#pragma once

// Timing work in a benchmark: another program run as a whole process, or
// work of this one.
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace bench {

struct Seconds {
    double wall = 0;
    double cpu = 0;  // user and system
    Seconds& operator+=(const Seconds& other)
    {
        wall += other.wall;
        cpu += other.cpu;
        return *this;
    }
};

inline double toSeconds(const timeval& time)
{
    return double(time.tv_sec) + double(time.tv_usec) * 1e-6;
}

// This process's CPU seconds so far, all its threads.
inline double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// The wall and CPU seconds `work` takes in this process.
template <typename Work>
Seconds timed(Work work)
{
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = processCpuSeconds();
    work();
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            processCpuSeconds() - cpuStart};
}

// Our time against another's, summed over the run's iterations, as the
// counters ours_ms, <other>_ms, <prefix>ratio and <prefix>cpu_ratio (ours
// over theirs: wall and CPU).
inline void reportAgainst(benchmark::State& state, const std::string& other, const Seconds& ours,
                          const Seconds& theirs, const std::string& prefix = "")
{
    const double iterations = double(state.iterations());
    state.counters["ours_ms"] = 1000 * ours.wall / iterations;
    state.counters[other + "_ms"] = 1000 * theirs.wall / iterations;
    state.counters[prefix + "ratio"] = ours.wall / theirs.wall;
    state.counters[prefix + "cpu_ratio"] = ours.cpu / theirs.cpu;
}

// Runs a command to its end with its output thrown away; its wall and CPU
// seconds, or nothing when it could not run or failed. Its peak resident
// memory (VmHWM) goes to `peakKilobytes` when given.
inline std::optional<Seconds> runTool(const std::vector<std::string>& command, long* peakKilobytes = nullptr)
{
    std::vector<char*> argv;
    for (const std::string& word : command)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    if (spawned != 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    if (peakKilobytes)
        *peakKilobytes = usage.ru_maxrss;
    return Seconds{std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                   toSeconds(usage.ru_utime) + toSeconds(usage.ru_stime)};
}

}  // namespace bench
