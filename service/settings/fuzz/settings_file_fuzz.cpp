// Settings files as an administrator or an editor may leave them: whole, cut where a writer
// stopped, or past the size a settings file has. Whatever the bytes: reading never fails; the
// reader and the list of what counts agree on every section and key; each line passed over is
// told with a line the file has; every finding names the settings, and there are never more
// than the first few and the count of the rest; a file past the limit is not read; the
// connection's user is read from any connect text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "db/connection_factory.h"
#include "ini/ini_file.h"
#include "settings/settings.h"

namespace {

void Remove();

const std::string& Arquivo() {
    static const std::string arquivo = "/tmp/korvane-settings-fuzz-" + std::to_string(::getpid()) + ".ini";
    // Registered once the name exists, so that it is removed before the name is destroyed.
    [[maybe_unused]] static const int registrado = std::atexit(Remove);
    return arquivo;
}

void Remove() { std::remove(Arquivo().c_str()); }

void Grava(const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(Arquivo().c_str(), "wb");
    if (!f) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    if (std::fclose(f) != 0) std::abort();
}

bool DaConfiguracao(const std::string& achado) { return achado.rfind("Configuração", 0) == 0; }

void Verifica(const std::uint8_t* data, std::size_t size) {
    Grava(data, size);
    const platform::ini::IniFile ini(Arquivo(), korvane::kTamanhoMaximoConfiguracao);
    if (ini.readError() != 0 || ini.notWhole() != platform::ini::NotWhole::No || ini.fileSize() != size) std::abort();
    std::size_t linhas = 0;
    for (std::size_t i = 0; i < size; ++i) linhas += data[i] == '\n';
    if (size > 0 && data[size - 1] != '\n') ++linhas;

    std::size_t anterior = 0;
    for (const auto& e : ini.entries()) {
        if (e.line <= anterior || e.line > linhas) std::abort();
        anterior = e.line;
        if (!e.key.empty() && ini.keyLine(e.section, e.key) != e.line) std::abort();
    }
    for (const auto& f : ini.findings()) {
        if (f.line == 0 || f.line > linhas || f.readLine >= f.line) std::abort();
        if (f.kind == platform::ini::Finding::Kind::RepeatedKey && ini.keyLine(f.section, f.key) != f.readLine)
            std::abort();
    }

    const korvane::LeituraConfiguracao lida = korvane::LeConfiguracaoComAchados(Arquivo());
    if (lida.achados.size() > korvane::kAchadosMostrados + 1) std::abort();
    for (const std::string& achado : lida.achados)
        if (!DaConfiguracao(achado)) std::abort();
    // An empty file is not taken, and is named as such, alone.
    if ((size == 0) != (lida.incompleta == korvane::LeituraIncompleta::Vazio)) std::abort();
    if (size == 0 && lida.achados.size() != 1) std::abort();

    // The user the start entry names, read from whatever connect text: the settings' own or
    // one the connect text carries, never longer than both together.
    const korvane::Configuracao& c = lida.configuracao;
    const std::string usuario =
        platform::db::connectionUser({c.banco, c.conexao, c.usuario, c.senha, c.driverOdbc});
    if (usuario.size() > c.conexao.size() + c.usuario.size()) std::abort();
}

// The same bytes followed by a (sparse) tail past the limit: nothing of them is read.
void VerificaGrandeDemais(const std::uint8_t* data, std::size_t size) {
    Grava(data, size);
    if (::truncate(Arquivo().c_str(), static_cast<off_t>(korvane::kTamanhoMaximoConfiguracao + 1 + size)) != 0)
        std::abort();
    const korvane::LeituraConfiguracao lida = korvane::LeConfiguracaoComAchados(Arquivo());
    if (lida.incompleta != korvane::LeituraIncompleta::GrandeDemais || lida.achados.size() != 1 ||
        !DaConfiguracao(lida.achados[0]) || lida.configuracao.conexao != "ZEPHRA")
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Verifica(data, size);
    // Cut where the last byte says, as a reader may find a file its writer has not finished.
    if (size > 1) Verifica(data, data[size - 1] * (size - 1) / 255);
    VerificaGrandeDemais(data, size);
    return 0;
}
