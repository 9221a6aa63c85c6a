#include "sys/process_memory.h"

#include <unistd.h>

#include <charconv>
#include <fstream>
#include <locale>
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

// Second field of statm: resident pages.
std::uint64_t fromStatm() {
    std::ifstream in("/proc/self/statm");
    in.imbue(std::locale::classic());
    std::uint64_t size = 0, resident = 0;
    if (!(in >> size >> resident)) return 0;
    const long page = ::sysconf(_SC_PAGESIZE);
    if (page <= 0) return 0;
    return resident * static_cast<std::uint64_t>(page) / 1024;
}

}  // namespace

std::uint64_t residentKB() {
    try {
        if (const std::uint64_t kb = fromStatus()) return kb;
        return fromStatm();
    } catch (...) {
        return 0;
    }
}

void releaseFreeMemory() {
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

}  // namespace platform::sys
