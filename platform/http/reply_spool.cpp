#include "http/reply_spool.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace platform::http {

namespace {

// Sent parts of the file go back to the disk a megabyte at a time.
constexpr off_t kFreedStep = 1024 * 1024;

// Sends with step (given what it sent so far, 0 once nothing is left) until the socket takes
// no more; the count sent, or -1 when the peer is gone.
template <class Step>
ssize_t sendWhileTaken(Step step) {
    std::size_t sent = 0;
    while (true) {
        const ssize_t n = step(sent);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK) break;
        if (errno != EINTR) return -1;
    }
    return static_cast<ssize_t>(sent);
}

}  // namespace

ssize_t sendNow(int fd, std::string_view data) {
    return sendWhileTaken([&](std::size_t sent) {
        return sent < data.size() ? ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL) : 0;
    });
}

ReplySpool::~ReplySpool() { clear(); }

std::size_t ReplySpool::room() const {
    if (!folder_.usable()) return 0;
    const std::size_t held = share_.held();
    return std::min(disk_.room(share_), held < limits_.reply ? limits_.reply - held : 0);
}

void ReplySpool::closeFile() {
    if (file_ >= 0) ::close(file_);
    file_ = -1;
    read_ = written_ = freed_ = 0;
    disk_.discharge(share_);
}

bool ReplySpool::append(std::string_view bytes) {
    if (bytes.empty()) return true;
    // Behind bytes already in the file nothing goes to memory: they leave in order.
    if (written_ == read_ && memory_.size() - memorySent_ + bytes.size() <= limits_.memory) {
        memory_.append(bytes);
        return true;
    }
    if (bytes.size() > room() || !disk_.charge(share_, bytes.size())) return false;
    if (file_ < 0 && (file_ = folder_.openFile()) < 0) {
        disk_.uncharge(share_, bytes.size());
        return false;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(file_, bytes.data() + done, bytes.size() - done, written_ + static_cast<off_t>(done));
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // A full disk: nothing of these bytes counts as kept, and no other reply is let begin
        // on it until it has room again.
        folder_.failed(n < 0 ? errno : ENOSPC);
        disk_.uncharge(share_, bytes.size());
        if (written_ == read_) closeFile();
        return false;
    }
    written_ += static_cast<off_t>(bytes.size());
    return true;
}

ssize_t ReplySpool::sendTo(int fd) {
    const ssize_t fromMemory = sendNow(fd, std::string_view(memory_).substr(memorySent_));
    if (fromMemory < 0) return -1;
    memorySent_ += static_cast<std::size_t>(fromMemory);
    if (memorySent_ < memory_.size()) {
        // A reader always a little behind would otherwise keep every byte it took.
        if (memorySent_ * 2 >= memory_.size()) {
            memory_.erase(0, memorySent_);
            memorySent_ = 0;
        }
        return fromMemory;
    }
    memory_.clear();
    memorySent_ = 0;
    if (memory_.capacity() > limits_.memory) std::string().swap(memory_);
    const ssize_t fromFile = sendWhileTaken([&](std::size_t) {
        return read_ < written_ ? ::sendfile(fd, file_, &read_, static_cast<std::size_t>(written_ - read_)) : 0;
    });
    if (fromFile < 0) return -1;
    freeSent();
    return fromMemory + fromFile;
}

// The file's sent part is given back: all of it once nothing waits there, else whole steps
// punched out of it (where the file system cannot, the file keeps them until it empties).
void ReplySpool::freeSent() {
    if (file_ < 0) return;
    if (read_ == written_) return closeFile();
    const off_t upTo = read_ / kFreedStep * kFreedStep;
    if (upTo <= freed_) return;
    if (::fallocate(file_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, freed_, upTo - freed_) != 0) return;
    disk_.uncharge(share_, static_cast<std::size_t>(upTo - freed_));
    freed_ = upTo;
}

void ReplySpool::clear() {
    std::string().swap(memory_);
    memorySent_ = 0;
    closeFile();
}

}  // namespace platform::http
