#pragma once
// Writing a whole file so that readers see either the old file or the new
// one, never a part, and so that nothing but a regular file or a symbolic link
// is ever replaced.

#include <filesystem>
#include <string>
#include <vector>

namespace corvane {

// The folder a file of `target` is written into ("." for a bare name).
std::filesystem::path folderOf(const std::filesystem::path& target);

// Creates an empty private file beside the target, in `dir`, so that the
// rename stays within one file system and replaces the target in one step.
// Returns its descriptor and sets `path`, or returns -1 with errno set.
int createTemporaryBeside(const std::filesystem::path& dir, std::string& path);

// Writes `text` under the file name `name` (matched in `folder` without
// regard to letter case) through a temporary file beside it, flushed to disk
// and renamed over the old file, so that a failed or interrupted write never
// leaves a truncated file nor damages an existing one. A device node, FIFO or
// socket of that name is refused, a replaced regular file keeps its
// permission bits, and Ctrl+C, a kill or a closed terminal during the write
// remove the temporary file before they end the process. Throws EngineError
// (write) naming the file.
// With NameMatch::Exact the file of exactly that name is written, whatever
// files of other spellings the folder holds.
//
// Writes of different files from different threads are independent of each
// other: each has its own temporary file, and the signal handler knows every
// temporary of the process (up to kWatchedTemporaries at once; a write beyond
// that is still whole, only its temporary is left to the next write's clean-up
// when a signal ends the process in the middle of it).
//
// A temporary file is held under an exclusive lock (flock) from its creation
// until it has been renamed. Every write first removes the temporary files of
// its own pattern (".corvane-result-XXXXXX") in its folder that were last
// modified before it began and that it can lock: those a killed process
// (SIGKILL, SIGQUIT, a power cut) left behind, never one still being written.
enum class NameMatch { IgnoringCase, Exact };
void replaceFileWhole(const std::filesystem::path& folder, const std::string& name, const std::string& text,
                      NameMatch match = NameMatch::IgnoringCase);

inline constexpr int kWatchedTemporaries = 32;

// One file of a set written together by replaceFilesWhole.
struct WholeFile {
    std::string name;
    std::string text;
    NameMatch match = NameMatch::IgnoringCase;
};

// Writes several files of `folder` as replaceFileWhole writes one, in steps
// ordered so that an interruption at any point leaves a state the caller
// chose to be sound:
//   1. every temporary file is written and flushed to disk (a full disk, a
//      file-size limit or an interruption here leaves every file as it was);
//   2. the entries `removeFirst` (paths in `folder`; regular files and
//      symbolic links only, an absent one skipped) are removed;
//   3. the temporaries are renamed over their targets in the order given.
// A failure in step 2 or 3 stops there and removes the temporaries not yet
// renamed. Throws EngineError (write) naming the file at fault.
void replaceFilesWhole(const std::filesystem::path& folder, const std::vector<WholeFile>& files,
                       const std::vector<std::filesystem::path>& removeFirst);

// For tests of interrupted writes only: called by replaceFilesWhole after
// step 1 with 0, after step 2 with 1, and after the rename of file i with
// 2 + i. Null (the default) calls nothing.
using WriteStepHook = void (*)(int step);
void setWriteStepHook(WriteStepHook hook);

}  // namespace corvane
