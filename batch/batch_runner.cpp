/*
 * Workers draw file indexes from one atomic counter, so no index is handed out twice, and caption
 * their photos outside the lock. The mutex guards the summary and the report call. The stop
 * conditions are read only between photos, and the closing fields are worked out once every worker
 * has been joined.
 */
#include "batch/batch_runner.h"

#include <algorithm>
#include <mutex>
#include <thread>

namespace batch {

RunSummary runBatch(const QStringList& files, const JobSettings& settings, int jobs, const std::atomic<bool>* cancel,
                    const ResultReport& report)
{
    const InputFiles inputs(files);
    const int total = int(files.size());
    std::atomic<int> next{0};
    std::atomic<bool> stop{false};
    std::mutex lock;
    RunSummary summary;

    const auto stopping = [&] { return stop.load() || (cancel && cancel->load()); };
    const auto work = [&] {
        for (;;) {
            if (stopping())
                return;
            // Workers can overshoot at the end: with 3 files and 2 workers next can reach 5, so
            // the index is checked before use.
            const int index = next.fetch_add(1);
            if (index >= total)
                return;
            JobResult result = captionPhoto(files[index], settings, inputs);
            // Held through the report too, since another worker's push_back could move the result
            // it is reading.
            const std::lock_guard<std::mutex> guard(lock);
            switch (result.outcome) {
            case JobResult::Outcome::Done: ++summary.done; break;
            case JobResult::Outcome::DiskFull:
                summary.diskFull = true;
                stop = true;
                [[fallthrough]];
            case JobResult::Outcome::Failed: ++summary.failed; break;
            }
            summary.results.push_back(std::move(result));
            if (report)
                report(summary.results.back(), int(summary.results.size()), total);
        }
    };

    // 8 jobs for 3 files give 3 workers; 0 jobs or an empty list give 1.
    const int workers = std::clamp(jobs, 1, std::max(1, total));
    std::vector<std::thread> threads;
    threads.reserve(std::size_t(workers - 1));
    for (int i = 1; i < workers; ++i)
        threads.emplace_back(work);
    // The calling thread is one of the workers.
    work();
    for (std::thread& thread : threads)
        thread.join();

    summary.notStarted = total - int(summary.results.size());
    summary.cancelled = cancel && cancel->load() && !summary.diskFull;
    return summary;
}

}  // namespace batch
