#pragma once
// What the kernel tells of a settings file's changes (inotify, on its folder, so that a file
// renamed over it counts too): whether anything happened to it since it was last taken, and
// whether a writer modified it and has not closed it yet, and whether it was written at all since
// it was last taken (a save begun and closed while the file was read may have been read cut).
// Where the kernel tells nothing (no inotify, a folder gone, a file reached through a link into
// another folder), only the file's stat tells, and the caller falls back on that. Where it lost
// events (its queue overflowed), whether a writer holds the file is unknown until it tells of
// the file again.
#include <string>
#include <vector>

namespace korvane {

struct EscritaDoArquivo {
    bool contada = false;  // the kernel tells this file's changes; false: only its stat does
    bool mudou = false;    // something happened to it since Visto
    bool aberta = false;   // modified by a writer that has not closed it yet
    bool gravada = false;  // written or emptied since Visto (or events lost): a read since may be cut
    bool incerta = false;  // events lost since Visto, and none of this file told since: a writer may hold it
};

// Not thread-safe: its owner holds a lock around every call.
class VigiaDeArquivos {
public:
    VigiaDeArquivos();
    ~VigiaDeArquivos();
    VigiaDeArquivos(const VigiaDeArquivos&) = delete;
    VigiaDeArquivos& operator=(const VigiaDeArquivos&) = delete;

    // The file's state after what the kernel told since the last call; its folder is watched
    // from the first call on (what came before is not known: it then counts as changed).
    EscritaDoArquivo Escrita(const std::string& arquivo);
    // What happened so far is taken: mudou again only with a later change.
    void Visto(const std::string& arquivo);

private:
    struct Vigiado {
        std::string arquivo;  // as the caller names it
        std::string pasta;
        std::string nome;
        int watch = -1;  // -1: not told
        EscritaDoArquivo escrita;
    };
    Vigiado& Do(const std::string& arquivo);
    void Observa(Vigiado& v);
    void Perdidos(Vigiado& v);
    void Esvazia();

    int fd_ = -1;
    std::vector<Vigiado> vigiados_;  // a few: one per settings file the process reads
};

}  // namespace korvane
