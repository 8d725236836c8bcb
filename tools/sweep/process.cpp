/*
 * Starts child programs with posix_spawn and passes SIGINT, SIGTERM and SIGHUP on to them.
 * startProcess records the new child's pid in runningChild while those signals are blocked, so
 * that passOn (installed by forwardEndingSignals) can relay a signal to the child and remember it
 * in receivedSignal. exitStatusOf reaps the child and clears runningChild. The caller checks
 * endingSignal between children and finally calls endByEndingSignal to end by the same signal.
 */
#include "process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "conditions.h"

extern char** environ;

namespace sweep {
namespace {

// These are the signals forwardEndingSignals redirects and HeldEndingSignals blocks around a
// spawn; each child gets them back at their default action.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Holds the pid a signal is passed on to, or 0 when none runs; it is atomic because passOn reads
// it inside a signal handler while startProcess and exitStatusOf write it.
std::atomic<pid_t> runningChild{0};
volatile std::sig_atomic_t receivedSignal = 0;

// This is a signal handler, so it only stores the number and calls kill; with no child running,
// the signal is only remembered.
void passOn(int signal) {
    receivedSignal = signal;
    const pid_t child = runningChild.load();
    if (child > 0) ::kill(child, signal);
}

// Holds back the ending signals from a start until the child is known.
class HeldEndingSignals {
public:
    HeldEndingSignals() {
        sigemptyset(&held_);
        for (const int signal : kEndingSignals) sigaddset(&held_, signal);
        // Saves the old mask for the destructor; a signal arriving during the spawn stays pending
        // instead of reaching passOn before runningChild names the child.
        pthread_sigmask(SIG_BLOCK, &held_, &previous_);
    }
    ~HeldEndingSignals() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    HeldEndingSignals(const HeldEndingSignals&) = delete;
    HeldEndingSignals& operator=(const HeldEndingSignals&) = delete;

private:
    sigset_t held_;
    sigset_t previous_;
};

}  // namespace

void forwardEndingSignals() {
    // sa_flags stays zero, so SA_RESTART is not set: a blocking waitpid may fail with EINTR, and
    // exitStatusOf retries it.
    struct sigaction action {};
    action.sa_handler = passOn;
    sigemptyset(&action.sa_mask);
    for (const int signal : kEndingSignals) ::sigaction(signal, &action, nullptr);
}

int endingSignal() { return receivedSignal; }

void endByEndingSignal() {
    const int signal = receivedSignal;
    if (signal == 0) return;
    // Restores the default action so that the raise below ends the process instead of calling
    // passOn again.
    std::signal(signal, SIG_DFL);
    ::raise(signal);
}

pid_t startProcess(const std::vector<std::string>& command, const std::filesystem::path& folder,
                   const std::filesystem::path& out, const std::filesystem::path& err,
                   const std::vector<std::string>& environment) {
    std::vector<std::string> arguments = command;
    std::vector<char*> argv;
    // posix_spawnp takes non-const char pointers, so the words are copied into `arguments`, which
    // outlives the spawn.
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables = environment;
    std::vector<char*> envp;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        // The name keeps its '=', so that, e.g., "PATH=" does not match an entry "PATHX=...".
        const std::string name = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        // An inherited variable that `environment` also sets is dropped, so the given value is the
        // only one the child sees.
        for (const std::string& v : environment) replaced = replaced || v.compare(0, name.size(), name) == 0;
        if (!replaced) envp.push_back(*e);
    }
    for (std::string& v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // File actions run in order, so the relative out and err paths below are opened inside
    // `folder`.
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!err.empty()) {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    // The child starts with no signal held and the ending signals at their
    // default action.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, ending;
    sigemptyset(&none);
    sigemptyset(&ending);
    for (const int signal : kEndingSignals) sigaddset(&ending, signal);
    // The mask and defaults apply only in the child, so the blocked signals and the passOn handler
    // of this process do not carry over to it.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &ending);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    int rc = 0;
    {
        const HeldEndingSignals held;
        // A signal received now stays pending; the destructor at the closing brace unblocks it, so
        // passOn runs only after runningChild is set.
        rc = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
        // A signal held back meanwhile reaches the child once it is known.
        if (rc == 0) runningChild = pid;
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns its error number instead of setting errno.
    if (rc != 0) throw SweepError("cannot start " + command.front() + ": " + std::strerror(rc));
    return pid;
}

int exitStatusOf(pid_t pid, bool block) {
    int raw = 0;
    pid_t got;
    // Retries while a signal interrupts the wait.
    while ((got = ::waitpid(pid, &raw, block ? 0 : WNOHANG)) < 0 && errno == EINTR) {
    }
    // Only with WNOHANG: the child still runs.
    if (got == 0) return -1;
    pid_t expected = pid;
    // Clears runningChild only if it still names this pid, so the entry of a child started later
    // is kept.
    runningChild.compare_exchange_strong(expected, 0);
    // A failing waitpid counts as exit status 1.
    if (got < 0) return 1;
    // E.g. a child ended by SIGTERM (15) gives 143, as a shell reports it.
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : 1;
}

}  // namespace sweep
