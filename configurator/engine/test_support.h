#pragma once
// What the configurator's tests share: a temporary folder, a temporary root with recording
// stand-ins of the system commands, a connection factory that records what it was asked,
// the pam_wrapper accounts, and a form side that records what it was shown.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "configurator.h"
#include "db/connection_factory.h"
#include "db/db_error.h"
#include "db/recording_connection.h"

namespace korvane::configurador::teste {

inline std::string LeArquivo(const std::filesystem::path& caminho) {
    std::ifstream in(caminho, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void GravaArquivo(const std::filesystem::path& caminho, const std::string& conteudo) {
    std::ofstream(caminho, std::ios::binary) << conteudo;
}

class PastaTemporaria {
public:
    PastaTemporaria() {
        std::string modelo = (std::filesystem::temp_directory_path() / "korvane-config-XXXXXX").string();
        caminho_ = mkdtemp(modelo.data());
    }
    ~PastaTemporaria() {
        std::error_code erro;
        std::filesystem::permissions(caminho_, std::filesystem::perms::owner_all, erro);
        std::filesystem::remove_all(caminho_, erro);
    }
    PastaTemporaria(const PastaTemporaria&) = delete;
    PastaTemporaria& operator=(const PastaTemporaria&) = delete;
    const std::filesystem::path& caminho() const { return caminho_; }
    std::string comBarra() const { return caminho_.string() + "/"; }

private:
    std::filesystem::path caminho_;
};

// A root folder with etc/systemd/system and stand-ins of systemctl, nft and (optionally)
// ufw. Each stand-in appends "<name> <arguments>" to chamadas.txt, prints one line of its
// own, and exits with the code in <name>.codigo, or in <name>-<first argument>.codigo,
// when that file exists, after a line "erro de <name> <first argument>" on its error output.
class RaizTemporaria {
public:
    explicit RaizTemporaria(bool comUfw = true) {
        std::filesystem::create_directories(pasta_.caminho() / "etc/systemd/system");
        std::filesystem::create_directories(pasta_.caminho() / "usr/bin");
        std::filesystem::create_directories(pasta_.caminho() / "usr/sbin");
        Substituto("usr/bin/systemctl");
        Substituto("usr/sbin/nft");
        if (comUfw) Substituto("usr/sbin/ufw");
    }
    Sistema sistema() const { return Sistema{pasta_.comBarra()}; }
    std::filesystem::path caminho() const { return pasta_.caminho(); }
    std::vector<std::string> chamadas() const {
        std::vector<std::string> linhas;
        std::ifstream in(pasta_.caminho() / "chamadas.txt");
        for (std::string linha; std::getline(in, linha);) linhas.push_back(linha);
        return linhas;
    }
    // Every call of the command fails with the code, or only those with that first argument.
    void FalhaCom(const std::string& nome, int codigo, const std::string& subcomando = "") const {
        GravaArquivo(pasta_.caminho() / (nome + (subcomando.empty() ? "" : "-" + subcomando) + ".codigo"),
                     std::to_string(codigo));
    }
    void Remove(const std::string& relativo) const { std::filesystem::remove(pasta_.caminho() / relativo); }

private:
    void Substituto(const std::string& relativo) {
        const auto caminho = pasta_.caminho() / relativo;
        const std::string nome = caminho.filename().string();
        const std::string raiz = pasta_.caminho().string();
        GravaArquivo(caminho, "#!/bin/sh\n"
                              "echo \"" + nome + " $*\" >> '" + raiz + "/chamadas.txt'\n"
                              "echo \"saida de " + nome + " $1\"\n"
                              "for f in '" + raiz + "/" + nome + ".codigo' \"" + raiz + "/" + nome + "-$1.codigo\"; do\n"
                              "  if [ -f \"$f\" ]; then echo \"erro de " + nome + " $1\" >&2; exit $(cat \"$f\"); fi\n"
                              "done\n"
                              "exit 0\n");
        chmod(caminho.c_str(), 0755);
    }
    PastaTemporaria pasta_;
};

// Opens recording connections, or fails with the message given.
class FabricaGravadora final : public platform::db::ConnectionFactory {
public:
    std::unique_ptr<platform::db::Connection> open(const platform::db::ConnectionSettings& parametros) override {
        pedidos.push_back(parametros);
        if (!falha.empty()) throw platform::db::DbError(falha);
        return std::make_unique<platform::db::RecordingConnection>(parametros.kind);
    }
    std::vector<platform::db::ConnectionSettings> pedidos;
    std::string falha;
};

// The accounts pam_matrix knows for the test service (written to the file that
// PAM_MATRIX_PASSWD names); the machine's own accounts are never asked. korvaneadm is
// unknown to the machine; nobody is known to it.
class ContasPam {
public:
    ContasPam() {
        GravaArquivo(pasta_.caminho() / "passdb",
                     "korvaneadm:Adm#S3nha 100%:" KORVANE_PAM_TEST_SERVICE "\n"
                     "korvaneadm@REDE:Adm#S3nha 100%:" KORVANE_PAM_TEST_SERVICE "\n"
                     "nobody:Adm#S3nha 100%:" KORVANE_PAM_TEST_SERVICE "\n");
        setenv("PAM_MATRIX_PASSWD", (pasta_.caminho() / "passdb").c_str(), 1);
    }
    static bool disponivel() { return std::getenv("PAM_WRAPPER") != nullptr; }
    static constexpr const char* kUsuario = "korvaneadm";
    static constexpr const char* kSenha = "Adm#S3nha 100%";

private:
    PastaTemporaria pasta_;
};

// A form side that keeps every step text, position, pause and dialog.
class InterfaceGravadora : public InterfaceConfigurador {
public:
    struct Passo {
        std::string texto;
        double posicao;
    };
    void AtualizaProgresso(const std::string& texto, double posicao) override { passos.push_back({texto, posicao}); }
    void Pausa(int ms) override { pausas.push_back(ms); }
    void MostraPainelProgresso() override {
        painelVisivel = true;
        eventos.push_back("painel visivel");
    }
    void OcultaPainelProgresso() override {
        painelVisivel = false;
        eventos.push_back("painel oculto");
    }
    void HabilitaBotoes(bool habilitados) override {
        botoesHabilitados = habilitados;
        eventos.push_back(habilitados ? "botoes habilitados" : "botoes desabilitados");
    }
    void MostraErro(const std::string& texto) override { eventos.push_back("Erro: " + texto); }
    void MostraInformacao(const std::string& texto) override { eventos.push_back("Informação: " + texto); }
    void MostraConclusao(const std::string& texto) override { eventos.push_back("Conclusão: " + texto); }
    void MostraFalhaProgresso(const std::string& texto) override { falhas.push_back(texto); }

    std::vector<Passo> passos;
    std::vector<std::string> falhas;  // what the bar was told had failed
    std::vector<int> pausas;
    std::vector<std::string> eventos;
    bool painelVisivel = false;
    bool botoesHabilitados = true;
};

// Boxes filled for a run that passes every check (SQL Server, so no connect-text format).
inline CamposFormulario CamposCompletos(const std::string& pasta) {
    CamposFormulario c;
    c.porta = "8090";
    c.ipMaquina = "192.168.0.10";
    c.dirConfig = pasta;
    c.tipoBanco = kBancoSqlServer;
    c.host = "dbserver01";
    c.database = "DMS";
    c.usuario = "dms_user";
    c.senha = " s3nha;com=sinais ";
    c.usuarioIIS = ContasPam::kUsuario;
    c.senhaIIS = ContasPam::kSenha;
    c.dominioIIS = "";
    c.empresa = "1";
    c.revenda = "2";
    c.arquivoLog = true;
    return c;
}

}  // namespace korvane::configurador::teste
