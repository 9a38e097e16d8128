#pragma once

// A named pipe that nobody writes to, for tests of code that must not wait
// on one. Header-only, like file_size_limit.h.
#include <QFile>
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace testing_support {

// Opening or reading the pipe waits for ever. Should a reader still wait
// after the grace time, the pipe is opened for writing and closed again,
// which ends its wait with end-of-file: wasReleased() then tells that the
// code under test had to be set free, where it would otherwise hang the test.
class UnwrittenPipe {
public:
    explicit UnwrittenPipe(const QString& path, std::chrono::milliseconds grace = std::chrono::seconds(5))
        : path_(QFile::encodeName(path).toStdString())
    {
        if (::mkfifo(path_.c_str(), 0644) != 0)
            throw std::runtime_error("cannot make the named pipe " + path_);
        watcher_ = std::thread([this, grace] { watch(grace); });
    }

    ~UnwrittenPipe() { stopWatching(); }

    UnwrittenPipe(const UnwrittenPipe&) = delete;
    UnwrittenPipe& operator=(const UnwrittenPipe&) = delete;

    // Stops the watch; true if a reader had to be set free.
    bool wasReleased()
    {
        stopWatching();
        return released_;
    }

private:
    void watch(std::chrono::milliseconds grace)
    {
        std::unique_lock lock(mutex_);
        if (stopped_.wait_for(lock, grace, [this] { return stop_; }))
            return;
        while (!stop_) {
            // Succeeds only while someone has the pipe open for reading.
            const int writer = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0) {
                released_ = true;
                ::close(writer);
            }
            stopped_.wait_for(lock, std::chrono::milliseconds(20), [this] { return stop_; });
        }
    }

    void stopWatching()
    {
        {
            const std::lock_guard lock(mutex_);
            stop_ = true;
        }
        stopped_.notify_all();
        if (watcher_.joinable())
            watcher_.join();
    }

    std::string path_;
    std::mutex mutex_;
    std::condition_variable stopped_;
    bool stop_ = false;
    std::atomic<bool> released_ = false;
    std::thread watcher_;
};

}  // namespace testing_support
