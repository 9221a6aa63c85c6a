#include <gtest/gtest.h>

#include "httpc/url_redaction.h"

using platform::httpc::RedactedUrl;
using platform::httpc::RedactUrlsIn;

namespace {

TEST(UrlRedaction, OneUrlLosesUserPasswordQueryAndFragment) {
    const std::pair<std::string, std::string> cases[] = {
        {"http://gmuser:Gm-Pa55word@host/soap/IVeltraOssGM?apikey=K3Y", "http://***@host/soap/IVeltraOssGM?***"},
        {"https://u@h:8443/p", "https://***@h:8443/p"},
        {"http://h:80/a/b", "http://h:80/a/b"},
        {"http://h?x=1", "http://h?***"},
        {"http://h/p#frag", "http://h/p#***"},
        {"http://h/p?a=1#f?g", "http://h/p?***#***"},
        {"http://h/p#f?g", "http://h/p#***"},
        {"http://h/p?", "http://h/p?***"},
        {"HTTPS://A:B@[::1]:8443/x?y", "HTTPS://***@[::1]:8443/x?***"},
        // A password with an unencoded "@", "?" or "#" is hidden whole.
        {"http://u:p@ss@h/x", "http://***@h/x"},
        {"http://u:p#ss@h/x", "http://***@h/x"},
        {"http://u:p?ss@h", "http://***@h"},
        {"http://h/users/a@b.com", "http://h/users/a@b.com"},
        {"https://api:Pa/ss@host/x", "https://***@host/x"},
        {"http://u:p/a@b/c@d/e?k", "http://***@d/e?***"},
        {"http://h:8080/users/a@b.com", "http://h:8080/users/a@b.com"},
        // Without a scheme the text is an authority and what follows it.
        {"gm:segredo@host:8080/soap?k=1", "***@host:8080/soap?***"},
        {"host/x", "host/x"},
        {"", ""},
    };
    for (const auto& [url, shown] : cases) {
        EXPECT_EQ(RedactedUrl(url), shown) << url;
        EXPECT_EQ(RedactedUrl(shown), shown) << "again: " << shown;
    }
}

TEST(UrlRedaction, EveryUrlInAText) {
    const std::pair<std::string, std::string> cases[] = {
        {"HTTP 503 Service Unavailable de http://gmuser:Gm-Pa55word@host:8080/soap/IVeltraOssGM?apikey=K3Y",
         "HTTP 503 Service Unavailable de http://***@host:8080/soap/IVeltraOssGM?***"},
        {"Falha [de http://h/x?k=1]! ", "Falha [de http://h/x?***]! "},
        {"(ver http://h/x?k=a!).", "(ver http://h/x?***)."},
        {"http://h/x?k=segredo!", "http://h/x?***"},
        {"(via http://p:s@proxy:3128) e https://a.b/c?d#e.", "(via http://***@proxy:3128) e https://a.b/c?***#***"},
        {"\"http://u:p@h/\",'ftp://u@f/x?y'", "\"http://***@h/\",'ftp://***@f/x?***'"},
        {"http://h/(a)?b=(c)", "http://h/(a)?***)"},
        {"http://h/(a) e http://h/x?a).)", "http://h/(a) e http://h/x?***).)"},
        {"[http://[::1d?0x]:8(k))] e", "[http://[::1d?***))] e"},
        {"[http://[::1]:80/x?k]", "[http://[::1]:80/x?***]"},
        {"a://b://c@d?e", "a://b://c@d?***"},
        {"://u:p@h?x 1http://u@h", "://u:p@h?x 1http://***@h"},
        {"sem endereco: 10:30 // nada", "sem endereco: 10:30 // nada"},
        {"http://", "http://"},
        {"", ""},
    };
    for (const auto& [text, shown] : cases) {
        EXPECT_EQ(RedactUrlsIn(text), shown) << text;
        EXPECT_EQ(RedactUrlsIn(shown), shown) << "again: " << shown;
    }
}

}  // namespace
