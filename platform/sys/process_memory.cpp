#include "sys/process_memory.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <string>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace platform::sys {

namespace {

bool parseCount(std::string_view text, std::uint64_t& out) {
    const auto start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos) return false;
    text.remove_prefix(start);
    const auto r = std::from_chars(text.data(), text.data() + text.size(), out);
    return r.ec == std::errc{};
}

// "VmRSS:     12345 kB"
std::uint64_t fromStatus() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        constexpr std::string_view key = "VmRSS:";
        if (line.compare(0, key.size(), key) != 0) continue;
        std::uint64_t kb = 0;
        return parseCount(std::string_view(line).substr(key.size()), kb) ? kb : 0;
    }
    return 0;
}

// Second field of statm: resident pages. The file stays open and is read again from its
// start with one pread: a new read of /proc gives the current figures.
std::uint64_t fromStatm() {
    static const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    static const long page = ::sysconf(_SC_PAGESIZE);
    if (fd < 0 || page <= 0) return 0;
    char buffer[128];
    const ssize_t n = ::pread(fd, buffer, sizeof buffer - 1, 0);
    if (n <= 0) return 0;
    std::string_view text(buffer, static_cast<std::size_t>(n));
    const auto blank = text.find(' ');
    if (blank == std::string_view::npos) return 0;
    std::uint64_t resident = 0;
    if (!parseCount(text.substr(blank + 1, text.find(' ', blank + 1) - blank - 1), resident)) return 0;
    return resident * static_cast<std::uint64_t>(page) / 1024;
}

}  // namespace

std::uint64_t residentKB() {
    try {
        if (const std::uint64_t kb = fromStatm()) return kb;
        return fromStatus();
    } catch (...) {
        return 0;
    }
}

void releaseFreeMemory() {
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

void giveLargeBlocksBackWhenFreed(std::size_t bytes) {
#if defined(__GLIBC__)
    // A fixed bound also keeps the trim threshold of free() at its default.
    ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(bytes));
#else
    (void)bytes;
#endif
}

}  // namespace platform::sys
