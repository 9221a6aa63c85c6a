#include "settings/client_address.h"

#include <gtest/gtest.h>

using namespace korvane;

TEST(ClientAddress, TrustedProxiesAreReadInCanonicalForm) {
    EXPECT_EQ(LeProxiesConfiaveis(""), std::vector<std::string>{});
    EXPECT_EQ(LeProxiesConfiaveis(" 127.0.0.1, 10.0.0.5;::FFFF:192.0.2.1  2001:DB8:0:0::1 ,,"),
              (std::vector<std::string>{"127.0.0.1", "10.0.0.5", "192.0.2.1", "2001:db8::1"}));
    EXPECT_EQ(EnderecoCanonico(" proxy-a "), "proxy-a");
}

TEST(ClientAddress, OnlyATrustedPeerHasItsForwardedForRead) {
    const std::vector<std::string> proxies = LeProxiesConfiaveis("127.0.0.1, 10.0.0.5");
    struct Caso {
        const char* par;
        std::vector<const char*> xff;  // one header field each
        const char* esperado;
    };
    const Caso casos[] = {
        // Not a trusted peer: whatever it claims, its own address.
        {"192.0.2.9", {"198.51.100.1"}, "192.0.2.9"},
        // The proxy's client, and with it no more than the nearest untrusted address: what a
        // partner put before the proxy's own entry counts for nothing.
        {"127.0.0.1", {"198.51.100.1"}, "198.51.100.1"},
        {"::ffff:127.0.0.1", {"203.0.113.66, 198.51.100.1"}, "198.51.100.1"},
        {"127.0.0.1", {"203.0.113.66, 198.51.100.1, 10.0.0.5"}, "198.51.100.1"},
        {"127.0.0.1", {"203.0.113.66", "198.51.100.1 , 10.0.0.5"}, "198.51.100.1"},
        // Proxies all along: the farthest; no field or an empty one: the peer.
        {"127.0.0.1", {"10.0.0.5, 127.0.0.1"}, "10.0.0.5"},
        {"127.0.0.1", {}, "127.0.0.1"},
        {"127.0.0.1", {" , "}, "127.0.0.1"},
    };
    for (const auto& c : casos) {
        platform::http::Request rq;
        rq.clientAddress = c.par;
        rq.headers.emplace_back("Host", "dms");
        for (const char* campo : c.xff) rq.headers.emplace_back("x-forwarded-for", campo);
        EXPECT_EQ(EnderecoDoCliente(rq, proxies), c.esperado) << c.par << " " << c.xff.size();
    }
    platform::http::Request rq;
    rq.clientAddress = "127.0.0.1";
    rq.headers.emplace_back("X-Forwarded-For", "198.51.100.1");
    EXPECT_EQ(EnderecoDoCliente(rq, {}), "127.0.0.1") << "no trusted proxies: the peer's address";
}
