#pragma once
// A command kept in a file while it runs: one argument a line, the program's path first.
// The file is created exclusively (an existing file or link at the path is never written
// through), readable and writable by its owner only, and removed when the object goes,
// whatever happened in between. Running it reads the arguments back from the file and starts
// them as an argument vector: no shell ever reads the file.
#include <stdexcept>
#include <string>
#include <vector>

#include "process/process_runner.h"

namespace platform::process {

class CommandFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class CommandFile {
public:
    // Throws CommandFileError when an argument holds a line break or NUL (it could not be
    // read back as one argument), when the path exists already or cannot be created, or on a
    // write error (the partial file is removed then).
    CommandFile(std::string path, const std::vector<std::string>& arguments);
    ~CommandFile();
    CommandFile(const CommandFile&) = delete;
    CommandFile& operator=(const CommandFile&) = delete;

    const std::string& path() const { return path_; }
    // The arguments as the file holds them; throws CommandFileError when it cannot be read.
    std::vector<std::string> arguments() const;
    // Runs the arguments read from the file; -1 when it cannot be read or started.
    int run(const RunOptions& options = {}) const;

private:
    std::string path_;
};

}  // namespace platform::process
