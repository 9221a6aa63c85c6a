#include "operation_form.h"

#include <gtest/gtest.h>

using namespace korvane;

TEST(OperationForm, BodyReachesOperationsAsSevenBitTextWithoutLosingNames) {
    Value p = LeParametros("{\"nome\":\"José Conceição\",\"cidade\":\"São Paulo – SP\",\"n\":12,\"ok\":true}");
    EXPECT_EQ(TextoDaChave(p, "nome"), "Jose Conceicao");
    EXPECT_EQ(TextoDaChave(p, "cidade"), "Sao Paulo ? SP");  // a dash is no letter
    EXPECT_EQ(TextoDaChave(p, "n"), "12");
    EXPECT_EQ(TextoDaChave(p, "ok"), "true");
}

TEST(OperationForm, KeysReadAsText) {
    Value p = LeParametros(
        "{\"i\":\"42\",\"x\":\"abc\",\"v\":\"\",\"t\":\"TRUE\",\"f\":\"yes\",\"b\":true,\"d\":2.50,\"N\":null,"
        "\"max\":2147483647,\"min\":-2147483648,\"big\":4294967296,\"over\":2147483648,\"under\":-2147483649}");
    struct Case { const char* key; long long integer; bool flag; };
    const Case cases[] = {
        {"i", 42, false}, {"x", 7, false}, {"v", 7, false}, {"t", 7, true},
        {"f", 7, false},  {"b", 7, true},  {"absent", 7, false},
        // 32-bit whole numbers; beyond that range the default
        {"max", 2147483647, false}, {"min", -2147483648LL, false},
        {"big", 7, false}, {"over", 7, false}, {"under", 7, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(InteiroDaChave(p, c.key, 7), c.integer) << c.key;
        EXPECT_EQ(FlagDaChave(p, c.key), c.flag) << c.key;
    }
    EXPECT_EQ(TextoDaChave(p, "d"), "2.50");
    EXPECT_EQ(TextoDaChave(p, "absent", "padrao"), "padrao");
    EXPECT_TRUE(TemChave(p, "N"));
    EXPECT_FALSE(TemChave(p, "n"));  // names are case-sensitive
}

// A whole number reads alike however JSON writes it (as a schema's "integer" takes it); a text
// only as digits, and anything else as the default (0 for consultorId: no consultant given).
TEST(OperationForm, WholeNumbersReadAlikeInEveryJsonForm) {
    const struct {
        const char* valor;  // JSON text of the member
        long long lido;
    } casos[] = {
        {"10", 10},          {"\"10\"", 10},       {"10.0", 10},       {"1e1", 10},
        {"1E1", 10},         {"1.0e1", 10},        {"100e-1", 10},     {"-1", -1},
        {"\"-1\"", -1},      {"-1.0", -1},         {"0.0", 0},         {"-0.0", 0},
        {"2147483647.0", 2147483647}, {"-2147483648.0", -2147483648LL},
        // not whole, or no whole number as a text: the default
        {"10.5", 7},         {"-0.5", 7},          {"1e-7", 7},        {"\"10.0\"", 7},
        {"\"1e1\"", 7},      {"\"10.5\"", 7},      {"\"\"", 7},        {"null", 7},
        // past 32 bits, in any form: the default
        {"2147483648.0", 7}, {"-2147483649.0", 7}, {"1e10", 7},        {"1e300", 7},
        {"123456789012345678901234567890", 7},
    };
    for (const auto& c : casos) {
        const Value p = LeParametros(std::string("{\"consultorId\":") + c.valor + "}");
        EXPECT_EQ(InteiroDaChave(p, "consultorId", 7), c.lido) << c.valor;
    }
}

TEST(OperationForm, NonObjectBodiesFailBeforeTheOperation) {
    for (const char* body : {"", "[1,2]", "\"texto\"", "{\"a\":", "nao e json"})
        EXPECT_THROW(LeParametros(body), std::exception) << body;
}

// A body whose tree would cost far more than its text is refused while it is parsed: the
// largest real request (100 elements of a list, each a small object) stays well within.
TEST(OperationForm, BodiesWithMoreValuesThanAnyRequestAreRefused) {
    std::string lista = "{\"solicitacoes\":[";
    for (int i = 0; i < 100; ++i) {
        if (i > 0) lista += ',';
        lista += R"({"tipo":"revisao","codigo":"1","descricao":"Revisao","kit":"7","servicoId":"12","tipoServico":"A",)"
                 R"("tipoServicoOs":"B","mecanicoId":"3","condicao":"c","frequencia":"f","fator":"x","servicoQtd":"1"})";
    }
    EXPECT_EQ(LeParametros(lista + "]}").find("solicitacoes")->size(), 100u);

    std::string zeros = "{\"a\":[0";
    for (std::size_t i = 0; i < kMaxValoresRequisicao; ++i) zeros += ",0";
    try {
        LeParametros(zeros + "]}");
        ADD_FAILURE() << "accepted " << kMaxValoresRequisicao + 2 << " values";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), "JSON text with more than 50000 values");
    }
}

TEST(OperationForm, FailureReplyAndSerialisation) {
    Value r = Value::object();
    r.add("clientes", Value::array());
    AdicionaErro(r, std::runtime_error("ORA-01017: invalid username/password"));
    EXPECT_EQ(Serializa(r),
              "{\"clientes\":[],\"resposta\":\"erro\",\"exception\":\"ORA-01017: invalid username\\/password\"}");
    // An address in the error loses its credentials and query.
    Value comEndereco = Value::object();
    AdicionaErro(comEndereco, std::runtime_error("falha em https://u:Segredo1@dms/Cobrix?k=K3Y."));
    EXPECT_EQ(Serializa(comEndereco),
              "{\"resposta\":\"erro\",\"exception\":\"falha em https:\\/\\/***@dms\\/Cobrix?***\"}");
}

// The limit holds for the reply as written: a text of control characters well within it in
// bytes is six times its size once escaped.
TEST(OperationForm, ReplyWithOutsideTextIsHeldToTheLimitAsWritten) {
    struct Caso {
        std::string texto;
        std::size_t limite;
        bool cabe;
    };
    // {"revisoes":[""]} is 17 bytes around the text.
    const Caso casos[] = {
        {std::string(100, 'a'), 117, true},
        {std::string(100, 'a'), 116, false},
        {std::string(100, '\x01'), 617, true},
        {std::string(100, '\x01'), 616, false},
        {std::string(100, '\x01'), 117, false},
        {"a\xC3\xA9", 24, true},
        {"a\xC3\xA9", 23, false},
    };
    for (const Caso& c : casos) {
        Value r = Value::object();
        r.add("revisoes", Value::array()).push(Value::string(c.texto));
        if (c.cabe) {
            EXPECT_EQ(SerializaNoLimite(r, c.limite), Serializa(r)) << c.limite;
            continue;
        }
        try {
            SerializaNoLimite(r, c.limite);
            ADD_FAILURE() << "written past " << c.limite;
        } catch (const std::length_error& e) {
            EXPECT_EQ(std::string(e.what()), "Resposta de " + std::to_string(Serializa(r).size()) + " bytes maior que " +
                                                 std::to_string(c.limite) + " bytes (Config/TamanhoMaximoResposta).");
        }
    }
}

TEST(OperationForm, KeysOfTextOrNumberRefuseArraysAndObjects) {
    Value p = LeParametros(R"({"a":[1,2],"o":{"x":1},"t":"texto","n":5})");
    for (const char* key : {"a", "o"}) {
        EXPECT_THROW(TextoDaChave(p, key), std::invalid_argument) << key;
        EXPECT_THROW(InteiroDaChave(p, key), std::invalid_argument) << key;
        EXPECT_THROW(FlagDaChave(p, key), std::invalid_argument) << key;
    }
    EXPECT_EQ(TextoDaChave(p, "t"), "texto");
    EXPECT_EQ(InteiroDaChave(p, "n"), 5);
    EXPECT_TRUE(TemChave(p, "a"));
}

TEST(OperationForm, BodiesHoldingNulAreRefused) {
    const std::string corpos[] = {
        std::string("{\"a\":\"x\0y\"}", 11),
        R"({"a":"x\u0000y"})",
        R"({"a":["ok",{"b":"\u0000"}]})",
        R"({"a\u0000":1})",
    };
    for (const std::string& corpo : corpos) EXPECT_THROW(LeParametros(corpo), std::invalid_argument) << corpo;
    // An escaped backslash before u0000 is text, not the character.
    EXPECT_EQ(TextoDaChave(LeParametros(R"({"a":"\\u0000"})"), "a"), "\\u0000");
}
