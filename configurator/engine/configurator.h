#pragma once
// The configurator's actions apart from the widgets: reading the settings into the form,
// the database and credential tests, and "Salvar e Configurar" (check, test, save, set up).
#include <memory>
#include <optional>
#include <string>

#include "configurator_log.h"
#include "credential_check.h"
#include "database_check.h"
#include "field_validation.h"
#include "form_fields.h"
#include "host_setup.h"
#include "progress.h"
#include "settings_file.h"

namespace korvane::configurador {

// What the form shows and asks; the engine never touches a widget.
class InterfaceConfigurador : public PassosConfiguracao {
public:
    virtual void MostraPainelProgresso() = 0;
    virtual void OcultaPainelProgresso() = 0;
    virtual void HabilitaBotoes(bool habilitados) = 0;
    virtual void MostraErro(const std::string& texto) = 0;
    virtual void MostraInformacao(const std::string& texto) = 0;
    // The closing message of a good run, in the platform's plain dialog.
    virtual void MostraConclusao(const std::string& texto) = 0;
    // A run that ended in a failure: the bar stays where it is and says so, with the text of
    // what failed, until the next run moves it.
    virtual void MostraFalhaProgresso(const std::string& texto) = 0;
};

struct AmbienteConfigurador {
    std::string pasta;  // the configurator's folder, ending in '/'
    Sistema sistema;
    std::string servicoPam = kServicoPam;
    platform::db::ConnectionFactory* fabrica = nullptr;  // null: the ODBC factory
    const platform::time::Clock* relogio = nullptr;      // null: the system clock
};

class Configurador {
public:
    explicit Configurador(AmbienteConfigurador ambiente);

    const std::string& pasta() const { return ambiente_.pasta; }
    const LogConfigurador& log() const { return log_; }
    const Progresso& progresso() const { return progresso_; }
    std::string caminhoConfiguracao() const { return CaminhoConfiguracao(ambiente_.pasta); }

    // The boxes from the settings file; a failure to read it is logged and shown, and the
    // boxes then show the defaults.
    CamposFormulario CarregaCampos(InterfaceConfigurador& ui, const std::string& enderecoMaquina);

    // "Testar Conexão".
    bool TestaConexao(const CamposFormulario& campos, InterfaceConfigurador& ui);
    // "Testar Configurações": the boxes as they stand.
    bool TestaCredenciais(const CamposFormulario& campos, InterfaceConfigurador& ui);
    // "Salvar e Configurar". True when the run reached "Configuração concluída!". The
    // buttons stay disabled while it runs; a second call meanwhile does nothing.
    bool SalvarEConfigurar(const CamposFormulario& campos, bool reiniciar, InterfaceConfigurador& ui);

private:
    bool Executa(InterfaceConfigurador& ui, bool (Configurador::*acao)(const CamposFormulario&, bool,
                                                                        InterfaceConfigurador&),
                 const CamposFormulario& campos, bool reiniciar);
    bool TestaConexaoInterno(const CamposFormulario& campos, bool, InterfaceConfigurador& ui);
    bool TestaCredenciaisInterno(const CamposFormulario& campos, bool, InterfaceConfigurador& ui);
    bool SalvarEConfigurarInterno(const CamposFormulario& campos, bool reiniciar, InterfaceConfigurador& ui);
    bool SalvarEConfigurarEtapas(const CamposFormulario& campos, bool reiniciar, InterfaceConfigurador& ui);
    void AtualizaProgresso(InterfaceConfigurador& ui, const std::string& texto);
    // The Oracle connect-text check (its dialog shown on refusal), then the boxes checked.
    std::optional<ResultadoValidacao> ValidaFormulario(const CamposFormulario& campos, InterfaceConfigurador& ui);

    AmbienteConfigurador ambiente_;
    LogConfigurador log_;
    TdmBD dmBD_;
    Progresso progresso_;
    ConfiguracaoArquivo lido_;  // keeps what the form has no box for (log path, ODBC driver)
    std::string sPvBanco_ = "ORACLE";
    std::string sPvConexao_;
    bool emExecucao_ = false;
    std::string emAndamento_;  // what the run is doing, named on the bar when it fails
};

}  // namespace korvane::configurador
