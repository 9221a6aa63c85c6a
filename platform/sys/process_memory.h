#pragma once
// Memory figures of the running service, read after requests to decide whether to give
// freed heap back to the system.
#include <cstdint>

namespace platform::sys {

// Resident set size of this process in KiB; 0 when it cannot be read.
std::uint64_t residentKB();

// Hands heap memory that is already freed back to the system. Never fails.
void releaseFreeMemory();

}  // namespace platform::sys
