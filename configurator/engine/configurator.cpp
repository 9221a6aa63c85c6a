/*
 * Drives the configurator's three actions, which are a connection test, a credential test and
 * save-and-configure, reporting to a UI object. CarregaCampos reads the settings file into lido_
 * and seeds sPvBanco_ and sPvConexao_; ValidaFormulario carries these two from one validation to
 * the next, and the save step writes them into the file. Every action goes through Executa, which
 * runs one at a time with the buttons disabled. Save-and-configure validates the form, tests the
 * database and the administrator credentials, writes the file, then hands over to ConfiguraServico
 * while the progress bar advances.
 */
#include "configurator.h"

#include "credential_check.h"
#include "field_validation.h"

namespace korvane::configurador {

namespace {

constexpr char kCredenciaisCorretas[] = "As credenciais de usuário especificadas estão corretas.";
constexpr char kCredenciaisIncorretas[] = "As credenciais de usuário especificadas estão incorretas.";

// Step texts before the set-up itself: the empty first one and the two tests.
constexpr int kTextosAntesDaConfiguracao = 3;

// Example: "" becomes "/", "a" becomes "a/", and "a/" is left as it is.
std::string ComBarra(std::string pasta) {
    if (pasta.empty() || pasta.back() != '/') pasta += '/';
    return pasta;
}

AmbienteConfigurador ComPastaComBarra(AmbienteConfigurador ambiente) {
    ambiente.pasta = ComBarra(ambiente.pasta);
    return ambiente;
}

}  // namespace

// log_ and dmBD_ read ambiente_, so ambiente_ must be declared before them. A missing clock or
// factory falls back to the platform's default.
Configurador::Configurador(AmbienteConfigurador ambiente)
    : ambiente_(ComPastaComBarra(std::move(ambiente))),
      log_(CaminhoLogConfigurador(ambiente_.pasta),
           ambiente_.relogio ? *ambiente_.relogio : platform::time::currentClock()),
      dmBD_(ambiente_.fabrica ? *ambiente_.fabrica : platform::db::odbcFactory()) {}

CamposFormulario Configurador::CarregaCampos(InterfaceConfigurador& ui, const std::string& enderecoMaquina) {
    const std::string arquivo = caminhoConfiguracao();
    try {
        lido_ = LeArquivoIni(arquivo);
    } catch (const std::exception& e) {
        lido_ = ConfiguracaoArquivo{};
        const std::string texto = "Falha ao ler o arquivo de configuração " + arquivo + ". " + e.what();
        try {
            log_.GravaLog(texto);
        } catch (const std::exception&) {
        }
        ui.MostraErro(texto);
    }
    sPvBanco_ = lido_.banco;
    sPvConexao_ = lido_.conexao;
    return CamposDoArquivo(lido_, ambiente_.pasta, enderecoMaquina);
}

bool Configurador::Executa(InterfaceConfigurador& ui,
                           bool (Configurador::*acao)(const CamposFormulario&, bool, InterfaceConfigurador&),
                           const CamposFormulario& campos, bool reiniciar) {
    // A second action while one runs returns false and shows nothing.
    if (emExecucao_) return false;
    emExecucao_ = true;
    ui.HabilitaBotoes(false);
    bool resultado = false;
    try {
        resultado = (this->*acao)(campos, reiniciar, ui);
    } catch (const std::exception& e) {
        // A log that cannot be written ends the action with its message.
        ui.MostraErro(e.what());
        resultado = false;
    }
    ui.HabilitaBotoes(true);
    emExecucao_ = false;
    return resultado;
}

bool Configurador::TestaConexao(const CamposFormulario& campos, InterfaceConfigurador& ui) {
    return Executa(ui, &Configurador::TestaConexaoInterno, campos, false);
}

bool Configurador::TestaCredenciais(const CamposFormulario& campos, InterfaceConfigurador& ui) {
    return Executa(ui, &Configurador::TestaCredenciaisInterno, campos, false);
}

bool Configurador::SalvarEConfigurar(const CamposFormulario& campos, bool reiniciar, InterfaceConfigurador& ui) {
    return Executa(ui, &Configurador::SalvarEConfigurarInterno, campos, reiniciar);
}

std::optional<ResultadoValidacao> Configurador::ValidaFormulario(const CamposFormulario& campos,
                                                                 InterfaceConfigurador& ui) {
    // The Oracle format is checked first; on failure callers stop without a list of messages.
    if (!FormatoOracleAceito(campos.tipoBanco, campos.database)) {
        ui.MostraErro(kMensagemFormatoOracle);
        return std::nullopt;
    }
    // Validation may rewrite banco and conexao; keeping them lets the next validation start from
    // them.
    ResultadoValidacao v = ValidaCampos(campos, sPvBanco_, sPvConexao_);
    sPvBanco_ = v.banco;
    sPvConexao_ = v.conexao;
    return v;
}

void Configurador::AtualizaProgresso(InterfaceConfigurador& ui, const std::string& texto) {
    // An empty text only advances the bar, keeping the last step's name for the failure text.
    if (!texto.empty()) emAndamento_ = texto;
    ui.AtualizaProgresso(texto, progresso_.Avanca());
}

bool Configurador::TestaConexaoInterno(const CamposFormulario& campos, bool, InterfaceConfigurador& ui) {
    const auto v = ValidaFormulario(campos, ui);
    if (!v) return false;
    if (!dmBD_.ConexaoBanco(v->dados, lido_.driverOdbc)) {
        ui.MostraErro("Erro conexão \r\n" + dmBD_.sPbMensagem);
        return false;
    }
    ui.MostraInformacao("Conexão Ok!");
    return true;
}

bool Configurador::TestaCredenciaisInterno(const CamposFormulario& campos, bool, InterfaceConfigurador& ui) {
    if (ValidaCredenciais(campos.usuarioIIS, campos.senhaIIS, campos.dominioIIS, ambiente_.servicoPam)) {
        ui.MostraInformacao(kCredenciaisCorretas);
        return true;
    }
    ui.MostraErro(kCredenciaisIncorretas);
    return false;
}

bool Configurador::SalvarEConfigurarInterno(const CamposFormulario& campos, bool reiniciar,
                                            InterfaceConfigurador& ui) {
    // Whatever ends the run early, the bar must not look like a run that merely paused.
    bool concluido = false;
    try {
        concluido = SalvarEConfigurarEtapas(campos, reiniciar, ui);
    } catch (const std::exception&) {
        ui.MostraFalhaProgresso("Falhou: " + emAndamento_);
        throw;
    }
    if (!concluido) ui.MostraFalhaProgresso("Falhou: " + emAndamento_);
    return concluido;
}

bool Configurador::SalvarEConfigurarEtapas(const CamposFormulario& campos, bool reiniciar,
                                           InterfaceConfigurador& ui) {
    ui.MostraPainelProgresso();
    // The step is 100 over one less than the number of step texts; for example 3 + 5 texts give
    // 100/7 ≈ 14.3 per step.
    progresso_.DefinePasso(100.0 / (kTextosAntesDaConfiguracao + TextosConfiguraServico() - 1));
    AtualizaProgresso(ui, "");
    // Set directly because the empty update above does not set it, so a failed validation reads
    // "Falhou: Verificando os campos".
    emAndamento_ = "Verificando os campos";

    const auto validacao = ValidaFormulario(campos, ui);
    if (!validacao) return false;
    const ResultadoValidacao& v = *validacao;
    // Any message from the validation stops the run and lists them all.
    if (!v.mensagens.empty()) {
        ui.MostraErro(ListaMensagens(v.mensagens));
        return false;
    }

    AtualizaProgresso(ui, "Testando conexão com Banco de Dados");
    if (!dmBD_.ConexaoBanco(v.dados, lido_.driverOdbc)) {
        ui.MostraErro("As credenciais do banco de dados estão incorretas.\r\n" + dmBD_.sPbMensagem);
        return false;
    }
    AtualizaProgresso(ui, "Testando credenciais de usuário administrador");
    if (!ValidaCredenciais(campos.usuarioIIS, campos.senhaIIS, campos.dominioIIS, ambiente_.servicoPam)) {
        ui.MostraErro(kCredenciaisIncorretas);
        return false;
    }

    // Starting from lido_ writes back unchanged the settings the form does not edit, such as
    // driverOdbc.
    ConfiguracaoArquivo gravar = lido_;
    gravar.empresa = v.empresa;
    gravar.revenda = v.revenda;
    gravar.logAtivo = v.logAtivo;
    gravar.porta = v.porta;
    gravar.dirInstal = ambiente_.pasta;
    gravar.ipMaq = v.dados.urlVeltraDMS;
    gravar.banco = v.banco;
    // Only SQL Server keeps a host; other database types write it empty.
    gravar.host = v.dados.tipoBD == kBancoSqlServer ? v.dados.host : std::string();
    gravar.conexao = v.conexao;
    gravar.usuario = v.dados.usuario;
    gravar.senha = v.dados.senha;
    gravar.dominioIIS = v.dados.dominioIIS;
    gravar.usuarioIIS = v.dados.usuarioIIS;
    gravar.senhaIIS = v.dados.senhaIIS;
    const std::string arquivo = caminhoConfiguracao();
    emAndamento_ = "Gravando o arquivo de configuração";
    try {
        GravaArquivoIni(arquivo, gravar, ContaDoAdministrador(v.dados.usuarioIIS, v.dados.dominioIIS));
    } catch (const std::exception& e) {
        const std::string texto = "Falha ao gravar o arquivo de configuração " + arquivo + ". " + e.what();
        log_.GravaLog(texto);
        ui.MostraErro(texto);
        return false;
    }
    // lido_ changes only after a successful write, so later actions see what is on disk.
    lido_ = gravar;

    ExecutorComandos executor(ambiente_.pasta, log_);
    try {
        // The callback lets each service step advance the bar and rename the running step. An
        // ErroConfiguracao ends the run with false; other exceptions rise through the rethrow in
        // SalvarEConfigurarInterno.
        ConfiguraServico(v.dados, reiniciar, ambiente_.sistema, executor, ui, log_,
                         [&](const std::string& texto) { AtualizaProgresso(ui, texto); });
    } catch (const ErroConfiguracao& e) {
        log_.GravaLog(e.what());
        ui.MostraErro(e.what());
        return false;
    }

    ui.OcultaPainelProgresso();
    ui.MostraConclusao("Configuração concluída!");
    return true;
}

}  // namespace korvane::configurador
