#pragma once

#include <QString>
#include <chrono>
#include <functional>
#include <optional>

namespace dialogs {

// Folders whose entries are no files a user keeps pictures in, and some of
// which block a reader for ever: /proc, /sys, /dev and everything below them.
bool isSpecialFolder(const QString& path);

// Whether `look` ends within `timeout`. It runs on a thread of its own, left
// behind when it does not end in time, so the caller never waits longer.
bool finishesWithin(std::function<void()> look, std::chrono::milliseconds timeout);

// Whether the file system answers a stat of `path` within `timeout`, whatever
// the answer. The stat runs on a thread of its own, left behind if it hangs
// (an unreachable network folder), so the caller never waits longer.
bool answersWithin(const QString& path, std::chrono::milliseconds timeout);

// The folder Qt's file dialogs remember from an earlier run, if any.
std::optional<QString> rememberedFolder();

// Where a new file dialog has to start instead of the remembered folder: the
// home folder when the remembered one is special or does not answer at once;
// nothing when the dialog may start where Qt would start it.
std::optional<QString> startFolderInsteadOf(const std::optional<QString>& remembered);

}  // namespace dialogs
