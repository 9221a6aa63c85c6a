#pragma once
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>

namespace platform::http {

// The folder where the rest of long replies waits for their readers, and whether it takes
// files now. A folder that is missing, that the process may not write, or whose file system is
// full is found so by a reply that cannot open or write its file, or by a look: at start, and
// while it stands so, once a second (so that its end is found with no reply coming). Each
// change is told once, in order: unusable with the reason, usable again, with the folder.
class SpoolFolder {
public:
    using Clock = std::chrono::steady_clock;
    using OnChange = std::function<void(bool usable, const std::string& folder, const std::string& why)>;

    // Room a look asks of the folder's file system, so that a folder a few megabytes from full
    // is not taken for usable only to fail the next long reply (and told so again and again).
    static constexpr unsigned long long kLookRoom = 16ull * 1024 * 1024;

    explicit SpoolFolder(std::string path, OnChange onChange = {}, std::chrono::milliseconds lookEvery = std::chrono::seconds(1))
        : path_(std::move(path)), onChange_(std::move(onChange)), lookEvery_(lookEvery) {}
    SpoolFolder(const SpoolFolder&) = delete;
    SpoolFolder& operator=(const SpoolFolder&) = delete;

    const std::string& path() const { return path_; }
    bool usable() const { return usable_.load(std::memory_order_relaxed); }

    // A file of the folder that has no name (nothing is left behind by a crash), or -1: the
    // folder is then unusable.
    int openFile();
    // A write to one of its files failed with error (errno).
    void failed(int error);
    // Whether it takes a file now and its file system has kLookRoom free, the change told.
    bool look();
    // On the host's watching thread, often: while unusable, a look every lookEvery.
    void tick(Clock::time_point now);

private:
    int openUnnamed(int& error) const;
    void set(bool usable, const std::string& why);

    const std::string path_;
    const OnChange onChange_;
    const std::chrono::milliseconds lookEvery_;
    std::atomic<bool> usable_{true};
    std::mutex mutex_;  // orders the changes and their telling
    Clock::time_point nextLook_{};  // the watching thread's
};

}  // namespace platform::http
