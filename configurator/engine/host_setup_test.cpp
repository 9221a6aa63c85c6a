#include "host_setup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "test_support.h"

namespace korvane::configurador {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using teste::InterfaceGravadora;
using teste::LeArquivo;
using teste::PastaTemporaria;
using teste::RaizTemporaria;

DadosConfiguracao Dados(const std::string& pasta) {
    DadosConfiguracao d;
    d.tipoBD = kBancoSqlServer;
    d.usuarioIIS = "korvaneadm";
    d.senhaIIS = "Adm#S3nha 100%";
    d.dirArquivoWeb = pasta;
    d.porta = "8090";
    return d;
}

class HostSetupTest : public ::testing::Test {
protected:
    HostSetupTest() : log_(CaminhoLogConfigurador(pasta_.comBarra())), executor_(pasta_.comBarra(), log_) {}
    std::vector<std::string> Executa(const RaizTemporaria& raiz, bool reiniciar, const DadosConfiguracao& dados) {
        std::vector<std::string> textos;
        ConfiguraServico(dados, reiniciar, raiz.sistema(), executor_, ui_, log_,
                         [&](const std::string& texto) { textos.push_back(texto); });
        return textos;
    }
    PastaTemporaria pasta_;
    LogConfigurador log_;
    ExecutorComandos executor_;
    InterfaceGravadora ui_;
};

TEST_F(HostSetupTest, TheUnitRunsTheServiceFromTheFolderOnThePortAsTheAdministrator) {
    DadosConfiguracao dados = Dados("/opt/vk/");
    dados.dominioIIS = "REDE";
    EXPECT_EQ(TextoUnidade(dados),
              "[Unit]\n"
              "Description=VeltraKorvane - servico de integracao do DMS\n"
              "After=network-online.target\n"
              "Wants=network-online.target\n"
              "\n"
              "[Service]\n"
              "Type=simple\n"
              "User=korvaneadm@REDE\n"
              "WorkingDirectory=/opt/vk/\n"
              "ExecStart=/opt/vk/veltrakorvane --config-dir /opt/vk/ --port 8090\n"
              "Restart=on-failure\n"
              "\n"
              "[Install]\n"
              "WantedBy=multi-user.target\n");
}

TEST_F(HostSetupTest, WithUfwAndTheRestartBoxEveryStepRunsItsCommandInOrder) {
    RaizTemporaria raiz;
    const auto textos = Executa(raiz, true, Dados(pasta_.comBarra()));
    EXPECT_THAT(textos, ElementsAre("Gravando a unidade systemd do VeltraKorvane.", "Recarregando as unidades do systemd.",
                                    "Habilitando o serviço VeltraKorvane na partida da máquina.",
                                    "Adicionando no firewall website - VeltraKorvane", "Parando o serviço VeltraKorvane",
                                    "Iniciando o serviço VeltraKorvane", ""));
    EXPECT_EQ(static_cast<int>(textos.size()), TextosConfiguraServico());
    EXPECT_THAT(raiz.chamadas(), ElementsAre("systemctl daemon-reload", "systemctl enable veltrakorvane.service",
                                             "ufw allow 8090/tcp comment VeltraKorvane",
                                             "systemctl stop veltrakorvane.service",
                                             "systemctl start veltrakorvane.service"));
    EXPECT_THAT(ui_.pausas, ElementsAre(1000, 1000, 1000, 1000, 1000, 2000));
    EXPECT_EQ(LeArquivo(raiz.caminho() / "etc/systemd/system/veltrakorvane.service"),
              TextoUnidade(Dados(pasta_.comBarra())));
    EXPECT_FALSE(std::filesystem::exists(pasta_.comBarra() + kArquivoComando));
}

TEST_F(HostSetupTest, WithoutUfwTheRuleGoesToNftablesAndWithoutTheRestartBoxNothingIsRestarted) {
    RaizTemporaria raiz(false);
    const auto textos = Executa(raiz, false, Dados(pasta_.comBarra()));
    EXPECT_THAT(textos, ElementsAre("Gravando a unidade systemd do VeltraKorvane.", "Recarregando as unidades do systemd.",
                                    "Habilitando o serviço VeltraKorvane na partida da máquina.",
                                    "Adicionando no firewall website - VeltraKorvane",
                                    "Ignorando - Parar o serviço VeltraKorvane",
                                    "Ignorando - Iniciar o serviço VeltraKorvane", ""));
    EXPECT_THAT(raiz.chamadas(),
                ElementsAre("systemctl daemon-reload", "systemctl enable veltrakorvane.service",
                            "nft insert rule inet filter input tcp dport 8090 accept comment VeltraKorvane"));
    EXPECT_THAT(ui_.pausas, ElementsAre(1000, 1000, 1000, 1000, 1000, 1000));
}

TEST_F(HostSetupTest, TheLogHoldsEachCommandWithItsRedirectionAndOutputButNeverThePassword) {
    RaizTemporaria raiz;
    raiz.FalhaCom("ufw", 1);
    Executa(raiz, true, Dados(pasta_.comBarra()));
    const std::string log = LeArquivo(log_.caminho());
    const std::string sistema = raiz.sistema().raiz;
    for (const std::string& linha :
         {sistema + "usr/bin/systemctl daemon-reload >>" + log_.caminho() + "\r\nsaida de systemctl daemon-reload\n",
          sistema + "usr/bin/systemctl enable veltrakorvane.service >>" + log_.caminho() + "\r\nsaida de systemctl enable\n",
          sistema + "usr/sbin/ufw allow 8090/tcp comment VeltraKorvane >>" + log_.caminho() + "\r\nsaida de ufw allow\n",
          std::string("Comando terminou com código 1: ") + sistema + "usr/sbin/ufw allow 8090/tcp comment VeltraKorvane",
          sistema + "usr/bin/systemctl start veltrakorvane.service >>" + log_.caminho() + "\r\nsaida de systemctl start\n"}) {
        EXPECT_NE(log.find(linha), std::string::npos) << linha << "\n---\n" << log;
    }
    EXPECT_EQ(log.find("Adm#S3nha"), std::string::npos);
    // A failing command does not stop the run.
    EXPECT_EQ(raiz.chamadas().back(), "systemctl start veltrakorvane.service");
}

TEST_F(HostSetupTest, AUnitThatCannotBeWrittenStopsTheRunBeforeAnyCommand) {
    RaizTemporaria raiz;
    std::filesystem::remove_all(raiz.caminho() / "etc");
    EXPECT_THROW(Executa(raiz, true, Dados(pasta_.comBarra())), ErroConfiguracao);
    EXPECT_TRUE(raiz.chamadas().empty());
}

}  // namespace
}  // namespace korvane::configurador
