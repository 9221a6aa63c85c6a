/*
 * Tracks whether the spool folder can take reply files. openFile and look both try an unnamed
 * file, look also checks free room, and each verdict goes through set. set tells onChange only
 * when usable flips, one change at a time under the mutex. tick looks again only while the folder
 * is unusable, at most once per lookEvery.
 */
#include "http/spool_folder.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace platform::http {

namespace {

std::string reasonOf(int error) { return std::generic_category().message(error); }

}  // namespace

int SpoolFolder::openUnnamed(int& error) const {
    int fd = ::open(path_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    error = errno;
    // A file system without unnamed files: a named one, unlinked at once.
    if (error != EOPNOTSUPP && error != EISDIR && error != EINVAL) return -1;
    std::string name = path_ + "/korvane-reply-XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    ::unlink(name.c_str());
    return fd;
}

int SpoolFolder::openFile() {
    int error = 0;
    const int fd = openUnnamed(error);
    if (fd < 0) failed(error);
    return fd;
}

// An error of 0 is reported with ENOSPC's reason.
void SpoolFolder::failed(int error) { set(false, reasonOf(error != 0 ? error : ENOSPC)); }

bool SpoolFolder::look() {
    int error = 0;
    const int fd = openUnnamed(error);
    if (fd >= 0) {
        ::close(fd);
        struct statvfs room {};
        // If statvfs itself fails, the room check is skipped and the look counts as usable.
        if (::statvfs(path_.c_str(), &room) == 0 &&
            static_cast<unsigned long long>(room.f_bavail) * room.f_frsize < kLookRoom)
            error = ENOSPC;
    }
    set(error == 0, error == 0 ? std::string() : reasonOf(error));
    return error == 0;
}

void SpoolFolder::tick(Clock::time_point now) {
    if (usable() || now < nextLook_) return;
    nextLook_ = now + lookEvery_;
    look();
}

void SpoolFolder::set(bool usable, const std::string& why) {
    std::lock_guard lock(mutex_);
    // exchange stores the new state and returns the old one; if they are equal, nothing changed
    // and nothing is told.
    if (usable_.exchange(usable) == usable) return;
    if (!onChange_) return;
    try {
        onChange_(usable, path_, why);
    } catch (...) {
        // The folder's state holds all the same.
    }
}

}  // namespace platform::http
