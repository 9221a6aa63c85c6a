#pragma once
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "http/body_budget.h"

namespace platform::http {

// The connections open at once, all clients together and per client address, so that no one
// address (a flood of connections from one host) takes what the others need. Each connection
// is counted for one client at a time; a client's entry lives while it has connections.
//
// A trusted proxy's connections are not one client: opened uncapped for the proxy's address,
// each passes to the client its request names once the head is read, and back after.
class ClientShares {
public:
    struct Client {
        explicit Client(std::string a) : address(std::move(a)) {}
        const std::string address;
        BodyBudget::Client budget;  // what its requests hold of the body budget
        BodyBudget::Client heads;   // and of the head budget
        BodyBudget::Client spool;   // what its replies not yet taken keep on disk
    private:
        friend class ClientShares;
        int connections = 0;  // under the shares' mutex
    };

    // perClient <= 0: no cap per client.
    ClientShares(int total, int perClient) : total_(total), perClient_(perClient) {}

    // A new connection from address; nullptr when all connections are taken or, when capped,
    // the address holds its share.
    Client* open(const std::string& address, bool capped = true);
    // A connection already open counted for address as well (capped); nullptr when the
    // address holds its share. The client it passes from is left with leave().
    Client* join(const std::string& address);
    void leave(Client* client);
    // The connection closes: leaves its client and all connections.
    void close(Client* client);

    int open() const;
    int connectionsOf(const std::string& address) const;

private:
    Client* joinLocked(const std::string& address, bool capped);
    void leaveLocked(Client* client);

    const int total_;
    const int perClient_;
    mutable std::mutex mutex_;
    int open_ = 0;
    std::unordered_map<std::string, std::unique_ptr<Client>> clients_;
};

}  // namespace platform::http
