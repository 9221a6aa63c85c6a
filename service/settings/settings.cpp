#include "settings/settings.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <mutex>
#include <system_error>

#include "settings/client_address.h"
#include "ini/ini_file.h"
#include "settings/settings_keys.h"
#include "text/encoding.h"

namespace korvane {

namespace {

// Settings are 32-bit integers: a number beyond that range is no number and gives the
// default instead of wrapping (a company 4294967297 must not become company 1).
bool Inteiro32(const std::string& texto, long long& valor) {
    return platform::text::tryToInt(texto, valor) && valor >= std::numeric_limits<std::int32_t>::min() &&
           valor <= std::numeric_limits<std::int32_t>::max();
}

// A relative path is relative to the working directory (under the unit, the service's folder);
// resolved once here, every message about the file names where it really is.
std::string CaminhoAbsoluto(const std::string& caminho) {
    if (caminho.empty() || caminho.front() == '/') return caminho;
    std::error_code erro;
    const std::filesystem::path absoluto = std::filesystem::absolute(caminho, erro);
    return erro ? caminho : absoluto.lexically_normal().string();
}

bool EnderecoIP(const std::string& texto) {
    unsigned char endereco[sizeof(in6_addr)];
    return inet_pton(AF_INET, texto.c_str(), endereco) == 1 || inet_pton(AF_INET6, texto.c_str(), endereco) == 1;
}

// Reads the file and keeps, beside the values, what it found wrong in them: each finding one
// text that names the file, the line and the key, and what stands instead.
class Leitor {
public:
    explicit Leitor(const std::string& arquivo)
        : ini_(arquivo, kTamanhoMaximoConfiguracao), arquivo_(CaminhoExibido(arquivo)) {}

    // consequencia, when given, tells what follows from a value that is no number instead of
    // "usado o padrão".
    long long Inteiro(const char* secao, const char* chave, long long padrao, const std::string& consequencia = {}) {
        const std::string texto = Le(secao, chave, "");
        long long valor = 0;
        if (Inteiro32(texto, valor)) return valor;
        // An empty value is taken as no value.
        if (!texto.empty())
            AchadoDeValor(secao, chave, texto, "não é um número", consequencia.empty() ? std::to_string(padrao) : consequencia,
                          consequencia.empty());
        return padrao;
    }
    std::string Bruto(const char* secao, const char* chave) { return ini_.readString(secao, chave, ""); }
    // Zero or less would mean no limit at all: the default stands instead.
    long long Positivo(const char* secao, const char* chave, long long padrao) {
        const long long valor = Inteiro(secao, chave, padrao);
        if (valor > 0) return valor;
        AchadoDeValor(secao, chave, ini_.readString(secao, chave, ""), "não é maior que zero", std::to_string(padrao));
        return padrao;
    }
    bool Logico(const char* secao, const char* chave, bool padrao) { return Inteiro(secao, chave, padrao ? 1 : 0) != 0; }
    // A file saved by a Windows tool is in Windows-1252; the service works in UTF-8.
    std::string Texto(const char* secao, const char* chave, const char* padrao) {
        std::string valor = Le(secao, chave, padrao);
        return platform::text::isValidUtf8(valor) ? valor : platform::text::cp1252ToUtf8(valor);
    }
    // A value read but of no use; consequencia tells what follows from it.
    void AchadoDeValor(const char* secao, const char* chave, const std::string& texto, const std::string& problema,
                       const std::string& consequencia, bool eUmPadrao = true) {
        const std::size_t linha = ini_.keyLine(secao, chave);
        valores_.push_back({linha, NaLinha(linha) + secao + "/" + chave + "=" + texto + " " + problema +
                                       (eUmPadrao ? "; usado o padrão " : "; ") + consequencia});
    }

    int ErroDeLeitura() const { return ini_.readError(); }
    std::uint64_t Tamanho() const { return ini_.fileSize(); }

    LeituraIncompleta Incompleta() const {
        using N = platform::ini::NotWhole;
        switch (ini_.notWhole()) {
            case N::NotRegularFile: return LeituraIncompleta::NaoEArquivoComum;
            case N::TooLarge: return LeituraIncompleta::GrandeDemais;
            case N::ChangedWhileRead: return LeituraIncompleta::MudouDuranteALeitura;
            case N::No: break;
        }
        return ini_.readError() == 0 && ini_.fileSize() == 0 ? LeituraIncompleta::Vazio : LeituraIncompleta::Nao;
    }

    // File first (nothing else then), the lines passed over, unknown names, then the values;
    // the first kAchadosMostrados of them, the others only counted.
    std::vector<std::string> Achados() const {
        Lista achados;
        using K = platform::ini::Finding::Kind;
        ini_.scan(
            [&](const platform::ini::Finding& a) {
                if (!achados.Cabe()) return;
                switch (a.kind) {
                    case K::RepeatedSection:
                        achados.Anota(NaLinha(a.line) + "seção [" + a.section + "] repetida; vale a da linha " +
                                      std::to_string(a.readLine) + ", esta não é lida");
                        break;
                    case K::RepeatedKey:
                        achados.Anota(NaLinha(a.line) + "chave " + a.section + "/" + a.key +
                                      " repetida; vale a da linha " + std::to_string(a.readLine) + ", esta não é lida");
                        break;
                    case K::KeyOutsideSection:
                        achados.Anota(NaLinha(a.line) + "chave fora de qualquer seção; não é lida");
                        break;
                    case K::LineNotRead:
                        achados.Anota(NaLinha(a.line) + "linha que não é [seção] nem chave=valor; não é lida");
                        break;
                }
            },
            {});
        ini_.scan({}, [&](const platform::ini::Entry& e) {
            if (e.key.empty()) {
                if (!SecaoConhecida(e.section) && achados.Cabe())
                    achados.Anota(NaLinha(e.line) + "seção [" + e.section +
                                  "] desconhecida (erro de digitação?); não é lida");
            } else if (SecaoConhecida(e.section) && !ChaveConhecida(e.section, e.key) && achados.Cabe()) {
                achados.Anota(NaLinha(e.line) + "chave " + e.section + "/" + e.key +
                              " desconhecida (erro de digitação?); não é lida");
            }
        });
        // In the order of the file's lines, not of the reading.
        std::vector<std::pair<std::size_t, std::string>> valores = valores_;
        std::stable_sort(valores.begin(), valores.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto& [linha, texto] : valores)
            if (achados.Cabe()) achados.Anota(std::move(texto));
        return achados.Final(arquivo_);
    }

private:
    // A key read here that the table does not know would be told as unknown wherever it is
    // written: that mistake is the service's, and told as such.
    std::string Le(const char* secao, const char* chave, const char* padrao) {
        if (!ChaveConhecida(secao, chave))
            valores_.push_back({0, std::string("Configuração: ") + secao + "/" + chave +
                                       " é lida pelo serviço mas falta na tabela de chaves conhecidas"});
        return ini_.readString(secao, chave, padrao);
    }
    // A file of a million unreadable lines must cost what a few mistakes cost: past the first
    // few, findings are only counted.
    class Lista {
    public:
        bool Cabe() {
            if (achados_.size() < kAchadosMostrados) return true;
            ++omitidos_;
            return false;
        }
        void Anota(std::string achado) { achados_.push_back(std::move(achado)); }
        std::vector<std::string> Final(const std::string& arquivo) {
            if (omitidos_ > 0)
                achados_.push_back("Configuração " + arquivo + ": e mais " + std::to_string(omitidos_) +
                                   " problemas não mostrados (mostrados só os " + std::to_string(kAchadosMostrados) +
                                   " primeiros)");
            return std::move(achados_);
        }

    private:
        std::vector<std::string> achados_;
        std::size_t omitidos_ = 0;
    };

    std::string NaLinha(std::size_t linha) const {
        return "Configuração " + arquivo_ + ", linha " + std::to_string(linha) + ": ";
    }

    platform::ini::IniFile ini_;
    std::string arquivo_;
    std::vector<std::pair<std::size_t, std::string>> valores_;  // line, text
};

std::string ArquivoNaoEncontrado(const std::string& arquivo) {
    const std::string exibido = CaminhoExibido(arquivo);
    const std::string pasta = std::filesystem::path(exibido).parent_path().string();
    std::error_code ignorado;
    if (!pasta.empty() && !std::filesystem::is_directory(pasta, ignorado))
        return "Configuração: a pasta " + pasta + " não existe; usados os valores padrão";
    return "Configuração: arquivo " + exibido + " não encontrado; usados os valores padrão";
}

struct PortaRegistrada {
    std::mutex mutex;
    PortaDoServico porta;
};

PortaRegistrada& Registrada() {
    static PortaRegistrada registrada;
    return registrada;
}

// Porta is read when the service starts, never after: what a value read later means. The
// same text at the start and later, so that a finding that did not change is not told twice.
std::string ConsequenciaDaPorta(const PortaDoServico& p, const std::string& depois) {
    if (p.daLinhaDeComando) return "a porta é a de --port, que prevalece sobre Config/Porta também no próximo início";
    return depois + "; até lá a porta continua " + std::to_string(p.emUso);
}

void LePorta(Leitor& ini, Configuracao& c) {
    const PortaDoServico p = PortaDoServicoRegistrada();
    const bool emExecucao = p.emUso >= 0 && p.lidaNoInicio >= 0;
    const long long padrao = c.porta;
    c.porta = ini.Inteiro("Config", "Porta", padrao,
                          p.daLinhaDeComando ? ConsequenciaDaPorta(p, "")
                          : emExecucao && padrao != p.lidaNoInicio
                              ? ConsequenciaDaPorta(p, "o padrão 8085 vale a partir do próximo início do serviço")
                              : std::string());
    if (!emExecucao || c.porta == p.lidaNoInicio) return;
    const std::string texto = ini.Bruto("Config", "Porta");
    long long valor = 0;
    if (!Inteiro32(texto, valor)) return;  // told above
    const bool porta = valor >= 0 && valor <= 65535;
    ini.AchadoDeValor("Config", "Porta", texto,
                      porta ? "mudou com o serviço em execução" : "não é uma porta (0 a 65535)",
                      ConsequenciaDaPorta(p, porta ? "vale a partir do próximo início do serviço"
                                                   : "o próximo início falha com ela"),
                      false);
}

}  // namespace

void RegistraPortaDoServico(const PortaDoServico& pPorta) {
    std::lock_guard lock(Registrada().mutex);
    Registrada().porta = pPorta;
}

PortaDoServico PortaDoServicoRegistrada() {
    std::lock_guard lock(Registrada().mutex);
    return Registrada().porta;
}

std::string CaminhoExibido(const std::string& arquivo) {
    return std::filesystem::path(arquivo).lexically_normal().string();
}

std::string CaminhoConfiguracao(const std::string& pasta) {
    // The folder with its trailing separator, then "./" and the name: the replies of "/" and
    // "/getversao" show the path in this form.
    const std::string relativo = std::string("./") + kArquivoConfiguracao;
    if (pasta.empty()) return relativo;
    return pasta.back() == '/' ? pasta + relativo : pasta + "/" + relativo;
}

LeituraConfiguracao LeConfiguracaoComAchados(const std::string& arquivo) {
    Leitor ini(arquivo);
    Configuracao c;
    c.empresa = ini.Inteiro("Config", "Empresa", 0);
    c.revenda = ini.Inteiro("Config", "Revenda", 0);
    c.logAtivo = ini.Logico("Config", "LogAtivo", false);
    c.arquivoLog = CaminhoAbsoluto(ini.Texto("Config", "ArquivoLog", kArquivoLogPadrao));
    // A log never moved aside, or every moved-aside file deleted at once, is no choice an
    // administrator makes.
    c.tamanhoMaximoLog = ini.Positivo("Config", "TamanhoMaximoLog", c.tamanhoMaximoLog);
    c.arquivosLogMantidos = ini.Positivo("Config", "ArquivosLogMantidos", c.arquivosLogMantidos);
    c.linkPag = ini.Texto("Config", "LinkPag", "");
    c.modoDebug = ini.Logico("Config", "ModoDebug", false);
    LePorta(ini, c);
    c.urlCep = ini.Texto("Config", "UrlCep", "");
    c.tempoLimiteCep = ini.Positivo("Config", "TempoLimiteCep", c.tempoLimiteCep);
    c.bibliotecaPortal = ini.Texto("Config", "BibliotecaPortal", "");
    c.banco = platform::text::upperAscii(ini.Texto("Database", "Banco", "Oracle"));
    if (c.banco != "ORACLE" && c.banco != "SQLSERVER")
        ini.AchadoDeValor("Database", "Banco", c.banco, "não é ORACLE nem SQLSERVER",
                          "as ações que usam o banco de dados falham", false);
    c.conexao = ini.Texto("Database", "Conexao", "ZEPHRA");
    c.usuario = ini.Texto("Database", "Usuario", "KTR");
    c.senha = ini.Texto("Database", "Senha", "pardalcinza");
    c.driverOdbc = ini.Texto("Database", "DriverODBC", "");
    // Every statement has a limit.
    c.tempoLimiteComando = ini.Positivo("Database", "TempoLimiteComando", c.tempoLimiteComando);
    c.verificaCertificado = ini.Logico("Config", "VerificaCertificado", true);
    c.arquivoCA = ini.Texto("Config", "ArquivoCA", "");
    // A time-out of zero or less would wait for ever; a reply limit so would read any length.
    c.tempoConexao = ini.Positivo("Config", "TempoConexao", c.tempoConexao);
    c.tempoLimite = ini.Positivo("Config", "TempoLimite", c.tempoLimite);
    c.tempoLimiteAcao = ini.Positivo("Config", "TempoLimiteAcao", c.tempoLimiteAcao);
    c.tamanhoMaximoResposta = ini.Positivo("Config", "TamanhoMaximoResposta", c.tamanhoMaximoResposta);
    const std::string proxies = ini.Texto("Config", "ProxiesConfiaveis", "");
    c.proxiesConfiaveis = LeProxiesConfiaveis(proxies);
    for (const std::string& proxy : c.proxiesConfiaveis)
        if (!EnderecoIP(proxy))
            ini.AchadoDeValor("Config", "ProxiesConfiaveis", proxies, "tem " + proxy + ", que não é um endereço IP",
                              "nenhum cliente vem dele", false);
    LeituraConfiguracao lida{std::move(c), {}, ini.ErroDeLeitura(), ini.Incompleta(), ini.Tamanho()};
    // A file not taken is named alone: nothing else of it was read.
    if (!lida.Boa())
        lida.achados.push_back(lida.erro == ENOENT ? ArquivoNaoEncontrado(arquivo)
                                                   : AchadoArquivoNaoLido(arquivo, lida, "usados os valores padrão"));
    else
        lida.achados = ini.Achados();
    return lida;
}

std::string AchadoArquivoNaoLido(const std::string& arquivo, const LeituraConfiguracao& lida,
                                 const std::string& consequencia) {
    std::string motivo;
    switch (lida.incompleta) {
        case LeituraIncompleta::Vazio: motivo = "está vazio"; break;
        case LeituraIncompleta::MudouDuranteALeitura: motivo = "mudou enquanto era lido (estava sendo gravado)"; break;
        case LeituraIncompleta::NaoEArquivoComum: motivo = "não é um arquivo comum (um FIFO ou um dispositivo?)"; break;
        case LeituraIncompleta::GrandeDemais:
            motivo = "tem " + std::to_string(lida.tamanho) + " bytes, mais que o limite de " +
                     std::to_string(kTamanhoMaximoConfiguracao) + ", e não é lido";
            break;
        case LeituraIncompleta::Nao:
            motivo = "não pode ser lido (" + std::generic_category().message(lida.erro) + ")";
            break;
    }
    return "Configuração: arquivo " + CaminhoExibido(arquivo) + " " + motivo + "; " + consequencia;
}

Configuracao LeConfiguracao(const std::string& arquivo) { return LeConfiguracaoComAchados(arquivo).configuracao; }

RetencaoLog RetencaoDoLog(const Configuracao& pConfig) {
    return RetencaoLog{pConfig.tamanhoMaximoLog, static_cast<std::size_t>(pConfig.arquivosLogMantidos)};
}

std::string DriverOdbcPadrao(const std::string& banco) {
    return banco == "SQLSERVER" ? "FreeTDS" : "Oracle";
}

}  // namespace korvane
