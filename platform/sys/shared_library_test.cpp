#include "sys/shared_library.h"

#include <gtest/gtest.h>

namespace platform::sys {
namespace {

// The C math library is on every system the service runs on.
constexpr const char* kMathLibrary = "libm.so.6";

TEST(SharedLibraryTest, FindsAndCallsAnExportedFunction) {
    SharedLibrary library(kMathLibrary);
    auto cosine = library.function<double (*)(double)>("cos");
    EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
    EXPECT_EQ(library.path(), kMathLibrary);
}

TEST(SharedLibraryTest, FailuresNameTheirCause) {
    struct Case {
        const char* path;
        const char* symbol;     // looked up when the library loads
        const char* mentioned;  // part of the error text
    };
    const Case cases[] = {
        {"/nonexistent/libnothing.so", nullptr, "libnothing.so"},
        {"", nullptr, "no library path"},
        {kMathLibrary, "no_such_function_here", "no_such_function_here"},
    };
    for (const Case& c : cases) {
        try {
            SharedLibrary library(c.path);
            ASSERT_NE(c.symbol, nullptr) << c.path << " loaded";
            library.symbol(c.symbol);
            ADD_FAILURE() << c.symbol << " found";
        } catch (const SharedLibraryError& e) {
            EXPECT_NE(std::string(e.what()).find(c.mentioned), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace platform::sys
