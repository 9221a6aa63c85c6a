/*
 * Runs real programs from /bin and /usr/bin through run and checks their output, exit codes and
 * working directory. Output goes to files in a per-test directory, which read loads back whole.
 */
#include "process/process_runner.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <gtest/gtest.h>

namespace {

using platform::process::run;
using platform::process::RunOptions;

class ProcessRunnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("korvane-run-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string read(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::filesystem::path dir_;
};

TEST_F(ProcessRunnerTest, ArgumentsReachTheProgramUntouchedByAnyShell) {
    const auto out = dir_ / "out.txt";
    const std::string tricky = "a b;echo $HOME `id` \"q\" 'q' % > x | y & *";
    // printf reuses its format for each remaining argument, one bracketed line each. The missing
    // file x shows that '>' reached printf as plain text.
    ASSERT_EQ(run({"/usr/bin/printf", "[%s]\n", tricky, "two"}, {"", out.string()}), 0);
    EXPECT_EQ(read(out), "[" + tricky + "]\n[two]\n");
    EXPECT_FALSE(std::filesystem::exists(dir_ / "x"));
}

TEST_F(ProcessRunnerTest, OutputAndErrorAreAppendedToTheFile) {
    const auto out = dir_ / "log.txt";
    std::ofstream(out) << "antes\n";
    ASSERT_EQ(run({"/bin/sh", "-c", "echo saida; echo erro >&2"}, {"", out.string()}), 0);
    // "antes" survives because the file is opened for append, and standard error lands after
    // standard output in the same file.
    EXPECT_EQ(read(out), "antes\nsaida\nerro\n");
}

TEST_F(ProcessRunnerTest, ExitCodesSignalsAndFailuresToStart) {
    struct Case {
        std::vector<std::string> arguments;
        int expected;
    };
    // kill -TERM $$ ends the shell by signal 15, giving 128 + 15. "sh" has no slash and is not
    // looked up in PATH. An empty vector or an argument holding NUL is refused before spawning.
    const Case cases[] = {
        {{"/bin/sh", "-c", "exit 0"}, 0},
        {{"/bin/sh", "-c", "exit 3"}, 3},
        {{"/bin/sh", "-c", "kill -TERM $$"}, 128 + 15},
        {{"/nao/existe/programa"}, -1},
        {{"sh", "-c", "exit 0"}, -1},  // no search in PATH
        {{}, -1},
        {{std::string("/bin/sh\0x", 9)}, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.arguments), c.expected) << (c.arguments.empty() ? "" : c.arguments[0]);
    }
}

TEST_F(ProcessRunnerTest, RunsInTheWorkingDirectoryAndReadsNothingFromStandardInput) {
    const auto out = dir_ / "pwd.txt";
    // cat reads /dev/null and ends at once, so the run finishes with only pwd's line. The expected
    // path is canonical, which resolves any symlink in the temporary directory's path.
    ASSERT_EQ(run({"/bin/sh", "-c", "pwd; cat"}, {dir_.string(), out.string()}), 0);
    EXPECT_EQ(read(out), std::filesystem::canonical(dir_).string() + "\n");
    // A missing working directory makes run return -1 instead of running /bin/true elsewhere.
    EXPECT_EQ(run({"/bin/true"}, {(dir_ / "nao-existe").string(), ""}), -1);
}

}  // namespace
