/*
 * Drives ConfirmaCommit through each way a commit can end: committed, refused on a live session,
 * or lost before or after it landed, with new sessions that open or fail in turn. Each case counts
 * the sessions asked for and the waits, and checks which error surfaces. A new session answers
 * "found" by holding one row for the check's query.
 */
#include "verified_commit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/failing_connection.h"
#include "db/recording_connection.h"

namespace korvane {
namespace {

using platform::db::Connection;
using platform::db::DbError;
using platform::db::FailingConnection;
using platform::db::LostCommit;
using platform::db::RecordingConnection;

// What a commit came to, as the writer sees it.
enum class Fim { Gravou, Falhou, Incerto };

// A session whose commit fails while it stays alive, as a deadlock does.
class CommitRecusado final : public Connection {
public:
    platform::db::ResultSet query(std::string_view sql) override { return interna_.query(sql); }
    std::int64_t execute(std::string_view sql) override { return interna_.execute(sql); }
    void begin() override { interna_.begin(); }
    // The case table expects no new session to be asked after this error, so it counts as a
    // failure on a live session.
    void commit() override { throw DbError("Deadlock found when trying to get lock", "40001", 1213); }
    void rollback() override { interna_.rollback(); }
    bool inTransaction() const override { return interna_.inTransaction(); }
    std::string kind() const override { return interna_.kind(); }

private:
    RecordingConnection interna_;
};

struct Caso {
    const char* nome;
    std::optional<LostCommit> perda;             // none: the commit fails with its session alive
    // Entries beyond those asked for are never used; the last case lists four to show only
    // kTentativasVerificacao are tried.
    std::vector<std::optional<bool>> respostas;  // per new session: found, not found, or none opened
    Fim fim;
    int sessoes;  // new sessions asked for
    const char* erro;
};

TEST(VerifiedCommit, ALostCommitIsAskedOfANewSessionBeforeItCountsAsFailed) {
    const char* const perdida = "Lost connection to server during query";
    const Caso casos[] = {
        {"committed", LostCommit::None, {}, Fim::Gravou, 0, ""},
        {"a failure on a live session is one", std::nullopt, {true}, Fim::Falhou, 0,
         "Deadlock found when trying to get lock"},
        {"lost after the commit, found", LostCommit::AfterCommit, {true}, Fim::Gravou, 1, ""},
        {"lost before the commit, not found", LostCommit::BeforeCommit, {false}, Fim::Falhou, 1, perdida},
        {"no session at first, then found", LostCommit::AfterCommit, {std::nullopt, true}, Fim::Gravou, 2, ""},
        {"no session at first, then not found", LostCommit::BeforeCommit, {std::nullopt, std::nullopt, false},
         Fim::Falhou, 3, perdida},
        {"no session answers", LostCommit::AfterCommit, {std::nullopt, std::nullopt, std::nullopt, true}, Fim::Incerto,
         kTentativasVerificacao, perdida},
    };
    for (const Caso& c : casos) {
        RecordingConnection interna;
        CommitRecusado recusado;
        std::unique_ptr<Connection> falha;
        if (c.perda) falha = std::make_unique<FailingConnection>(interna, 0, *c.perda);
        Connection& con = c.perda ? *falha : recusado;
        int sessoes = 0;
        int esperas = 0;
        const NovaConexao nova = [&]() -> std::unique_ptr<Connection> {
            // The count advances before the answer is read, so a session that fails to open still
            // counts as asked.
            const std::optional<bool> r = c.respostas.at(static_cast<std::size_t>(sessoes++));
            // Thrown from the factory, this is what ConfirmaCommit treats as a session that cannot
            // tell.
            if (!r) throw DbError("Can't connect to server", "08001", 2002);
            auto s = std::make_unique<RecordingConnection>();
            // One row makes the check's query non-empty, so gravou reports the write as found.
            if (*r) s->addResult(platform::db::ResultSet({{"CONTATO"}}, {{std::string("5121")}}));
            return s;
        };
        const auto gravou = [](Connection& s) { return !s.query("SELECT CONTATO FROM CAC_CONTATO").eof(); };
        // Stays Gravou only when ConfirmaCommit returns without throwing.
        Fim fim = Fim::Gravou;
        std::string erro;
        try {
            platform::db::Transaction t(con);
            con.execute("INSERT");
            ConfirmaCommit(t, nova, gravou, [&](std::chrono::milliseconds espera) {
                EXPECT_EQ(espera, kEsperaVerificacao);
                ++esperas;
            });
        } catch (const GravacaoIncerta& e) {
            fim = Fim::Incerto;
            erro = e.what();
        } catch (const DbError& e) {
            fim = Fim::Falhou;
            erro = e.what();
        }
        EXPECT_EQ(fim, c.fim) << c.nome << ": " << erro;
        EXPECT_EQ(sessoes, c.sessoes) << c.nome;
        // One wait between each pair of sessions, none before the first.
        EXPECT_EQ(esperas, std::max(0, c.sessoes - 1)) << c.nome;
        // The commit's own error is the one told, never the check's.
        EXPECT_EQ(erro, c.erro) << c.nome;
    }
}

// With no way to open a session, a lost commit cannot be checked and ends as uncertain.
TEST(VerifiedCommit, WithoutAWayToAskTheOutcomeIsUnknown) {
    RecordingConnection interna;
    FailingConnection con(interna, 0, LostCommit::AfterCommit);
    platform::db::Transaction t(con);
    EXPECT_THROW(ConfirmaCommit(t, NovaConexao(), [](Connection&) { return true; }, [](std::chrono::milliseconds) {}),
                 GravacaoIncerta);
}

TEST(VerifiedCommit, TheUnknownOutcomeNamesWhatToLookFor) {
    EXPECT_EQ(TextoGravacaoIncerta("agendamento", "o contato 5121", "Lost connection to server during query"),
              "Resultado desconhecido ao gravar agendamento [Lost connection to server during query]: a conexão com o "
              "banco de dados caiu na confirmação; verifique se existe o contato 5121 antes de repetir o pedido. ");
}

}  // namespace
}  // namespace korvane
