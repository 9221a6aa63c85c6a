/*
 * Tests IniFile against real files in a fresh temporary folder per test: reading with the profile
 * rules, the findings and entries reported for what is or is not read, why a file gave nothing,
 * and how saving rewrites, narrows permissions, sets the owner and fails. Each test builds its
 * files with file(), constructs IniFile on the path, and checks the read values or the bytes saved
 * with contents(). Tests that depend on the effective user skip or switch their checks for root,
 * which reads and writes regardless of modes.
 */
#include "ini/ini_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace platform::ini {
namespace {

namespace fs = std::filesystem;

class IniFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name make the folder unique per test and per run, so parallel
        // runs and separate tests never share files.
        dir_ = fs::temp_directory_path() / ("korvane_ini_" + std::to_string(getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears whatever an earlier, interrupted run left under the same name.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ec;
        // Write permission is restored first because one test removes it from the folder, and
        // remove_all could not delete inside it otherwise; the error_code overloads keep TearDown
        // from throwing.
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir_, ec);
    }
    std::string file(const std::string& name, const std::string& content) const {
        const std::string path = (dir_ / name).string();
        // Binary mode keeps the content byte for byte, so CR-LF and the byte-order mark reach the
        // file unchanged.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    static std::string contents(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path dir_;
};

constexpr const char* kSettings =
    "; settings of the service\n"
    "[Conexao]\n"
    "Banco = ORACLE\n"
    "  Servidor=  db01:1521/XE  \n"
    "Usuario=\"veltra\"\n"
    "Senha='s3cr=t'\n"
    "Vazio=\n"
    "Aspas=\"a'\n"
    "SoUma=\"\n"
    "SemIgual\n"
    ";Comentado=1\n"
    "banco=SQLSERVER\n"
    "\n"
    "[Geral]\n"
    "Porta=8080\n"
    "Hex=0x1F\n"
    "Debug=1\n"
    "Falso=0\n"
    "Texto=abc\n"
    "\n"
    "[conexao]\n"
    "Extra=ignored\n";

TEST_F(IniFileTest, ReadsValuesWithTheProfileRules) {
    const IniFile ini(file("a.ini", kSettings));
    // Each case uses the fallback "<default>" so an absent key is told apart from an empty value
    // such as Vazio.
    const struct { const char* section; const char* key; const char* value; } cases[] = {
        {"Conexao", "Banco", "ORACLE"},               // first occurrence wins over "banco"
        {"CONEXAO", "banco", "ORACLE"},               // names without regard to case
        {"Conexao", "Servidor", "db01:1521/XE"},     // trimmed on both sides
        {"Conexao", "Usuario", "veltra"},            // double quotes removed
        {"Conexao", "Senha", "s3cr=t"},              // single quotes removed, '=' kept
        {"Conexao", "Vazio", ""},
        {"Conexao", "Aspas", "\"a'"},                // quotes that do not match stay
        {"Conexao", "SoUma", "\""},
        {"Conexao", "SemIgual", "<default>"},        // no '=': no value
        {"Conexao", ";Comentado", "<default>"},
        {"Conexao", "Comentado", "<default>"},
        {"Conexao", "Extra", "<default>"},           // a repeated section is not read
        {"Geral", "Porta", "8080"},
        {"Nada", "Porta", "<default>"},
        {"Geral", "Nada", "<default>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ini.readString(c.section, c.key, "<default>"), c.value) << c.section << "/" << c.key;
    }
}

TEST_F(IniFileTest, ReadsNumbersAndFlags) {
    const IniFile ini(file("a.ini", kSettings));
    EXPECT_EQ(ini.readInteger("Geral", "Porta", 1), 8080);
    // 0x1F is read as hex: 1*16 + 15 = 31.
    EXPECT_EQ(ini.readInteger("Geral", "Hex", 1), 31);
    EXPECT_EQ(ini.readInteger("Geral", "Texto", 7), 7);
    EXPECT_EQ(ini.readInteger("Geral", "Nada", -2), -2);
    // An empty value is no number, so the fallback is returned rather than 0.
    EXPECT_EQ(ini.readInteger("Conexao", "Vazio", 5), 5);
    EXPECT_TRUE(ini.readBool("Geral", "Debug", false));
    EXPECT_FALSE(ini.readBool("Geral", "Falso", true));
    // 8080 is non-zero, so it reads as true.
    EXPECT_TRUE(ini.readBool("Geral", "Porta", false));
    // "abc" is no number, so both fallbacks come back unchanged: true here, false on the next
    // line.
    EXPECT_TRUE(ini.readBool("Geral", "Texto", true));
    EXPECT_FALSE(ini.readBool("Geral", "Texto", false));
    EXPECT_TRUE(ini.readBool("Geral", "Nada", true));
}

// What is passed over unread is told with its line, and the one that is read instead.
TEST_F(IniFileTest, FindingsNameEveryLineThatIsNotRead) {
    using K = Finding::Kind;
    struct Expected { K kind; std::size_t line; std::size_t readLine; const char* section; const char* key; };
    // Findings come in file order: the line without '=', then the repeated key, then the repeated
    // section.
    const Expected expected[] = {
        {K::LineNotRead, 10, 0, "", ""},                   // SemIgual
        {K::RepeatedKey, 12, 3, "Conexao", "banco"},       // Banco on line 3 is read
        {K::RepeatedSection, 21, 2, "conexao", ""},        // [Conexao] on line 2 is read
    };
    const IniFile ini(file("a.ini", kSettings));
    const std::vector<Finding> found = ini.findings();
    ASSERT_EQ(found.size(), std::size(expected));
    for (std::size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i].kind, expected[i].kind) << i;
        EXPECT_EQ(found[i].line, expected[i].line) << i;
        EXPECT_EQ(found[i].readLine, expected[i].readLine) << i;
        EXPECT_EQ(found[i].section, expected[i].section) << i;
        EXPECT_EQ(found[i].key, expected[i].key) << i;
    }
    // Telling changes nothing of what is read: the first section and key.
    EXPECT_EQ(ini.readString("Conexao", "Banco", ""), "ORACLE");
    EXPECT_EQ(ini.readString("Conexao", "Extra", "<default>"), "<default>");

    // The key before any section sits on the first line, right after the byte-order mark and with
    // CR-LF ends.
    const IniFile outside(file("b.ini", "\xEF\xBB\xBFPorta=1\r\n[A]\r\nx=1\r\n"));
    const std::vector<Finding> before = outside.findings();
    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(before[0].kind, K::KeyOutsideSection);
    EXPECT_EQ(before[0].line, 1u);  // the byte-order mark is no line of its own
    // Comments, blank lines and the same key name in two different sections are no repeats, so
    // nothing is reported.
    EXPECT_TRUE(IniFile(file("c.ini", "; only\n\n[A]\nx=1\n[B]\nx=2\n")).findings().empty());
}

TEST_F(IniFileTest, EntriesAreTheSectionsAndKeysThatCount) {
    const IniFile ini(file("a.ini", "[A]\nx=1\nX=2\n[b]\ny = 3\n[a]\nz=4\n"));
    const std::vector<Entry> entries = ini.entries();
    ASSERT_EQ(entries.size(), 4u);
    const struct { const char* section; const char* key; std::size_t line; } expected[] = {
        {"A", "", 1}, {"A", "x", 2}, {"b", "", 4}, {"b", "y", 5}};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].section, expected[i].section) << i;
        EXPECT_EQ(entries[i].key, expected[i].key) << i;
        EXPECT_EQ(entries[i].line, expected[i].line) << i;
    }
    EXPECT_EQ(ini.keyLine("a", "X"), 2u);
    EXPECT_EQ(ini.keyLine("B", "Y"), 5u);
    EXPECT_EQ(ini.keyLine("A", "z"), 0u);  // only in the repeated section
    EXPECT_EQ(ini.keyLine("C", "x"), 0u);
}

TEST_F(IniFileTest, ReadErrorTellsWhyTheFileGaveNothing) {
    EXPECT_EQ(IniFile(file("a.ini", "[A]\nx=1\n")).readError(), 0);
    // An empty file that exists is read without error; it just has no keys.
    EXPECT_EQ(IniFile(file("empty.ini", "")).readError(), 0);
    EXPECT_EQ(IniFile((dir_ / "missing.ini").string()).readError(), ENOENT);
    // A missing folder on the path also gives ENOENT, not a separate error.
    EXPECT_EQ(IniFile((dir_ / "no" / "a.ini").string()).readError(), ENOENT);
    fs::create_directories(dir_ / "folder.ini");
    const IniFile folder((dir_ / "folder.ini").string());
    EXPECT_EQ(folder.readError(), EISDIR);
    // A folder gives nothing, so reads fall back to the default.
    EXPECT_EQ(folder.readString("A", "x", "d"), "d");
    if (geteuid() != 0) {  // root reads whatever the mode
        const std::string locked = file("locked.ini", "[A]\nx=1\n");
        fs::permissions(locked, fs::perms::none);
        EXPECT_EQ(IniFile(locked).readError(), EACCES);
    }
}

// Only a regular file read whole is taken; whatever else gives nothing, and says why.
TEST_F(IniFileTest, OnlyARegularFileReadWholeIsTaken) {
    const std::string fifo = (dir_ / "fifo.ini").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string content = "[A]\nx=1\n";
    struct Case {
        std::string path;
        std::size_t limit;
        NotWhole notWhole;
        std::uint64_t size;
    };
    // Each case gives the path, the size limit, the expected reason and the size expected from
    // fileSize().
    const Case cases[] = {
        {file("a.ini", content), kNoSizeLimit, NotWhole::No, content.size()},
        {file("limit.ini", content), content.size(), NotWhole::No, content.size()},
        {file("over.ini", content), content.size() - 1, NotWhole::TooLarge, content.size()},
        {fifo, kNoSizeLimit, NotWhole::NotRegularFile, 0},  // opened without waiting for a writer
        {"/dev/zero", kNoSizeLimit, NotWhole::NotRegularFile, 0},  // would never end
        // Its size says 0 but it gives bytes: not what was there when it was opened.
        {"/proc/self/status", kNoSizeLimit, NotWhole::ChangedWhileRead, 0},
    };
    for (const Case& c : cases) {
        const IniFile ini(c.path, c.limit);
        // None of these is a system error: readError stays 0 and only notWhole tells why nothing
        // was taken.
        EXPECT_EQ(ini.readError(), 0) << c.path;
        EXPECT_EQ(ini.notWhole(), c.notWhole) << c.path;
        EXPECT_EQ(ini.fileSize(), c.size) << c.path;
        EXPECT_EQ(ini.readString("A", "x", "none"), c.notWhole == NotWhole::No ? "1" : "none") << c.path;
        // A file not taken has no lines, so there is nothing to report either.
        EXPECT_TRUE(ini.findings().empty()) << c.path;
    }
    const IniFile empty(file("empty.ini", ""));
    EXPECT_EQ(empty.notWhole(), NotWhole::No);
    EXPECT_EQ(empty.fileSize(), 0u);
}

// Names are compared without regard to case however many there are: the repeated ones are
// found among many others.
TEST_F(IniFileTest, RepeatsAreFoundAmongManySectionsAndKeys) {
    std::string text = "[A]\n";
    for (int i = 0; i < 5000; ++i) text += "k" + std::to_string(i) + "=1\n";
    text += "K4999=2\n";
    for (int i = 0; i < 5000; ++i) text += "[s" + std::to_string(i) + "]\n";
    text += "[S17]\n";
    const IniFile ini(file("many.ini", text));
    const std::vector<Finding> found = ini.findings();
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].kind, Finding::Kind::RepeatedKey);
    EXPECT_EQ(found[0].line, 5002u);
    EXPECT_EQ(found[0].readLine, 5001u);
    EXPECT_EQ(found[1].kind, Finding::Kind::RepeatedSection);
    EXPECT_EQ(found[1].line, 10003u);
    EXPECT_EQ(found[1].readLine, 5003u + 17);
    // 10001 entries: the [A] header, 5000 keys and 5000 section headers.
    EXPECT_EQ(ini.entries().size(), 10001u);
    // The first spelling's value, 1, is read, not the repeat's 2.
    EXPECT_EQ(ini.readString("a", "K4999", ""), "1");
}

TEST_F(IniFileTest, MissingFileGivesDefaultsAndSaveCreatesIt) {
    const std::string path = (dir_ / "new.ini").string();
    IniFile ini(path);
    EXPECT_EQ(ini.readString("A", "b", "x"), "x");
    ini.writeString("Conexao", "Banco", "ORACLE");
    ini.writeInteger("Conexao", "Porta", -12);
    ini.writeBool("Geral", "Debug", true);
    ini.writeBool("Geral", "Log", false);
    ASSERT_TRUE(ini.save());
    // A new file gets no blank line before its first section and one blank line before each later
    // section; pairs are written as "key=value" without blanks.
    EXPECT_EQ(contents(path), "[Conexao]\nBanco=ORACLE\nPorta=-12\n\n[Geral]\nDebug=1\nLog=0\n");
    const IniFile again(path);
    EXPECT_EQ(again.readInteger("conexao", "porta", 0), -12);
    EXPECT_TRUE(again.readBool("GERAL", "debug", false));
}

TEST_F(IniFileTest, WritingKeepsEverythingElse) {
    const std::string path = file("a.ini",
                                  "; top comment\n"
                                  "[Conexao]\n"
                                  "  Banco = ORACLE ; not a comment\n"
                                  "; keep me\n"
                                  "Usuario=a\n"
                                  "\n"
                                  "[Geral]\n"
                                  "Porta=80\n");
    IniFile ini(path);
    ini.writeString("CONEXAO", "banco", "SQLSERVER");  // in place, stored spelling kept
    // The new key goes after the section's last key, Usuario, ahead of the blank line that ends
    // the section.
    ini.writeString("Conexao", "Senha", "x y");         // appended to its section
    ini.writeString("geral", "Porta", "8080");
    ini.writeString("Novo", "Chave", "1");              // new section at the end
    ASSERT_TRUE(ini.save());
    EXPECT_EQ(contents(path),
              "; top comment\n"
              "[Conexao]\n"
              "Banco=SQLSERVER\n"
              "; keep me\n"
              "Usuario=a\n"
              "Senha=x y\n"
              "\n"
              "[Geral]\n"
              "Porta=8080\n"
              "\n"
              "[Novo]\n"
              "Chave=1\n");
}

TEST_F(IniFileTest, KeepsByteOrderMarkAndLineEnds) {
    const std::string path = file("a.ini", "\xEF\xBB\xBF[A]\r\nx=1\r\n");
    IniFile ini(path);
    EXPECT_EQ(ini.readString("a", "X", ""), "1");
    ini.writeString("A", "y", "2");
    ASSERT_TRUE(ini.save());
    // The added key uses the file's CR-LF line end, and the byte-order mark stays in front.
    EXPECT_EQ(contents(path), "\xEF\xBB\xBF[A]\r\nx=1\r\ny=2\r\n");
}

TEST_F(IniFileTest, WrittenTextCannotAddLinesOrKeys) {
    const std::string path = (dir_ / "a.ini").string();
    IniFile ini(path);
    // CR and LF each become a blank, so the value reads back as "x", two blanks, then "[B]
    // Admin=1", all on one line.
    ini.writeString("A", "Senha", "x\r\n[B]\nAdmin=1");
    ini.writeString("A", "k=v", "1");
    ini.writeString("S]x", "k", "2");
    ASSERT_TRUE(ini.save());
    const IniFile again(path);
    EXPECT_EQ(again.readString("A", "Senha", ""), "x  [B] Admin=1");
    EXPECT_EQ(again.readString("B", "Admin", "none"), "none");
    // The '=' in the key became a blank, so no key "k" with value "v=1" appears.
    EXPECT_EQ(again.readString("A", "k v", ""), "1");
    EXPECT_EQ(again.readString("S x", "k", ""), "2");
}

TEST_F(IniFileTest, SaveNarrowsPermissionsToTheOwnerAndFollowsLinks) {
    const struct {
        mode_t before;
        mode_t after;
    } cases[] = {{0644, 0600}, {0666, 0600}, {0640, 0600}, {0604, 0600}, {0600, 0600}, {0400, 0400}};
    for (const auto& c : cases) {
        const std::string real = file("real.ini", "[A]\nx=1\n");
        ASSERT_EQ(chmod(real.c_str(), c.before), 0);
        const std::string link = (dir_ / "link.ini").string();
        fs::remove(link);
        fs::create_symlink(real, link);
        IniFile ini(link);
        ini.writeString("A", "x", "2");
        ASSERT_TRUE(ini.save()) << std::oct << c.before;
        // Saving through a symbolic link rewrites its target and leaves the link a link.
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(contents(real), "[A]\nx=2\n");
        struct stat st {};
        ASSERT_EQ(stat(real.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.after) << std::oct << c.before;
        // No temporary file is left behind.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
        fs::remove(real);
    }
}

TEST_F(IniFileTest, ANewFileIsTheOwnersOnlyWhateverTheUmask) {
    for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}}) {
        const std::string path = (dir_ / "new.ini").string();
        fs::remove(path);
        const mode_t previous = umask(mask);
        IniFile ini(path);
        ini.writeString("Database", "Senha", "segredo");
        const bool saved = ini.save();
        // The umask is put back before the assertion, so a failing save does not leave the process
        // with a changed mask.
        umask(previous);
        ASSERT_TRUE(saved);
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u) << std::oct << mask;
    }
}

TEST_F(IniFileTest, SaveGivesTheFileTheOwnerAskedForOrFailsLeavingIt) {
    const std::string path = file("a.ini", "[A]\nx=1\n");
    IniFile ini(path);
    ini.writeString("A", "x", "2");
    // Another user and group id, which only root can give a file.
    const FileOwner other{65534, 65534};
    if (geteuid() == 0) {
        ASSERT_TRUE(ini.save(other));
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, other.user);
        EXPECT_EQ(st.st_gid, other.group);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(contents(path), "[A]\nx=2\n");
    } else {
        errno = 0;
        EXPECT_FALSE(ini.save(other));
        // Without root the owner cannot be given: save fails with EPERM and the old content stays.
        EXPECT_EQ(errno, EPERM);
        EXPECT_EQ(contents(path), "[A]\nx=1\n");
    }
    // Either way only the settings file is left in the folder, with no temporary file next to it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
    // The writer's own user and group are always allowed.
    ini.writeString("A", "x", "3");
    ASSERT_TRUE(ini.save({geteuid(), getegid()}));
    EXPECT_EQ(contents(path), "[A]\nx=3\n");
}

TEST_F(IniFileTest, SaveReportsFailureAndLeavesTheFile) {
    // Saving does not create missing folders, so save fails.
    IniFile missingDir((dir_ / "no" / "such" / "a.ini").string());
    missingDir.writeString("A", "x", "1");
    EXPECT_FALSE(missingDir.save());

    const std::string path = file("a.ini", "[A]\nx=1\n");
    IniFile ini(path);
    ini.writeString("A", "x", "2");
    if (geteuid() != 0) {  // root writes into read-only folders anyway
        // With no write permission on the folder the new file cannot be made there, so save fails
        // and the file keeps its old content.
        fs::permissions(dir_, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
        EXPECT_FALSE(ini.save());
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
        EXPECT_EQ(contents(path), "[A]\nx=1\n");
    }
}

}  // namespace
}  // namespace platform::ini
