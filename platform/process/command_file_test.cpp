/*
 * Checks CommandFile's file on disk: its mode, its content, its removal when the object goes, and
 * what it refuses. Each test works in a directory named after the process and the test, so
 * parallel runs do not meet. SetUp creates that directory and TearDown removes it whole.
 */
#include "process/command_file.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>

namespace {

using platform::process::CommandFile;
using platform::process::CommandFileError;

class CommandFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("korvane-cmdfile-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        path_ = (dir_ / "User.cmd").string();
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
    std::string path_;
};

TEST_F(CommandFileTest, HoldsOneArgumentALineReadableByItsOwnerOnlyAndGoesAway) {
    const mode_t old = umask(0);  // a lax umask must not widen the file's mode
    {
        CommandFile file(path_, {"/bin/echo", "a b", "%x%"});
        struct stat st {};
        ASSERT_EQ(stat(path_.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        std::ifstream in(path_);
        std::stringstream s;
        s << in.rdbuf();
        EXPECT_EQ(s.str(), "/bin/echo\na b\n%x%\n");
        EXPECT_EQ(file.arguments(), (std::vector<std::string>{"/bin/echo", "a b", "%x%"}));
    }
    umask(old);
    EXPECT_FALSE(std::filesystem::exists(path_));
}

TEST_F(CommandFileTest, RunsWhatTheFileHoldsAndIsRemovedAfterAFailingCommand) {
    const auto out = dir_ / "out.txt";
    {
        CommandFile file(path_, {"/bin/sh", "-c", "echo ok; exit 7"});
        // No change of directory, and output is appended to out. The shell's exit code 7 comes
        // back through run, and the file is still removed afterwards.
        EXPECT_EQ(file.run({"", out.string()}), 7);
    }
    EXPECT_FALSE(std::filesystem::exists(path_));
    std::ifstream in(out);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "ok");
}

TEST_F(CommandFileTest, RefusesArgumentsThatCannotBeReadBackAsOne) {
    for (const std::string& bad : {std::string("a\nb"), std::string("a\rb"), std::string("a\0b", 3)}) {
        EXPECT_THROW(CommandFile(path_, {"/bin/echo", bad}), CommandFileError);
        // Arguments are checked before the file is opened, so a refused one leaves no file behind.
        EXPECT_FALSE(std::filesystem::exists(path_));
    }
    EXPECT_THROW(CommandFile(path_, {}), CommandFileError);
}

TEST_F(CommandFileTest, NeverWritesThroughAnExistingFileOrLink) {
    const auto target = dir_ / "alvo.txt";
    std::ofstream(target) << "intacto";
    std::filesystem::create_symlink(target, path_);
    // O_EXCL and O_NOFOLLOW make open fail on the link. No object is ever made, so no destructor
    // unlinks the path.
    EXPECT_THROW(CommandFile(path_, {"/bin/true"}), CommandFileError);
    std::ifstream in(target);
    std::string content;
    std::getline(in, content);
    EXPECT_EQ(content, "intacto");
    // The existing link is not ours to remove.
    EXPECT_TRUE(std::filesystem::is_symlink(path_));
}

}  // namespace
