/*
 * Starts a program with posix_spawn and waits for it, turning how it ended into one int. File
 * actions point standard input at /dev/null, and standard output at the given file or /dev/null.
 * Standard error is made a copy of standard output, and the working directory can be changed. All
 * of this happens in the child before the program starts.
 */
#include "process/process_runner.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace platform::process {

namespace {

// ok_ records whether init succeeded, so destroy runs only on an initialised object.
class SpawnActions {
public:
    SpawnActions() { ok_ = posix_spawn_file_actions_init(&actions_) == 0; }
    ~SpawnActions() {
        if (ok_) posix_spawn_file_actions_destroy(&actions_);
    }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    bool ok() const { return ok_; }
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
    bool ok_ = false;
};

}  // namespace

int run(const std::vector<std::string>& arguments, const RunOptions& options) {
    if (arguments.empty() || arguments[0].empty()) return -1;
    for (const auto& argument : arguments) {
        // A NUL would cut the c_str() the child receives, so the child would get a different
        // argument than the caller passed.
        if (argument.find('\0') != std::string::npos) return -1;
    }
    SpawnActions actions;
    if (!actions.ok()) return -1;
    const std::string& output = options.appendOutputTo.empty() ? std::string("/dev/null") : options.appendOutputTo;
    // dup2 comes after fd 1 is opened, so standard error shares that open file and its append
    // offset.
    if (posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0) != 0 ||
        posix_spawn_file_actions_addopen(actions.get(), 1, output.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0600) != 0 ||
        posix_spawn_file_actions_adddup2(actions.get(), 1, 2) != 0)
        return -1;
    if (!options.workingDirectory.empty() &&
        posix_spawn_file_actions_addchdir_np(actions.get(), options.workingDirectory.c_str()) != 0)
        return -1;

    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    // posix_spawn, unlike posix_spawnp, takes argv[0] as a path without searching PATH. The child
    // gets the caller's environment.
    if (posix_spawn(&pid, argv[0], actions.get(), nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // For example, SIGTERM (15) gives 143.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace platform::process
