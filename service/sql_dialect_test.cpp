/*
 * Pins the exact text ConverteSQLParaBanco produces for SQL Server, case by case, so any change to
 * a rewrite rule shows up as a failing expectation. Each TEST groups the cases of one rule and
 * feeds them through expectTranslations, which always passes the kind "SQLSERVER". KindWord alone
 * varies the kind word. OddInputEnds checks no particular text: it only requires that fragmentary
 * or random input returns a bounded result and gives the same result on a second call. The
 * expected strings keep every blank exactly, because statements rely on the rules as they stand.
 */
#include "sql_dialect.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace korvane {
namespace {

// One expectation: name tags the failure message, in is the Oracle-dialect statement, and out is
// the expected SQL Server text, compared byte for byte.
struct Case {
    const char* name;
    std::string in;
    std::string out;
};

// EXPECT_EQ keeps going after a mismatch, so one run reports every failing case, each labelled
// with its name.
void expectTranslations(const std::vector<Case>& cases) {
    for (const Case& c : cases) EXPECT_EQ(ConverteSQLParaBanco(c.in, "SQLSERVER"), c.out) << c.name;
}

// The kind must equal "SQLSERVER" once upper-cased, so mixed case translates, but a prefix, a
// suffix, a blank inside or an empty kind does not. The untranslated result even keeps the outer
// blanks, so trimming belongs to the SQL Server path only.
TEST(ConverteSQLParaBanco, KindWord) {
    // One statement touches two rules at once, concatenation and CURRENT_DATE, and its outer
    // blanks show whether trimming happened.
    const std::string sql = "  select A.NOME || ' - ' || A.CIDADE from T where D = CURRENT_DATE  ";
    for (const char* kind : {"ORACLE", "oracle", "", "SQL SERVER", "MSSQL", "SQLSERVER2"})
        EXPECT_EQ(ConverteSQLParaBanco(sql, kind), sql) << kind;
    // After the last cast the blank before "from" is gone. That is the concatenation rule's
    // output, and the expected text records it.
    const std::string translated =
        "select cast(A.NOME as varchar(1000))+cast(' - ' as varchar(1000))+cast(A.CIDADE as varchar(1000))from T where D "
        "= CURRENT_TIMESTAMP";
    for (const char* kind : {"SQLSERVER", "sqlserver", "SqlServer"})
        EXPECT_EQ(ConverteSQLParaBanco(sql, kind), translated) << kind;
}

// The blanks between COUNT, SUM, MAX, MIN or AVG and its "(" are removed, and a rewritten name is
// written in upper case.
TEST(ConverteSQLParaBanco, AggregateSpacing) {
    expectTranslations({
        {"count", "SELECT COUNT (X) FROM T", "SELECT COUNT(X) FROM T"},
        {"repeated blanks and commas", "SELECT SUM   (X), MAX (Y),MIN (Z),AVG (W) FROM T",
         "SELECT SUM(X), MAX(Y),MIN(Z),AVG(W) FROM T"},
        // The fixed replacement text is upper case; pass 3 then upper-cases every call.
        {"lower case", "select sum (x), count(*) from t", "select SUM(x), COUNT(*) from t"},
        // The rule sees words only as substrings: a column named sum loses its blank.
        {"plain substring", "select x sum from t", "select x SUMfrom t"},
        // Only the first occurrence of each aggregate is looked at: a non-call stops the search.
        {"first occurrence not a call", "select MAXIMO, max(x) from t", "select MAXIMO, max(x) from t"},
    });
}

// The text after " on " is wrapped in parentheses up to the next where, comma, join keyword or the
// end. For example, "on B.K = A.K, C" becomes "on (B.K = A.K) , C", which gains a blank before the
// comma. A condition that is already parenthesised only loses the blank before "(".
TEST(ConverteSQLParaBanco, JoinConditions) {
    expectTranslations({
        {"followed by where", "select * from A inner join B on B.K = A.K where A.X = 1",
         "select * from A inner join B on (B.K = A.K) where A.X = 1"},
        {"already parenthesised", "select * from A inner join B on (B.K = A.K) where A.X = 1",
         "select * from A inner join B on(B.K = A.K) where A.X = 1"},
        {"two joins", "select * from A left join B on B.K = A.K left join C on C.K = B.K where 1 = 1",
         "select * from A left join B on (B.K = A.K) left join C on (C.K = B.K) where 1 = 1"},
        {"ended by a comma", "select * from A inner join B on B.K = A.K, C where C.X = A.X",
         "select * from A inner join B on (B.K = A.K) , C where C.X = A.X"},
        {"condition runs to the end", "select * from A join B on B.K = A.K",
         "select * from A join B on (B.K = A.K)"},
        {"full and right end it", "select * from A join B on B.K = A.K full join C on C.K = B.K right join D on D.K = C.K",
         "select * from A join B on (B.K = A.K) full join C on (C.K = B.K) right join D on (D.K = C.K)"},
        {"line break before on", "select * from A inner join B\non B.K = A.K where A.X = 1",
         "select * from A inner join B on B.K = A.K where A.X = 1"},
        // Keywords are plain substrings: LEFT inside a column name ends the condition.
        {"keyword inside a word", "select * from A join B on B.LEFTOVER = A.K",
         "select * from A join B on (B.) LEFTOVER = A.K"},
    });
}

TEST(ConverteSQLParaBanco, AggregatesOverSubSelects) {
    expectTranslations({
        {"correlated max, grouped by the join column",
         "SELECT A.CLIENTE, MAX((SELECT MAX(B.DATA) FROM VENDAS B WHERE B.EMPRESA = 1 AND B.CLIENTE = A.CLIENTE)) "
         "ULTIMA FROM CLIENTES A WHERE A.EMPRESA = 1 GROUP BY A.CLIENTE",
         "SELECT A.CLIENTE, MAX((T1.VALOR)) ULTIMA FROM CLIENTES A  left outer join (select B.CLIENTE,  "
         "MAX(B.DATA) VALOR  FROM VENDAS B WHERE B.EMPRESA = 1 Group by B.CLIENTE) T1 on (T1.CLIENTE = "
         "A.CLIENTE)WHERE A.EMPRESA = 1 GROUP BY A.CLIENTE"},
        {"distinct, joined tables in the sub-select, two correlated conditions",
         "select a.nome, count((select distinct b.valor from pedidos b inner join itens i on i.pedido = b.pedido "
         "where b.tipo = 'x' and b.empresa = a.empresa and b.cliente = a.cliente)) qtd from clientes a inner join "
         "cidades c on (c.cidade = a.cidade) where a.ativo = 'S'",
         "select a.nome, COUNT((T1.VALOR)) qtd from clientes a  left outer join (select distinct b.cliente, "
         "b.empresa, b.valor VALOR  from pedidos b inner join itens i on (i.pedido = b.pedido) where b.tipo = 'x') "
         "T1 on (T1.empresa = a.empresa and T1.cliente = a.cliente)inner join cidades c on(c.cidade = a.cidade) "
         "where a.ativo = 'S'"},
        // The outer table has a join condition: the derived table follows it. A correlated
        // condition that is not the last one leaves its AND behind (statements put them last).
        {"outer table joined with ON",
         "SELECT C.NOME, SUM((SELECT SUM(V.VALOR) FROM VENDAS V WHERE V.EMPRESA = P.EMPRESA AND V.STATUS = 'F' "
         "AND V.CLIENTE = P.CLIENTE)) TOTAL FROM CLIENTES C INNER JOIN PESSOAS P ON (P.CLIENTE = C.CLIENTE) WHERE "
         "C.ATIVO = 'S' GROUP BY C.NOME",
         "SELECT C.NOME, SUM((T1.VALOR)) TOTAL FROM CLIENTES C INNER JOIN PESSOAS P ON(P.CLIENTE = C.CLIENTE) left "
         "outer join (select V.CLIENTE,  V.EMPRESA, SUM(V.VALOR) VALOR  FROM VENDAS V WHERE  AND V.STATUS = 'F' "
         "Group by V.EMPRESA, V.CLIENTE) T1 on (T1.EMPRESA = P.EMPRESA and T1.CLIENTE = P.CLIENTE) WHERE C.ATIVO = "
         "'S' GROUP BY C.NOME"},
        // More "(" than ")" before the SELECT and no FROM: still a sub-select. The outer
        // alias is followed by a comma.
        {"sub-select after a closed group",
         "SELECT MAX((A.X) + ((SELECT B.V FROM TB B WHERE B.K = A.K))) M FROM TA A, TC C WHERE C.K = A.K",
         "SELECT MAX((A.X) + ((T1.VALOR))) M FROM TA A left outer join (select B.K,  B.V VALOR  FROM TB B) T1 on "
         "(T1.K = A.K), TC C WHERE C.K = A.K"},
        // COUNT without a sub-select is marked while MIN is rewritten; the marker in the select
        // expression makes it an aggregate. An unqualified column gets the derived table's name.
        {"marker in the expression, alias before a line break",
         "SELECT MIN((SELECT COUNT(*) FROM TB B WHERE K = A.K)) N FROM TA A\r\nWHERE A.X = 1",
         "SELECT MIN((T1.VALOR)) N FROM TA A left outer join (select K,  COUNT(*) VALOR  FROM TB B Group by K) T1 "
         "on (T1.K = A.K)\r WHERE A.X = 1"},
        // AVG comes later in the order and wins the first round; MAX is rewritten next, as T2.
        {"later keyword first",
         "SELECT MAX((SELECT B.V FROM TB B WHERE B.K = A.K)) X, AVG((SELECT C.V FROM TC C WHERE C.K = A.K)) Y "
         "FROM TA A WHERE 1 = 1",
         "SELECT MAX((T2.VALOR)) X, AVG((T1.VALOR)) Y FROM TA A  left outer join (select B.K,  B.V VALOR  FROM TB "
         "B) T2 on (T2.K = A.K) left outer join (select C.K,  C.V VALOR  FROM TC C) T1 on (T1.K = A.K)WHERE 1 = 1"},
        {"no closing parenthesis", "SELECT MAX(((SELECT X", "SELECT MAX(((T1.VALOR"},
        {"aggregate without sub-select only changes case", "select max(a), avg (b), min(c) from t where x in (select y from u)",
         "select MAX(a), AVG(b), MIN(c) from t where x in (select y from u)"},
    });
}

// Each LF becomes a blank while CR stays, so CRLF turns into CR followed by a blank.
TEST(ConverteSQLParaBanco, LineFeeds) {
    expectTranslations({
        {"lf becomes blank, cr stays", "select a\r\nfrom t\nwhere x = 1", "select a\r from t where x = 1"},
    });
}

// Each "||" becomes "+", and an operand that is a plain column, literal or group is wrapped as
// cast(X as varchar(1000)). SUBSTR, CHAR and COALESCE operands, and a CAST operand followed by a
// comma, are not wrapped. Blanks next to the operator shift with the form of the operand, as the
// cases record.
TEST(ConverteSQLParaBanco, Concatenation) {
    expectTranslations({
        {"substrings", "select SUBSTR(cast(OFS.CHASSI as varchar(1000)),7,2) || SUBSTR(cast(OFS.CHASSI as "
                       "varchar(1000)),4,1) from T",
         "select SUBSTRING( cast(OFS.CHASSI as varchar(1000)),7,2)+SUBSTRING(cast(OFS.CHASSI as varchar(1000)),4,1) "
         "from T"},
        {"columns and a literal", "select A.NOME || ' - ' || A.CIDADE from T",
         "select cast(A.NOME as varchar(1000))+cast(' - ' as varchar(1000))+cast(A.CIDADE as varchar(1000))from T"},
        {"left operand after a parenthesis, quoted right operand", "select (A.NOME || ' ') from T",
         "select (cast(A.NOME as varchar(1000))+cast(' ' as varchar(1000))) from T"},
        {"literal with a doubled quote", "select A.X || 'D''AVILA' from T",
         "select cast(A.X as varchar(1000))+cast('D''AVILA' as varchar(1000)) from T"},
        {"right operand closed by a parenthesis", "select (A.X || B.Y) AS Z from T",
         "select (cast(A.X as varchar(1000))+cast(B.Y as varchar(1000))) AS Z from T"},
        {"blank after an opening parenthesis", "select ( A.X || B.Y) from T",
         "select (cast(A.X as varchar(1000))+cast(B.Y as varchar(1000))) from T"},
        {"right operand with its own cast", "select A.X || CAST(B.Y AS VARCHAR(10)), C from T",
         "select cast(A.X as varchar(1000))+CAST(B.Y AS VARCHAR(10)), C from T"},
        // No comma follows: its first word is cast like any other (the result casts twice).
        {"right operand with its own cast, last column", "select A.X || CAST(B.Y AS VARCHAR(10)) from T",
         "select cast(A.X as varchar(1000))+cast(CAST(B.Y as varchar(1000))AS VARCHAR(10)) from T"},
        {"cast later in the statement", "select A.X || B.Y D from T where cast(Z as date) = W",
         "select cast(A.X as varchar(1000))+cast(B.Y as varchar(1000))D from T where cast(Z as DATETIME) = W"},
        {"coalesce on the right", "select A.X || COALESCE(B.Y, '') AS Z from T",
         "select cast(A.X as varchar(1000))+cast (COALESCE(B.Y, '') as varchar(1000)) AS Z from T"},
        {"group on the right", "select A.X || (B.Y) from T",
         "select cast(A.X as varchar(1000))+cast ((B.Y) as varchar(1000)) from T"},
        {"coalesce with its own cast on the left", "select COALESCE(CAST(A.X AS VARCHAR(10)), '') || B.Y from T",
         "select COALESCE(CAST(A.X AS VARCHAR(10)), '')+cast(B.Y as varchar(1000))from T"},
        {"coalesce group as one piece",
         "select A.X || COALESCE(B.Y, 'z') AS K, C.Z || D from T",
         "select cast(A.X as varchar(1000))+COALESCE(B.Y, 'z') AS K, cast(C.Z as varchar(1000))+cast(D as "
         "varchar(1000))from T"},
        {"char function on the left", "select CHAR(10) || A.X from T",
         "select CHAR(10)+cast(A.X as varchar(1000))from T"},
        {"two literals", "select 'A' || 'B C' from T",
         "select cast('A' as varchar(1000))+cast('B C' as varchar(1000)) from T"},
        // The right operand of the first "||" is the first word before the second one.
        {"right operand word with a parenthesis", "select (A.X || B.Y) AS N || C.Z from T",
         "select (cast(A.X as varchar(1000))+ cast(B.Y as varchar(1000))) AS cast(N as varchar(1000))+cast(C.Z as "
         "varchar(1000))from T"},
        {"two concatenated columns", "select A.X || B.Y, C.Z || D.W from T",
         "select cast(A.X as varchar(1000))+ cast(B.Y as varchar(1000)), cast(C.Z as varchar(1000))+cast(D.W as "
         "varchar(1000))from T"},
        {"right operand followed by a comma", "select NVL(A.X || B.Y, 'z') from T",
         "select NVL(cast(A.X as varchar(1000))+cast(B.Y as varchar(1000)), 'z') from T"},
        // The whole operand is one parenthesised group: it is cast as one.
        {"group traced back to the start", "select A.X || ((B.Y + C.W)) || D.V from T",
         "select cast(A.X as varchar(1000))+(cast((B.Y + C.W)) as varchar(1000))+cast(D.V as varchar(1000))from T"},
        {"statement ending in bars", "select A.X ||", "select cast(A.X as varchar(1000))+cast( as varchar(1000))"},
    });
}

// These rules replace fixed names. NUMBER becomes NUMERIC. CURRENT_DATE becomes CURRENT_TIMESTAMP
// even inside a longer name. DATE becomes DATETIME. SUBSTR becomes SUBSTRING, with spacing that
// depends on what precedes it: after a blank, "substr(" gains a blank after the "(" and "substr ("
// gains a second blank, while after "(" or "+" the spacing is kept.
TEST(ConverteSQLParaBanco, FixedNames) {
    expectTranslations({
        {"number with precision", "SELECT CAST(X AS NUMBER(12, 2)) FROM T", "SELECT CAST(X AS NUMERIC(12, 2)) FROM T"},
        {"current date", "SELECT 1 FROM T WHERE D = CURRENT_DATE", "SELECT 1 FROM T WHERE D = CURRENT_TIMESTAMP"},
        {"current date inside a name", "select MY_CURRENT_DATE_COL from t", "select MY_CURRENT_TIMESTAMP_COL from t"},
        {"date and number", "select cast(x as date), cast(y as number), cast(z as number (5)), cast(w as date ) from t",
         "select cast(x as DATETIME), cast(y as NUMERIC), cast(z as NUMERIC (5)), cast(w as DATETIME ) from t"},
        {"date without overlap", "select x DATE DATE DATE from t", "select x DATETIME DATE DATETIME from t"},
        {"substr forms", "select substr(a,1,2), substr (b,1), (substr(c,1)), (substr (d,1)) from t",
         "select SUBSTRING( a,1,2), SUBSTRING  (b,1), (SUBSTRING(c,1)), (SUBSTRING (d,1)) from t"},
        {"substr after plus", "select a+substr(b,1,2), a+substr (b,1,2) from t",
         "select a+SUBSTRING(b,1,2), a+SUBSTRING (b,1,2) from t"},
    });
}

// Leading and trailing blanks, tabs, CRs and LFs are removed. Input that is empty, or that holds
// only blanks, gives an empty string.
TEST(ConverteSQLParaBanco, TrimsTheResult) {
    expectTranslations({
        {"blanks and controls", " \t select 1 from dual \r\n", "select 1 from dual"},
        {"empty", "", ""},
        {"only blanks", "   ", ""},
    });
}

// Accented UTF-8 bytes pass through untouched, both inside the literals and in the unchanged tail,
// and upper-casing leaves them alone.
TEST(ConverteSQLParaBanco, KeepsOtherBytes) {
    const std::string sql = "select 'Ação' || NOME from T where X = 'ÓLEO'";
    EXPECT_EQ(ConverteSQLParaBanco(sql, "SQLSERVER"),
              "select cast('Ação' as varchar(1000))+cast(NOME as varchar(1000))from T where X = 'ÓLEO'");
}

// Quoted texts come from requests and the database: they are data and leave unchanged, and
// nothing in them steers the rewriting of the statement around them.
TEST(ConverteSQLParaBanco, QuotedTextsAreLeftAlone) {
    // Each text between quotes is copied as it is, including bars, line feeds, names that would be
    // translated elsewhere, and the words the aggregate and join rules look for. A doubled quote
    // does not end a text, and an unclosed quote protects everything up to the end.
    expectTranslations({
        {"bars", "UPDATE FAT_CLIENTE SET NOME = 'A||B' WHERE CLIENTE = 1",
         "UPDATE FAT_CLIENTE SET NOME = 'A||B' WHERE CLIENTE = 1"},
        {"names translated elsewhere", "select X from T where E = ' DATE NUMBER( SUBSTR( CURRENT_DATE '",
         "select X from T where E = ' DATE NUMBER( SUBSTR( CURRENT_DATE '"},
        {"line feeds", "select X from T where E = 'rua 1\nfundos'", "select X from T where E = 'rua 1\nfundos'"},
        {"doubled quotes and the marker itself", "select X from T where E = 'D''AVILA' or F = 'KVTXT0Q'",
         "select X from T where E = 'D''AVILA' or F = 'KVTXT0Q'"},
        {"keywords of the aggregate rewriting",
         "select X from T where E = 'MAX((SELECT A.K FROM U A WHERE A.K = B.K))' and F = ' ON ('",
         "select X from T where E = 'MAX((SELECT A.K FROM U A WHERE A.K = B.K))' and F = ' ON ('"},
        {"an unclosed text", "select X from T where E = 'a || b", "select X from T where E = 'a || b"},
        {"beside translated names", "select A.NOME || 'a || b' from T where D = CURRENT_DATE",
         "select cast(A.NOME as varchar(1000))+cast('a || b' as varchar(1000)) from T where D = CURRENT_TIMESTAMP"},
    });
}

// Odd input must neither crash nor hang nor grow without bound; sanitizer builds check reads.
TEST(ConverteSQLParaBanco, OddInputEnds) {
    // Hand-picked fragments in which a rule finds the word that starts it but not the one that
    // ends it, plus deep nesting and embedded NUL bytes. The NULs survive because that string is
    // built with an explicit length of 11.
    std::vector<std::string> inputs = {
        "(", ")", "||", "|||||", " ON ", " ON (", "MAX(", "MAX((SELECT", "SELECT", "COALESCE(", "COALESCE( a || b",
        "x || COALESCE(", "x || (", "x || '", "' || '", "MAX((SELECT X FROM T A WHERE A.K = B.K",
        "SUM((SELECT SUM((SELECT SUM((SELECT 1 FROM T A WHERE A.K = B.K)) FROM U B WHERE B.K = C.K)) FROM V C))",
        std::string("a\0b || c\0d", 11), "MAX(((( SELECT MAX(((( SELECT MAX(((( SELECT", "SELECT DISTINCT",
        "MAX((SELECT DISTINCT FROM A WHERE ", "MAX((SELECT  FROM  WHERE AND AND AND = = = ))",
    };
    // A fixed seed makes the 2000 random inputs the same on every run, so a failure reproduces.
    std::mt19937 random(12345);
    const std::vector<std::string> pieces = {"MAX", "SUM", "COUNT", "SELECT", "FROM", "WHERE", " AND ", "(",
                                             ")", "||", " ON ", ",", "'", " ", "A.", "B.K", "=", "COALESCE",
                                             "GROUP BY", "DISTINCT", "\r", "\n", "LEFT JOIN ", "SUBSTR(", " A "};
    for (int i = 0; i < 2000; ++i) {
        std::string s;
        // Each input joins 0 to 39 random pieces, so the empty string can appear too.
        const int n = static_cast<int>(random() % 40);
        for (int j = 0; j < n; ++j) s += pieces[random() % pieces.size()];
        inputs.push_back(s);
    }
    for (const std::string& in : inputs) {
        const std::string out = ConverteSQLParaBanco(in, "SQLSERVER");
        // The bound catches runaway growth while still allowing heavy rewriting. A 100-byte input
        // may yield up to 256 * 100 + 65536 = 91136 bytes.
        EXPECT_LE(out.size(), 256 * in.size() + 65536) << in;
        // A second call must return the same text, so nothing left over from an earlier call may
        // change the result.
        EXPECT_EQ(ConverteSQLParaBanco(in, "SQLSERVER"), out) << in;
    }
}

}  // namespace
}  // namespace korvane
