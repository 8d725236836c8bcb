// Preloaded into corvane-sweep by SweepRun.SigintDuringTheSummaryWriteEndsByTheSignal:
// sends the sweep SIGINT from within the flush of a temporary file in the
// folder SWEEP_TEST_INTERRUPT_IN names (the output folder, where only the
// summary is written), once, so that the signal arrives while the summary is
// being written, at the same point every time. Every call goes on to the
// system's fsync.

#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

extern "C" int fsync(int fd) {
    using Fsync = int (*)(int);
    static const Fsync system = reinterpret_cast<Fsync>(::dlsym(RTLD_NEXT, "fsync"));
    static bool sent = false;
    const char* folder = std::getenv("SWEEP_TEST_INTERRUPT_IN");
    if (!sent && folder != nullptr) {
        char target[4096];
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        const std::string temporary = std::string(folder) + "/.corvane-result-";
        if (n > 0 && std::string(target, static_cast<std::size_t>(n)).compare(0, temporary.size(), temporary) == 0) {
            sent = true;
            ::kill(::getpid(), SIGINT);
        }
    }
    return system(fd);
}
