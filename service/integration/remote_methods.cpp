#include "integration/remote_methods.h"

namespace korvane {

const std::string& ModoConexao() {
    // Immutable: the mode is never assigned, so requests share no mutable state here.
    static const std::string modo;
    return modo;
}

bool ModoConexaoRemoto() { return ModoConexao() == kModoConexaoRemoto; }

}  // namespace korvane
