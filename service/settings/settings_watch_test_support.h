#pragma once
// Makes the kernel lose the events of a folder that inotify watches: more changes in it than an
// inotify queue holds (max_queued_events, 16384 unless the system says otherwise). Whatever
// happens to the folder's files next, until the queue is read, is lost too.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace korvane::testkit {

// pPasta ends with a slash, as ConfigFolder::dir() gives it.
inline void PerdeEventosDaPasta(const std::string& pPasta) {
    long fila = 16384;
    std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> fila;
    // Each file gives at least two events: created, deleted.
    for (long i = 0; i <= fila / 2; ++i) {
        const std::string arquivo = pPasta + "enche-" + std::to_string(i);
        const int fd = ::open(arquivo.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0) << arquivo;
        ::close(fd);
        ASSERT_EQ(::unlink(arquivo.c_str()), 0) << arquivo;
    }
}

}  // namespace korvane::testkit
