#pragma once
// Test fixtures for the data module and the web module: a private settings folder and a
// connection factory that hands out recording connections.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "db/connection_factory.h"
#include "db/recording_connection.h"

namespace korvane::testkit {

// Hands out recording connections and keeps them reachable after the module is done.
class RecordingFactory final : public platform::db::ConnectionFactory {
public:
    explicit RecordingFactory(std::string kind = "ORACLE") : kind_(std::move(kind)) {}
    std::unique_ptr<platform::db::Connection> open(const platform::db::ConnectionSettings& s) override {
        settings.push_back(s);
        auto connection = std::make_unique<Proxy>(*this);
        return connection;
    }
    // Every statement any connection of this factory was given, in order.
    std::vector<std::string> statements() const { return shared_->statements(); }
    platform::db::RecordingConnection& shared() { return *shared_; }
    std::vector<platform::db::ConnectionSettings> settings;

private:
    // All connections of the factory write to one recording, so tests see one sequence.
    class Proxy final : public platform::db::Connection {
    public:
        explicit Proxy(RecordingFactory& f) : f_(f) {}
        platform::db::ResultSet query(std::string_view sql) override { return f_.shared_->query(sql); }
        std::int64_t execute(std::string_view sql) override { return f_.shared_->execute(sql); }
        void begin() override { f_.shared_->begin(); }
        void commit() override { f_.shared_->commit(); }
        void rollback() override { f_.shared_->rollback(); }
        bool inTransaction() const override { return f_.shared_->inTransaction(); }
        std::string kind() const override { return f_.shared_->kind(); }

    private:
        RecordingFactory& f_;
    };
    std::string kind_;
    std::unique_ptr<platform::db::RecordingConnection> shared_ =
        std::make_unique<platform::db::RecordingConnection>(kind_);
};

// Installs a factory for the scope of a test.
class FactoryScope {
public:
    explicit FactoryScope(platform::db::ConnectionFactory& f) { platform::db::setCurrentFactory(&f); }
    ~FactoryScope() { platform::db::setCurrentFactory(nullptr); }
};

// A temporary folder holding VeltraKorvane.ini with the given text.
class ConfigFolder {
public:
    explicit ConfigFolder(const std::string& ini) {
        path_ = std::filesystem::temp_directory_path() /
                ("korvane-cfg-" + std::to_string(::getpid()) + "-" + std::to_string(counter().fetch_add(1)));
        std::filesystem::create_directories(path_);
        std::ofstream(path_ / "VeltraKorvane.ini") << ini;
    }
    ~ConfigFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::string dir() const { return path_.string() + "/"; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    // Folders are made from several threads at once (concurrent sessions), each a name of its own.
    static std::atomic<int>& counter() {
        static std::atomic<int> n{0};
        return n;
    }
    std::filesystem::path path_;
};

// Whether a statement or reply text holds a part.
inline bool Contem(const std::string& texto, const std::string& parte) { return texto.find(parte) != std::string::npos; }

// How many times a text holds a part.
inline std::size_t Ocorrencias(const std::string& texto, const std::string& parte) {
    std::size_t n = 0;
    for (std::size_t p = texto.find(parte); p != std::string::npos; p = texto.find(parte, p + 1)) ++n;
    return n;
}

}  // namespace korvane::testkit
