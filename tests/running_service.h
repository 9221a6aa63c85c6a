#pragma once
// The service as the service program runs it, on a test database: settings folder, pool,
// HTTP host on a free port, and a client for it.
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/StreamCopier.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "web/brief_log.h"
#include "db/connection_pool.h"
#include "db/testing/test_database.h"
#include "http/server.h"
#include "test_support.h"
#include "web/web_module.h"

namespace korvane::testkit {

class RunningService {
public:
    struct Reply {
        int status = 0;
        std::string body;
        bool chunked = false;  // framed in chunks rather than by a Content-Length
    };

    // configKeys and databaseKeys: more "key=value\n" lines for those sections; options: the
    // host's, the service's own unless a test needs others (its address and port are set here).
    explicit RunningService(const platform::db::testing::TestDatabase& db, const std::string& configKeys = {},
                            const std::string& databaseKeys = {}, platform::http::ServerOptions options = {})
        : RunningService(db.connectionString(), configKeys, databaseKeys, std::move(options)) {}
    // The same on the database of another connection string (the test server seen through a relay).
    explicit RunningService(const std::string& connectionString, const std::string& configKeys = {},
                            const std::string& databaseKeys = {}, platform::http::ServerOptions options = {}) {
        // A REST URL of its own unless the test names one, so no request reads the branch's.
        const bool linkPag = configKeys.find("LinkPag=") != std::string::npos;
        std::ofstream(config_.file("VeltraKorvane.ini"))
            << "[Config]\nEmpresa=1\nRevenda=1\n" << (linkPag ? "" : "LinkPag=http://127.0.0.1:9/api\n") << configKeys
            << "[Database]\nBanco=ORACLE\nConexao=" << connectionString << "\n" << databaseKeys;
        platform::db::setCurrentFactory(&pool_);
        options.bindAddress = "127.0.0.1";
        options.port = 0;
        std::string dir = config_.dir();
        // A spool folder the test names stands, not the service's own (TMPDIR's).
        const std::string spool = options.spoolFolder;
        PreparaHost(options, dir);
        if (spool != platform::http::ServerOptions{}.spoolFolder) options.spoolFolder = spool;
        server_ = std::make_unique<platform::http::Server>(
            options, [dir](const platform::http::Request& rq, platform::http::Response& rs) {
                TWM wm(dir);
                wm.Despacha(rq, rs);
            });
        server_->start();
    }
    ~RunningService() {
        server_->stop();
        platform::db::setCurrentFactory(nullptr);
    }

    // Stops the host as SIGTERM does; true when every request in flight was answered in time.
    bool Stop() { return server_->stop(); }

    std::uint16_t port() const { return server_->port(); }
    platform::db::ConnectionPool& pool() { return pool_; }

    const ConfigFolder& config() const { return config_; }

    Reply Call(const std::string& method, const std::string& target, const std::string& body = {},
               const std::vector<std::pair<std::string, std::string>>& headers = {}) {
        Poco::Net::HTTPClientSession session("127.0.0.1", port());
        session.setTimeout(Poco::Timespan(30, 0));
        Poco::Net::HTTPRequest request(method, target, Poco::Net::HTTPMessage::HTTP_1_1);
        for (const auto& [k, v] : headers) request.set(k, v);
        request.setContentLength(static_cast<std::streamsize>(body.size()));
        session.sendRequest(request) << body;
        Poco::Net::HTTPResponse response;
        Reply reply;
        Poco::StreamCopier::copyToString(session.receiveResponse(response), reply.body);
        reply.status = response.getStatus();
        reply.chunked = response.getChunkedTransferEncoding();
        return reply;
    }

private:
    platform::db::ConnectionPool pool_{platform::db::odbcFactory()};
    ConfigFolder config_{""};
    std::unique_ptr<platform::http::Server> server_;
};

// The service log named `nome` in `pasta` and its moved-aside files, oldest first.
inline std::string LogGuardado(const ConfigFolder& pasta, const std::string& nome) {
    std::vector<std::string> nomes;
    for (const auto& e : std::filesystem::directory_iterator(pasta.dir()))
        if (e.path().filename() == nome || e.path().filename().string().rfind("SvDigLog", 0) == 0)
            nomes.push_back(e.path().filename());
    std::sort(nomes.begin(), nomes.end());  // "SvDigLog..." before the log's own name
    std::string todo;
    for (const auto& n : nomes) {
        std::ifstream in(pasta.file(n), std::ios::binary);
        todo += std::string(std::istreambuf_iterator<char>(in), {});
    }
    return todo;
}

}  // namespace korvane::testkit
