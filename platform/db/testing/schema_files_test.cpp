#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>

#include "db/testing/sql_script.h"
#include "db/testing/test_database.h"
#include "text/encoding.h"

namespace platform::db::testing {
namespace {

// A table declared twice (CREATE TABLE IF NOT EXISTS in two files) or given columns by an
// ALTER TABLE in another file loads without a word: the first file loaded decides the types,
// and rows written for the other file's types fail or change.
TEST(DmsSchema, EveryTableIsDeclaredOnceWithAllItsColumns) {
    static const std::regex create(R"(^\s*CREATE\s+TABLE\s+(IF\s+NOT\s+EXISTS\s+)?(\w+))", std::regex::icase);
    static const std::regex alter(R"(^\s*ALTER\s+TABLE\s+(\w+))", std::regex::icase);
    std::map<std::string, std::string> declaredIn;
    for (const std::string& file : schemaFiles()) {
        for (const std::string& statement : splitSqlScript(readSqlFile(file))) {
            std::smatch m;
            if (std::regex_search(statement, m, create)) {
                const auto [first, isNew] = declaredIn.emplace(text::upperAscii(m[2].str()), file);
                EXPECT_TRUE(isNew) << first->first << " is declared in " << first->second << " and in " << file;
            } else if (std::regex_search(statement, m, alter)) {
                ADD_FAILURE() << file << " alters " << m[1] << ": its columns belong in its CREATE TABLE";
            }
        }
    }
    // The core tables every area reads are among them.
    for (const char* table : {"GER_REVENDA", "OFI_ATENDIMENTO", "OFI_SERVICO", "PEC_ITEM_ESTOQUE"})
        EXPECT_EQ(declaredIn.count(table), 1u) << table;
}

}  // namespace
}  // namespace platform::db::testing
