#pragma once
// A relay on a unix socket between the service and the test server that loses a booking's
// commit on the way back, as a server killed at that moment does: once a session has sent
// "INSERT INTO CAC_CONTATO", its next COMMIT goes to the server and the server's answer is
// read (the booking is committed), but the session is cut before that answer reaches the
// driver, which reports the lost connection. With `servidorFora`, every session is cut then
// and no new one is let through, so nobody can ask the server what happened.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace korvane::testkit {

class CommitCuttingRelay {
public:
    CommitCuttingRelay(std::string soqueteServidor, std::string soqueteProprio, bool servidorFora)
        : servidor_(std::move(soqueteServidor)), proprio_(std::move(soqueteProprio)), servidorFora_(servidorFora) {
        escuta_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const sockaddr_un a = Endereco(proprio_);
        ::unlink(proprio_.c_str());
        if (escuta_ < 0 || ::bind(escuta_, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(escuta_, 64) != 0)
            throw std::runtime_error("relay: cannot listen on " + proprio_);
        aceita_ = std::thread([this] { Aceita(); });
    }
    ~CommitCuttingRelay() {
        parar_ = true;
        ::shutdown(escuta_, SHUT_RDWR);
        aceita_.join();
        {
            std::lock_guard l(mutex_);
            for (int fd : abertos_) ::shutdown(fd, SHUT_RDWR);
        }
        for (auto& t : sessoes_) t.join();
        for (int fd : abertos_) ::close(fd);
        ::close(escuta_);
        ::unlink(proprio_.c_str());
    }

    // Whether a commit was cut.
    bool cortou() const { return cortou_; }

private:
    static sockaddr_un Endereco(const std::string& caminho) {
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, caminho.c_str(), sizeof a.sun_path - 1);
        return a;
    }

    void Aceita() {
        while (!parar_) {
            const int cliente = ::accept(escuta_, nullptr, nullptr);
            if (cliente < 0) return;
            const int servidor = ::socket(AF_UNIX, SOCK_STREAM, 0);
            const sockaddr_un a = Endereco(servidor_);
            // A server gone lets nobody in.
            if ((servidorFora_ && cortou_) || servidor < 0 ||
                ::connect(servidor, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
                ::close(cliente);
                if (servidor >= 0) ::close(servidor);
                continue;
            }
            std::lock_guard l(mutex_);
            abertos_.insert(abertos_.end(), {cliente, servidor});
            sessoes_.emplace_back([this, cliente, servidor] { Sessao(cliente, servidor); });
        }
    }

    static bool EnviaTudo(int fd, const char* p, std::size_t n) {
        while (n > 0) {
            const ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
            if (k <= 0) return false;
            p += k;
            n -= static_cast<std::size_t>(k);
        }
        return true;
    }

    static bool EhCommit(const std::string& corpo) {
        // COM_QUERY with the statement's text.
        if (corpo.empty() || corpo[0] != 0x03) return false;
        std::string texto = corpo.substr(1);
        texto.erase(std::remove_if(texto.begin(), texto.end(), [](unsigned char c) { return std::isspace(c); }),
                    texto.end());
        std::transform(texto.begin(), texto.end(), texto.begin(), [](unsigned char c) { return std::toupper(c); });
        return texto == "COMMIT";
    }

    // The server's answer to the commit, read whole and dropped.
    static void LeResposta(int servidor) {
        std::string r;
        char buf[4096];
        const auto pacote = [&r] {  // a packet's length is its first three bytes, low first
            return 4 + (std::size_t{static_cast<unsigned char>(r[0])} | std::size_t{static_cast<unsigned char>(r[1])} << 8 |
                        std::size_t{static_cast<unsigned char>(r[2])} << 16);
        };
        while (r.size() < 4 || r.size() < pacote()) {
            const ssize_t k = ::recv(servidor, buf, sizeof buf, 0);
            if (k <= 0) return;
            r.append(buf, static_cast<std::size_t>(k));
        }
    }

    void Corta(int cliente, int servidor) {
        cortou_ = true;
        ::shutdown(cliente, SHUT_RDWR);
        ::shutdown(servidor, SHUT_RDWR);
        if (!servidorFora_) return;
        std::lock_guard l(mutex_);
        for (int fd : abertos_) ::shutdown(fd, SHUT_RDWR);
    }

    void Sessao(int cliente, int servidor) {
        std::string pendente;  // from the driver, up to a whole packet
        bool inseriuContato = false;
        char buf[65536];
        pollfd fds[2] = {{cliente, POLLIN, 0}, {servidor, POLLIN, 0}};
        while (::poll(fds, 2, -1) > 0) {
            if (fds[1].revents) {
                const ssize_t k = ::recv(servidor, buf, sizeof buf, 0);
                if (k <= 0 || !EnviaTudo(cliente, buf, static_cast<std::size_t>(k))) break;
            }
            if (!fds[0].revents) continue;
            const ssize_t k = ::recv(cliente, buf, sizeof buf, 0);
            if (k <= 0) break;
            pendente.append(buf, static_cast<std::size_t>(k));
            bool fim = false;
            while (pendente.size() >= 4) {
                const std::size_t n = static_cast<unsigned char>(pendente[0]) |
                                      static_cast<unsigned char>(pendente[1]) << 8 |
                                      static_cast<unsigned char>(pendente[2]) << 16;
                if (pendente.size() < 4 + n) break;
                const std::string corpo = pendente.substr(4, n);
                const bool corta = inseriuContato && !cortou_ && EhCommit(corpo);
                if (corpo.find("INSERT INTO CAC_CONTATO") != std::string::npos) inseriuContato = true;
                if (!EnviaTudo(servidor, pendente.data(), 4 + n)) {
                    fim = true;
                    break;
                }
                pendente.erase(0, 4 + n);
                if (corta) {
                    LeResposta(servidor);
                    Corta(cliente, servidor);
                    fim = true;
                    break;
                }
            }
            if (fim) break;
        }
        ::shutdown(cliente, SHUT_RDWR);
        ::shutdown(servidor, SHUT_RDWR);
    }

    std::string servidor_;
    std::string proprio_;
    bool servidorFora_;
    int escuta_ = -1;
    std::atomic<bool> parar_{false};
    std::atomic<bool> cortou_{false};
    std::mutex mutex_;
    std::vector<int> abertos_;
    std::vector<std::thread> sessoes_;
    std::thread aceita_;
};

}  // namespace korvane::testkit
