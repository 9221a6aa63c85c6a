/*
 * Checks that the address found is either absent, which skips the test, or parses as IPv4 and does
 * not start with 127.
 */
#include "sys/local_address.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

TEST(LocalAddressTest, IsEmptyOrAParseableNonLoopbackAddress) {
    const std::string address = platform::sys::firstLocalIPv4();
    if (address.empty()) GTEST_SKIP() << "no network interface besides loopback";
    in_addr parsed{};
    ASSERT_EQ(inet_pton(AF_INET, address.c_str(), &parsed), 1) << address;
    EXPECT_NE(address.rfind("127.", 0), 0u) << address;
}
