#pragma once
// The settings file VeltraKorvane.ini as the configurator reads and writes it: the same
// file, in the same folder, that the service reads on every request.
#include <string>

namespace korvane::configurador {

inline constexpr char kArquivoConfiguracao[] = "VeltraKorvane.ini";
inline constexpr char kArquivoLogServicoPadrao[] = "/tmp/SvrVeltraKorvane.log";

struct ConfiguracaoArquivo {
    long long empresa = 0;
    long long revenda = 0;
    bool logAtivo = false;
    std::string arquivoLog = kArquivoLogServicoPadrao;
    long long porta = 8085;
    std::string dirInstal;  // written only
    std::string ipMaq;
    std::string banco = "ORACLE";
    std::string host;
    std::string conexao;
    std::string usuario;
    std::string senha;
    std::string dominioIIS;
    std::string usuarioIIS;
    std::string senhaIIS;    // plain in memory; encoded in the file
    std::string driverOdbc;  // read only: the ODBC driver the service uses for this database
};

// The configurator's folder (ending in '/') + "VeltraKorvane.ini".
std::string CaminhoConfiguracao(const std::string& pasta);

// Missing file or keys give the defaults above. Throws std::runtime_error when the file
// exists but cannot be read.
ConfiguracaoArquivo LeArquivoIni(const std::string& caminho);

// Writes the configurator's keys one by one in their fixed order (Config: Empresa,
// Revenda, LogAtivo, ArquivoLog, Porta, DirInstal, IpMaq; Database: Banco, Host, Conexao,
// Usuario, Senha; ConfigIIS: DominioIIS, UsuarioIIS, SenhaIIS); every other key, section
// and comment of the file stays. A text value that starts or ends with a blank, or is
// wrapped in quotes, is written in double quotes so it reads back exactly. The file holds
// passwords: only its owner may read it (mode 0600, an existing file's mode narrowed to
// that), and when the machine knows contaServico, the account that runs the service, that
// account is made its owner so the service can read it. Throws std::runtime_error, with the
// reason in Portuguese, when the file cannot be written or given to that account.
void GravaArquivoIni(const std::string& caminho, const ConfiguracaoArquivo& valores,
                     const std::string& contaServico = "");

}  // namespace korvane::configurador
