#pragma once
// A data module on a fresh test database, for the tests of the customer and vehicle
// operations; and a factory whose first connection fails its n-th statement.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data_module.h"
#include "db/db_error.h"
#include "db/failing_connection.h"
#include "db/testing/test_database.h"
#include "test_support.h"
#include "time/clock.h"

namespace korvane::testkit {

inline std::string IniDoBanco(const platform::db::testing::TestDatabase& db, const std::string& extra = {},
                              const std::string& banco = "ORACLE") {
    return "[Config]\nEmpresa=1\nRevenda=1\nLinkPag=http://localhost/VeltraDMS\n" + extra +
           "[Database]\nBanco=" + banco + "\nConexao=" + db.connectionString() + "\n";
}

// Connections to the test server of the kind the settings name, keeping every statement
// given to them. The server reads a backslash inside a literal as itself, as SQL Server
// does, so the statements of that kind that use nothing else of its dialect run there;
// SQL Server's session set-up (SET LANGUAGE) is kept but not run. A session statement, when
// given, runs first on each connection (not kept).
class ServidorDeTeste final : public platform::db::ConnectionFactory {
public:
    explicit ServidorDeTeste(std::string sessao = {}) : sessao_(std::move(sessao)) {}
    std::unique_ptr<platform::db::Connection> open(const platform::db::ConnectionSettings& s) override {
        auto inner = platform::db::odbcFactory().open(s);
        if (!sessao_.empty()) inner->execute(sessao_);
        return std::make_unique<Gravadora>(std::move(inner), instrucoes);
    }
    std::vector<std::string> instrucoes;

private:
    class Gravadora final : public platform::db::Connection {
    public:
        Gravadora(std::unique_ptr<platform::db::Connection> inner, std::vector<std::string>& instrucoes)
            : inner_(std::move(inner)), instrucoes_(instrucoes) {}
        platform::db::ResultSet query(std::string_view sql) override {
            instrucoes_.emplace_back(sql);
            return inner_->query(sql);
        }
        std::int64_t execute(std::string_view sql) override {
            instrucoes_.emplace_back(sql);
            if (inner_->kind() == "SQLSERVER" && sql.starts_with("SET LANGUAGE ")) return 0;
            return inner_->execute(sql);
        }
        void begin() override { inner_->begin(); }
        void commit() override { inner_->commit(); }
        void rollback() override { inner_->rollback(); }
        bool inTransaction() const override { return inner_->inTransaction(); }
        std::string kind() const override { return inner_->kind(); }

    private:
        std::unique_ptr<platform::db::Connection> inner_;
        std::vector<std::string>& instrucoes_;
    };
    std::string sessao_;
};

// The module's main connection (the first one opened) fails its n-th statement, or loses its
// session at its first commit; the numerator session and everything after pass through.
// With pAbertas, connections past that many are refused as by a server out of reach.
class FailingFactory final : public platform::db::ConnectionFactory {
public:
    explicit FailingFactory(int failAt, platform::db::LostCommit perda = platform::db::LostCommit::None,
                            int pAbertas = -1)
        : failAt_(failAt), perda_(perda), abertas_(pAbertas) {}
    std::unique_ptr<platform::db::Connection> open(const platform::db::ConnectionSettings& s) override {
        if (abertas_ >= 0 && opened_ >= abertas_)
            throw platform::db::DbError("Can't connect to server (simulated)", "08001", 2002);
        auto inner = platform::db::odbcFactory().open(s);
        if (opened_++ > 0) return inner;
        return std::make_unique<Owning>(std::move(inner), failAt_, perda_);
    }
    int opened() const { return opened_; }

private:
    class Owning final : public platform::db::Connection {
    public:
        Owning(std::unique_ptr<platform::db::Connection> inner, int failAt, platform::db::LostCommit perda)
            : inner_(std::move(inner)), failing_(*inner_, failAt, perda) {}
        platform::db::ResultSet query(std::string_view sql) override { return failing_.query(sql); }
        std::int64_t execute(std::string_view sql) override { return failing_.execute(sql); }
        void begin() override { failing_.begin(); }
        void commit() override { failing_.commit(); }
        void rollback() override { failing_.rollback(); }
        bool inTransaction() const override { return failing_.inTransaction(); }
        std::string kind() const override { return failing_.kind(); }

    private:
        std::unique_ptr<platform::db::Connection> inner_;
        platform::db::FailingConnection failing_;
    };
    int failAt_;
    platform::db::LostCommit perda_;
    int abertas_;
    int opened_ = 0;
};

// A module initialised against the database, with its connections closed at the end.
class ModuloNoBanco {
public:
    explicit ModuloNoBanco(const platform::db::testing::TestDatabase& db, const std::string& extra = {},
                           const std::string& banco = "ORACLE")
        : config_(IniDoBanco(db, extra, banco)) {
        dm.InicializaBanco(config_.dir());
    }
    ~ModuloNoBanco() { dm.EncerraConexoes(); }
    TdmVeltraKorvane dm;

private:
    ConfigFolder config_;
};

// A suite on its own test database with the fixtures Suite::Fixtures() names, a module per
// test and the clock at 2025-06-15 10:00.
template <class Suite>
class SuiteNoBanco : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (platform::db::testing::TestDatabase::available())
            db_ = platform::db::testing::TestDatabase::create(Suite::kNome, Suite::Fixtures());
    }
    static void TearDownTestSuite() { db_.reset(); }
    void SetUp() override {
        if (!platform::db::testing::TestDatabase::available())
            GTEST_SKIP() << platform::db::testing::TestDatabase::unavailableReason();
        modulo_ = std::make_unique<ModuloNoBanco>(*db_);
        platform::time::setCurrentClock(&relogio_);
    }
    void TearDown() override { platform::time::setCurrentClock(nullptr); }
    TdmVeltraKorvane& dm() { return modulo_->dm; }

    static inline std::unique_ptr<platform::db::testing::TestDatabase> db_;
    std::unique_ptr<ModuloNoBanco> modulo_;
    platform::time::FixedClock relogio_{platform::time::DateTime::encodeDateTime(2025, 6, 15, 10, 0, 0)};
};

}  // namespace korvane::testkit
