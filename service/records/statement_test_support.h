#pragma once
// A data module on a recording connection of the dialect given as the test parameter
// ("ORACLE" or "SQLSERVER"), for checking statement texts without a server. "Today" is
// 2025-06-15.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "data_module.h"
#include "test_support.h"
#include "time/clock.h"

namespace korvane::testkit {

// One row of text columns C0, C1... holding the values, for a recording connection's answer.
inline platform::db::ResultSet Linha(std::vector<std::string> valores) {
    std::vector<platform::db::Column> colunas;
    platform::db::Row linha;
    for (std::size_t i = 0; i < valores.size(); ++i) {
        colunas.push_back(platform::db::Column{std::string("C").append(std::to_string(i)), platform::db::FieldType::String});
        linha.push_back(valores[i]);
    }
    return platform::db::ResultSet(std::move(colunas), {std::move(linha)});
}

class InstrucoesDoBanco : public ::testing::TestWithParam<const char*> {
protected:
    InstrucoesDoBanco()
        : factory_(GetParam()),
          scope_(factory_),
          config_(std::string("[Config]\nEmpresa=1\nRevenda=1\nLinkPag=http://x/VeltraDMS\n[Database]\nBanco=") +
                  GetParam() + "\nConexao=servidor:DMS\n") {
        platform::time::setCurrentClock(&relogio_);
        dm_.InicializaBanco(config_.dir());
        dm_.conVeltraKorvane();  // opened on first use; its session set-up is not under test
    }
    ~InstrucoesDoBanco() override { platform::time::setCurrentClock(nullptr); }
    bool SqlServer() const { return std::string(GetParam()) == "SQLSERVER"; }
    // Statements given after the module's start-up.
    std::vector<std::string> Depois(const std::function<void()>& acao) {
        factory_.shared().clear();
        acao();
        return factory_.statements();
    }

    testkit::RecordingFactory factory_;
    testkit::FactoryScope scope_;
    testkit::ConfigFolder config_;
    platform::time::FixedClock relogio_{platform::time::DateTime::encodeDate(2025, 6, 15)};
    TdmVeltraKorvane dm_;
};

}  // namespace korvane::testkit
