// Operations whose areas are still to be built raise this, and the web action answers its
// 298 reply.
#pragma once
#include <stdexcept>

namespace korvane {

[[noreturn]] inline void NaoImplementada() { throw std::runtime_error("Operacao nao implementada"); }

}  // namespace korvane
