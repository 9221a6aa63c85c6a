#include "http/client_shares.h"

#include <gtest/gtest.h>

#include <vector>

using platform::http::ClientShares;

// One address opens up to its share of connections; others still open theirs, until all
// connections are taken. A closed connection makes room again.
TEST(ClientShares, OneAddressHoldsNoMoreThanItsShareOfTheConnections) {
    ClientShares shares(5, 2);
    ClientShares::Client* a1 = shares.open("10.0.0.1");
    ClientShares::Client* a2 = shares.open("10.0.0.1");
    ASSERT_NE(a1, nullptr);
    ASSERT_EQ(a1, a2);
    EXPECT_EQ(shares.open("10.0.0.1"), nullptr);
    EXPECT_EQ(shares.connectionsOf("10.0.0.1"), 2);
    std::vector<ClientShares::Client*> others;
    for (const char* address : {"10.0.0.2", "10.0.0.3", "10.0.0.3"}) others.push_back(shares.open(address));
    for (auto* c : others) EXPECT_NE(c, nullptr);
    EXPECT_EQ(shares.open("10.0.0.4"), nullptr) << "all connections taken";
    shares.close(a1);
    EXPECT_EQ(shares.open(), 4);
    EXPECT_NE(shares.open("10.0.0.4"), nullptr);
}

// A proxy's connections are opened uncapped; each passes to the client its request names,
// which is capped like any other, and back to the proxy after.
TEST(ClientShares, AProxysConnectionsAreCountedForTheClientsTheyCarry) {
    ClientShares shares(10, 1);
    ClientShares::Client* proxy = shares.open("127.0.0.1", false);
    ClientShares::Client* proxy2 = shares.open("127.0.0.1", false);
    ASSERT_NE(proxy, nullptr);
    ASSERT_NE(proxy2, nullptr);
    ClientShares::Client* client = shares.join("203.0.113.9");
    ASSERT_NE(client, nullptr);
    shares.leave(proxy);
    EXPECT_EQ(shares.connectionsOf("127.0.0.1"), 1);
    EXPECT_EQ(shares.connectionsOf("203.0.113.9"), 1);
    EXPECT_EQ(shares.join("203.0.113.9"), nullptr) << "the second connection for that client is past its share";
    EXPECT_NE(shares.join("203.0.113.10"), nullptr);
    EXPECT_EQ(shares.open(), 2) << "passing on opens no connection";
    // The entry of a client goes when the last connection counted for it leaves.
    shares.leave(client);
    EXPECT_EQ(shares.connectionsOf("203.0.113.9"), 0);
}
