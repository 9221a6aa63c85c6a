#pragma once
// Debug dumps of the slot searches: plain text files in the service log's folder.
#include <functional>
#include <string>

#include "scheduling/agenda_horarios.h"
#include "scheduling/boxes.h"

namespace korvane::scheduling {

// A file name made from database text, reduced to letters, digits, '-', '_' and '.', never
// starting with '.', at most 120 characters; anything else becomes '_'.
std::string NomeArquivoSeguro(const std::string& nome);

// Writes the dumps of one search when switched on. A dump that cannot be written is only
// logged: debugging never fails a search.
class DumpsDepuracao {
public:
    using LogFn = std::function<void(const std::string&)>;

    DumpsDepuracao() = default;
    DumpsDepuracao(bool ativo, std::string pasta, LogFn log)
        : ativo_(ativo), pasta_(std::move(pasta)), log_(std::move(log)) {}

    bool Ativo() const { return ativo_; }
    // The file is the base (made safe here, it may come from the database) followed by a
    // fixed suffix such as "-Pesq.txt".
    void Grava(const std::string& base, const std::string& sufixo, const TAgendaHorarios& grade) const;
    std::string Caminho(const std::string& base, const std::string& sufixo) const;

private:
    void Falha(const std::string& caminho, const std::string& erro) const;

    bool ativo_ = false;
    std::string pasta_;
    LogFn log_;
};

}  // namespace korvane::scheduling
