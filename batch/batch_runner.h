#pragma once

#include "batch/batch_job.h"

#include <QStringList>
#include <atomic>
#include <functional>
#include <vector>

namespace batch {

struct RunSummary {
    std::vector<JobResult> results;  // in the order they ended
    int done = 0;
    int failed = 0;
    int notStarted = 0;      // left when the run stopped
    bool cancelled = false;  // stopped by the cancel flag
    bool diskFull = false;   // stopped by a full disk
};

// Called from the workers, one call at a time, as each photo ends: its
// result, how many have ended and how many there are.
using ResultReport = std::function<void(const JobResult& result, int ended, int total)>;

// Captions every file on `jobs` worker threads, each taking the next file
// as it is free: at most `jobs` photos are in memory at once. When `cancel`
// turns true, or a save finds the disk full, no further photo is started
// and the photos in progress finish. Returns when all workers have ended.
RunSummary runBatch(const QStringList& files, const JobSettings& settings, int jobs,
                    const std::atomic<bool>* cancel = nullptr, const ResultReport& report = {});

}  // namespace batch
