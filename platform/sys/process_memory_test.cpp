#include "sys/process_memory.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace platform::sys {
namespace {

// Keeps the compiler from dropping writes to memory nobody reads.
void keep(void* p) { asm volatile("" : : "r"(p) : "memory"); }

constexpr std::size_t kMiB = 1024 * 1024;

TEST(ProcessMemoryTest, ResidentSizeIsPlausible) {
    const std::uint64_t kb = residentKB();
    EXPECT_GT(kb, 100u);              // a running test program holds more than 100 KiB
    EXPECT_LT(kb, 64u * 1024 * 1024);  // and less than 64 GiB
}

// VmRSS of /proc/self/status, the figure the kernel reports for people.
std::uint64_t statusKB() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6));
    return 0;
}

TEST(ProcessMemoryTest, ResidentSizeAgreesWithTheKernelsReportAndFollowsIt) {
    for (int i = 0; i < 3; ++i) {
        const std::uint64_t status = statusKB(), kb = residentKB(), again = statusKB();
        ASSERT_GT(status, 0u);
        EXPECT_GE(kb + 1024, std::min(status, again)) << kb << " against " << status;
        EXPECT_LE(kb, std::max(status, again) + 1024) << kb << " against " << status;
        auto block = std::make_unique<char[]>(16 * kMiB);  // each round reads the figures anew
        std::memset(block.get(), 1, 16 * kMiB);
        keep(block.get());
    }
}

TEST(ProcessMemoryTest, ResidentSizeGrowsWhenALargeBlockIsTouched) {
    constexpr std::size_t size = 64 * kMiB;
    const std::uint64_t before = residentKB();
    auto block = std::make_unique<char[]>(size);
    std::memset(block.get(), 1, size);
    keep(block.get());
    const std::uint64_t after = residentKB();
    EXPECT_GE(after, before + 48 * 1024) << "before " << before << " KiB, after " << after << " KiB";
}

TEST(ProcessMemoryTest, ReleaseGivesFreedHeapBackToTheSystem) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator holds freed blocks in quarantine";
#endif
    // Many small blocks come from the heap, not from separate mappings; keeping the last
    // one alive stops free() from shrinking the heap by itself.
    constexpr std::size_t count = 64 * 1024, each = 1024;
    std::vector<char*> blocks(count);
    for (char*& b : blocks) {
        b = new char[each];
        std::memset(b, 1, each);
        keep(b);
    }
    for (std::size_t k = 0; k + 1 < count; ++k) delete[] blocks[k];
    const std::uint64_t beforeRelease = residentKB();
    releaseFreeMemory();
    const std::uint64_t afterRelease = residentKB();
    delete[] blocks.back();
    EXPECT_LE(afterRelease + 32 * 1024, beforeRelease)
        << "before " << beforeRelease << " KiB, after " << afterRelease << " KiB";
}

// After a large block was freed, a worker's next blocks below its size would stay in the
// worker's arena once freed, where no trim reaches them; with their own pages they leave.
TEST(ProcessMemoryTest, LargeBlocksLeaveTheProcessWhenFreedWhateverWasFreedBefore) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator holds freed blocks in quarantine";
#endif
    giveLargeBlocksBackWhenFreed(kMiB);
    std::uint64_t held = 0, afterwards = 0;
    std::thread([&] {
        for (const std::size_t size : {24 * kMiB, 16 * kMiB, 8 * kMiB}) {
            auto block = std::make_unique<char[]>(size);
            std::memset(block.get(), 1, size);
            keep(block.get());
            held = residentKB();
        }
        releaseFreeMemory();
        afterwards = residentKB();
    }).join();
    EXPECT_LE(afterwards + 6 * 1024, held) << "held " << held << " KiB, afterwards " << afterwards << " KiB";
}

TEST(ProcessMemoryTest, ReleaseWithNothingToFreeIsHarmless) {
    releaseFreeMemory();
    releaseFreeMemory();
    EXPECT_GT(residentKB(), 0u);
}

}  // namespace
}  // namespace platform::sys
