/*
 * Writes a command's arguments to a fresh file, one a line, reads them back and hands them to
 * process::run. The constructor checks every argument before creating the file, so a refused
 * argument leaves nothing on disk. The destructor removes the path whatever run did.
 */
#include "process/command_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::process {

namespace {

bool writeAll(int fd, const std::string& content) {
    const char* data = content.data();
    std::size_t left = content.size();
    // A short write advances and loops, EINTR retries, and a zero return counts as failure so the
    // loop cannot spin.
    while (left > 0) {
        const ssize_t n = write(fd, data, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

CommandFile::CommandFile(std::string path, const std::vector<std::string>& arguments) : path_(std::move(path)) {
    if (arguments.empty()) throw CommandFileError("comando vazio");
    std::string content;
    for (const auto& argument : arguments) {
        // The set is built with length 3 so that the NUL is in it; a plain literal would end at
        // the NUL.
        if (argument.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
            throw CommandFileError("argumento com quebra de linha ou caractere nulo");
        content += argument;
        content += '\n';
    }
    const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw CommandFileError("não foi possível criar " + path_ + ": " + std::strerror(errno));
    // The mode asked for passes through the umask; make sure no one else can read it.
    bool ok = fchmod(fd, 0600) == 0 && writeAll(fd, content);
    // close runs even when writing failed, so the descriptor is not left open, and a failed close
    // also fails the whole.
    ok = (close(fd) == 0) && ok;
    if (!ok) {
        // errno is saved before unlink can change it.
        const int error = errno;
        unlink(path_.c_str());
        throw CommandFileError("não foi possível gravar " + path_ + ": " + std::strerror(error));
    }
}

CommandFile::~CommandFile() { unlink(path_.c_str()); }

std::vector<std::string> CommandFile::arguments() const {
    std::ifstream in(path_, std::ios::binary);
    if (!in) throw CommandFileError("não foi possível ler " + path_);
    std::vector<std::string> result;
    std::string line;
    while (std::getline(in, line)) result.push_back(line);
    if (result.empty()) throw CommandFileError("arquivo de comando vazio: " + path_);
    return result;
}

int CommandFile::run(const RunOptions& options) const {
    try {
        return process::run(arguments(), options);
    } catch (const CommandFileError&) {
        return -1;
    }
}

}  // namespace platform::process
