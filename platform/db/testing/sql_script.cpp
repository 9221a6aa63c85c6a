/*
 * Splits script text into statements line by line, reads script files from the source tree and
 * runs each statement on a connection. splitSqlScript keeps a pending statement and a flag for
 * being inside a routine body, which startsRoutine sets.
 */
#include "db/testing/sql_script.h"

#include <fstream>
#include <sstream>

#include "text/encoding.h"

namespace platform::db::testing {

namespace {

// Example: "create definer=u procedure p" passes, because after CREATE one word starting with
// DEFINER is skipped and PROCEDURE follows; "CREATE OR REPLACE" with nothing after it fails.
bool startsRoutine(std::string_view line) {
    std::istringstream words{text::upperAscii(line)};
    std::string word;
    if (!(words >> word) || word != "CREATE") return false;
    if (!(words >> word)) return false;
    if (word == "OR") {
        if (!(words >> word) || word != "REPLACE" || !(words >> word)) return false;
    }
    if (word.rfind("DEFINER", 0) == 0 && !(words >> word)) return false;
    return word == "FUNCTION" || word == "PROCEDURE" || word == "TRIGGER" || word == "PACKAGE";
}

std::string rtrim(std::string_view s) {
    std::size_t end = s.size();
    while (end > 0 && static_cast<unsigned char>(s[end - 1]) <= ' ') --end;
    return std::string(s.substr(0, end));
}

}  // namespace

std::vector<std::string> splitSqlScript(std::string_view script) {
    std::vector<std::string> statements;
    std::string current;
    bool inRoutine = false;
    std::size_t pos = 0;
    // The loop runs one step past the last newline, so a final line without '\n' is still read;
    // when the script ends in '\n', that extra step reads an empty line.
    while (pos <= script.size()) {
        std::size_t eol = script.find('\n', pos);
        if (eol == std::string_view::npos) eol = script.size();
        const std::string line = rtrim(script.substr(pos, eol - pos));
        pos = eol + 1;
        const std::string trimmed = text::trim(line);
        if (inRoutine) {
            if (trimmed == "/") {
                statements.push_back(rtrim(current));
                current.clear();
                inRoutine = false;
            } else {
                current += line + '\n';
            }
            continue;
        }
        if (current.empty()) {
            // Blank lines and whole-line '--' comments are dropped only between statements; inside
            // a statement they stay in its text.
            if (trimmed.empty() || trimmed.rfind("--", 0) == 0) continue;
            if (startsRoutine(trimmed)) {
                inRoutine = true;
                current = line + '\n';
                continue;
            }
        }
        current += line;
        // ';' counts only as the last byte of the trimmed line, so 'a;b' inside a value does not
        // end a statement.
        if (!line.empty() && line.back() == ';') {
            current.pop_back();
            statements.push_back(rtrim(current));
            current.clear();
        } else {
            current += '\n';
        }
    }
    if (inRoutine) throw DbError("SQL script: routine body without its closing '/' line");
    // A last statement with no ';' is still returned unless it is blank.
    if (!text::trim(current).empty()) statements.push_back(rtrim(current));
    return statements;
}

std::string readSqlFile(const std::string& path) {
    std::string full = path;
    if (!path.empty() && path.front() != '/') full = std::string(KORVANE_SOURCE_DIR) + "/" + path;
    std::ifstream in(full, std::ios::binary);
    if (!in) throw DbError("cannot read " + full);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void runSqlFile(Connection& connection, const std::string& path) {
    for (const std::string& statement : splitSqlScript(readSqlFile(path))) {
        try {
            connection.execute(statement);
        } catch (const DbError& error) {
            // The rethrown error keeps the driver's SQL state and quotes only the first 200
            // characters of the statement.
            throw DbError(path + ": " + error.what() + "\nin: " + statement.substr(0, 200),
                          error.sqlState());
        }
    }
}

}  // namespace platform::db::testing
