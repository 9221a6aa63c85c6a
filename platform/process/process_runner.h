#pragma once
// Starts a program with an argument vector (never through a shell) and waits for its end.
#include <string>
#include <vector>

namespace platform::process {

struct RunOptions {
    std::string workingDirectory;  // empty: the caller's
    std::string appendOutputTo;    // file that gets standard output and error appended; empty: discarded
};

// arguments[0] is the program's path, used as it is (no search in PATH). Standard input is
// /dev/null. Waits without a time limit. Returns the exit code, 128 + the signal number
// when a signal ended the program, -1 when it could not be started.
int run(const std::vector<std::string>& arguments, const RunOptions& options = {});

}  // namespace platform::process
