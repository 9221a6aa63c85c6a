#pragma once
// The service program itself, as systemd runs it, on a settings folder: started on a free port,
// its standard output and error kept in files, stopped by SIGTERM.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <string>
#include <thread>

#include "test_support.h"

extern char** environ;

namespace korvane::testkit {

class ServiceProgram {
public:
    // Started with --config-dir folder.dir() --port 0; its output goes to files in that folder.
    explicit ServiceProgram(const ConfigFolder& folder)
        : out_(folder.file("program.out")), err_(folder.file("program.err")) {
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&files, STDERR_FILENO, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const std::string program = KORVANE_SERVICE_PROGRAM, dir = folder.dir();
        char* args[] = {const_cast<char*>(program.c_str()), const_cast<char*>("--config-dir"),
                        const_cast<char*>(dir.c_str()), const_cast<char*>("--port"), const_cast<char*>("0"), nullptr};
        if (posix_spawn(&pid_, program.c_str(), &files, nullptr, args, environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&files);
        std::smatch port;
        std::string out;
        if (pid_ > 0 && Within(std::chrono::seconds(20), [&] {
                return std::regex_search(out = Out(), port, std::regex("ouvindo na porta ([0-9]+)"));
            }))
            port_ = std::stoi(port[1].str());
    }
    ~ServiceProgram() { Stop(); }
    ServiceProgram(const ServiceProgram&) = delete;
    ServiceProgram& operator=(const ServiceProgram&) = delete;

    // 0 when it did not start listening.
    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    std::string Out() const { return Read(out_); }
    std::string Err() const { return Read(err_); }

    // SIGTERM, and its exit status as waitpid gives it (-1 when it was not running).
    int Stop() {
        if (pid_ <= 0) return -1;
        int status = -1;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }

    // Whether done() comes true within the time, asked every 50 ms.
    static bool Within(std::chrono::steady_clock::duration time, const std::function<bool()>& done) {
        const auto limit = std::chrono::steady_clock::now() + time;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= limit) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }

private:
    static std::string Read(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string out_, err_;
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace korvane::testkit
