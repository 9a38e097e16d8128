#pragma once

#include <QStringList>
#include <atomic>
#include <cstdio>

// The batch as a command: its arguments in, its exit status out, progress
// and failures on the error stream.
namespace batch {

// Whether the arguments (without the program's name) ask for the command
// rather than the window: `--batch` or `--help` among them.
bool wantsCommand(const QStringList& arguments);

// Runs the command: 0 when every photo was captioned, 1 when some failed or
// the run stopped, 2 for a usage error (its reason and the usage on `err`).
// `--help` prints the usage on `out`. Needs a QGuiApplication for the fonts.
// The run stops taking photos once `stop` turns true.
int runCommand(const QStringList& arguments, std::FILE* out, std::FILE* err, const std::atomic<bool>* stop = nullptr);

// A flag that SIGINT and SIGTERM turn true from now on, instead of ending
// the process.
const std::atomic<bool>* stopOnSignals();

}  // namespace batch
