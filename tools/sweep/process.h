#pragma once
// Starting a program in a folder with its output in files, and waiting for it.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace sweep {

// Starts `command` (its first word looked up in the PATH unless it holds a
// '/') in `folder`, standard input closed, standard output to `out` and, when
// given, standard error to `err` (files relative to `folder`, truncated),
// with this process's environment and `environment` (NAME=value) added.
// Throws SweepError naming the program when it cannot be started.
pid_t startProcess(const std::vector<std::string>& command, const std::filesystem::path& folder,
                   const std::filesystem::path& out, const std::filesystem::path& err = {},
                   const std::vector<std::string>& environment = {});

// The exit status of a started process (128 + the signal that ended it);
// without `block`, -1 while it still runs.
int exitStatusOf(pid_t pid, bool block = true);

// From now on SIGINT, SIGTERM and SIGHUP do not end this process at once:
// they are passed on to the process started last while it runs, and
// remembered. The caller ends its work and calls endByEndingSignal.
void forwardEndingSignals();

// The signal received since forwardEndingSignals, or 0.
int endingSignal();

// When a signal was received, ends this process by it (its default action).
void endByEndingSignal();

}  // namespace sweep
