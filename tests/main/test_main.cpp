// The main of every test program. A suite whose set-up failed (a fixture that did not load, a
// test database that could not be made) would otherwise have its tests reported as skipped,
// which the test runner counts as passing: such a program stops at once with a failure.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

class SuiteSetUpFailure : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo& test) override {
        const ::testing::TestSuite* suite = ::testing::UnitTest::GetInstance()->current_test_suite();
        if (suite == nullptr || !suite->ad_hoc_test_result().Failed()) return;
        std::fprintf(stderr, "FAILED: the set-up of suite %s failed, so %s cannot run\n", test.test_suite_name(),
                     test.name());
        std::fflush(nullptr);
        std::_Exit(1);
    }
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new SuiteSetUpFailure);
    return RUN_ALL_TESTS();
}
