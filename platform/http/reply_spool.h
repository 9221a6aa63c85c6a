#pragma once
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "http/body_budget.h"
#include "http/spool_folder.h"

namespace platform::http {

// Sends what the socket takes now; returns the count sent, or -1 when the peer is gone.
ssize_t sendNow(int fd, std::string_view data);

// Where a long reply waits for its client, so that the request that writes it never waits on
// the reader: the bytes the socket did not take, in memory up to memoryLimit, past that in a
// file of the spool folder that has no name. What the file holds is charged to disk, the
// budget of every spool, whose share belongs to the connection's client; one reply keeps at
// most replyLimit there.
class ReplySpool {
public:
    struct Limits {
        std::size_t memory = 256 * 1024;
        std::size_t reply = 512ull * 1024 * 1024;
    };

    ReplySpool(BodyBudget& disk, SpoolFolder& folder, Limits limits) : disk_(disk), folder_(folder), limits_(limits) {}
    ~ReplySpool();
    ReplySpool(const ReplySpool&) = delete;
    ReplySpool& operator=(const ReplySpool&) = delete;

    // The client its disk is counted for (nullptr: none), as BodyBudget::assign.
    void assign(BodyBudget::Client* client) { disk_.assign(share_, client); }

    // Keeps bytes after those already kept; false, keeping none of them, when they fit in
    // neither memory nor the budgets, or the file cannot take them.
    bool append(std::string_view bytes);
    // Sends what the socket takes now, in order; the count sent, or -1 when the peer is gone
    // (or the file cannot be read).
    ssize_t sendTo(int fd);
    // Drops everything kept: the reply is broken off.
    void clear();

    std::size_t size() const { return memory_.size() - memorySent_ + static_cast<std::size_t>(written_ - read_); }
    bool empty() const { return size() == 0; }
    // What its file holds on disk now (charged to the budget).
    std::size_t onDisk() const { return share_.held(); }
    // What the budgets would still let this reply keep on disk: nothing while the folder takes
    // no file.
    std::size_t room() const;

private:
    void closeFile();
    void freeSent();

    BodyBudget& disk_;
    SpoolFolder& folder_;
    const Limits limits_;
    BodyBudget::Share share_;
    std::string memory_;
    std::size_t memorySent_ = 0;
    int file_ = -1;
    off_t read_ = 0;     // sent up to here
    off_t written_ = 0;  // the file's end
    off_t freed_ = 0;    // given back to the disk below here
};

}  // namespace platform::http
