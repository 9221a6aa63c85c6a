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
