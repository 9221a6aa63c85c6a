#include "settings/settings_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace korvane {

namespace {

// A write or truncation opens a save; its writer's close ends it. A rename over the file, a
// deletion, a new file or a chmod/chown change what the name leads to.
constexpr std::uint32_t kMascara = IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                                   IN_MOVED_TO | IN_MOVE_SELF | IN_ONLYDIR;

}  // namespace

VigiaDeArquivos::VigiaDeArquivos() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

VigiaDeArquivos::~VigiaDeArquivos() {
    if (fd_ >= 0) ::close(fd_);
}

VigiaDeArquivos::Vigiado& VigiaDeArquivos::Do(const std::string& arquivo) {
    const auto it = std::find_if(vigiados_.begin(), vigiados_.end(), [&](const Vigiado& v) { return v.arquivo == arquivo; });
    if (it != vigiados_.end()) return *it;
    const std::filesystem::path caminho = std::filesystem::path(arquivo).lexically_normal();
    std::string pasta = caminho.parent_path().string();
    if (pasta.empty()) pasta = ".";
    return vigiados_.emplace_back(Vigiado{arquivo, pasta, caminho.filename().string(), -1, {}});
}

void VigiaDeArquivos::Observa(Vigiado& v) {
    if (v.watch >= 0 || fd_ < 0) return;
    v.watch = ::inotify_add_watch(fd_, v.pasta.c_str(), kMascara);
    // Whatever happened before the watch is not known.
    v.escrita = {v.watch >= 0, true, false, false, false};
}

// Whatever a writer did meanwhile is unknown: its writes and its close may be among the lost
// events. The folder is watched anew, as its removal or rename may be among them too (a folder
// put in its place gets a watch of its own).
void VigiaDeArquivos::Perdidos(Vigiado& v) {
    v.escrita.mudou = v.escrita.gravada = true;
    v.escrita.aberta = false;
    if (v.watch < 0) return;
    const int watch = ::inotify_add_watch(fd_, v.pasta.c_str(), kMascara);
    if (watch != v.watch) {
        ::inotify_rm_watch(fd_, v.watch);
        v.watch = watch;
    }
    v.escrita.contada = v.watch >= 0;
    v.escrita.incerta = v.escrita.contada;
}

void VigiaDeArquivos::Esvazia() {
    if (fd_ < 0) return;
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t lidos = ::read(fd_, buffer, sizeof buffer);
        if (lidos <= 0) return;  // EAGAIN: nothing more
        for (ssize_t p = 0; p < lidos;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + p);
            p += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            const std::string nome = e->len > 0 ? std::string(e->name, ::strnlen(e->name, e->len)) : std::string();
            for (Vigiado& v : vigiados_) {
                if (e->mask & IN_Q_OVERFLOW) {
                    Perdidos(v);
                    continue;
                }
                if (e->wd != v.watch) continue;
                if (e->mask & (IN_IGNORED | IN_MOVE_SELF)) {
                    // The folder is gone or elsewhere: its path no longer leads to what is watched.
                    if (e->mask & IN_MOVE_SELF) ::inotify_rm_watch(fd_, v.watch);
                    v.watch = -1;
                    v.escrita = {false, true, false, false, false};
                    continue;
                }
                if (nome != v.nome) continue;
                v.escrita.mudou = true;
                if (e->mask & IN_MODIFY) {
                    v.escrita.aberta = v.escrita.gravada = true;
                    v.escrita.incerta = false;
                }
                // The writer closed it, or another file now has its name.
                if (e->mask & (IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO))
                    v.escrita.aberta = v.escrita.incerta = false;
            }
        }
    }
}

EscritaDoArquivo VigiaDeArquivos::Escrita(const std::string& arquivo) {
    Esvazia();
    Vigiado& v = Do(arquivo);
    Observa(v);
    return v.escrita;
}

void VigiaDeArquivos::Visto(const std::string& arquivo) {
    Vigiado& v = Do(arquivo);
    v.escrita.mudou = false;
    v.escrita.gravada = false;
    v.escrita.incerta = false;
    // Told again once the kernel tells its changes.
    if (!v.escrita.contada && v.watch >= 0) v.escrita.contada = true;
}

}  // namespace korvane
