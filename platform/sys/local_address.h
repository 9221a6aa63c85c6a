#pragma once
// The machine's own network address, as shown to an administrator.
#include <string>

namespace platform::sys {

// The first IPv4 address of an interface that is up and not a loopback, in dotted form;
// empty when there is none.
std::string firstLocalIPv4();

}  // namespace platform::sys
