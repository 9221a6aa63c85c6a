#pragma once
// Memory figures of the running service, read after requests to decide whether to give
// freed heap back to the system.
#include <cstddef>
#include <cstdint>

namespace platform::sys {

// Resident set size of this process in KiB; 0 when it cannot be read.
std::uint64_t residentKB();

// Hands heap memory that is already freed back to the system. Never fails.
void releaseFreeMemory();

// Blocks of at least `bytes` get pages of their own, handed back to the system when freed.
// Left to itself the allocator raises that bound to the largest block freed so far (up to
// 32 MiB), and keeps the blocks below it in the arenas of the threads that freed them, whose
// free tops releaseFreeMemory() does not reach: a burst of large bodies stayed resident.
void giveLargeBlocksBackWhenFreed(std::size_t bytes);

}  // namespace platform::sys
