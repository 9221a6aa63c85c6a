/*
 * Counts open connections, both in all and per address, under one mutex, and keeps one Client
 * entry for each address while it has connections. open counts a new connection against the total
 * and its address. join and leave move an open connection between addresses without touching the
 * total. close leaves the address and frees a place in the total.
 */
#include "http/client_shares.h"

namespace platform::http {

ClientShares::Client* ClientShares::open(const std::string& address, bool capped) {
    std::lock_guard lock(mutex_);
    if (open_ >= total_) return nullptr;
    Client* c = joinLocked(address, capped);
    // A connection refused by its address takes no place in the total.
    if (c) ++open_;
    return c;
}

ClientShares::Client* ClientShares::join(const std::string& address) {
    std::lock_guard lock(mutex_);
    return joinLocked(address, true);
}

void ClientShares::leave(Client* client) {
    std::lock_guard lock(mutex_);
    leaveLocked(client);
}

void ClientShares::close(Client* client) {
    std::lock_guard lock(mutex_);
    leaveLocked(client);
    --open_;
}

int ClientShares::open() const {
    std::lock_guard lock(mutex_);
    return open_;
}

int ClientShares::connectionsOf(const std::string& address) const {
    std::lock_guard lock(mutex_);
    const auto it = clients_.find(address);
    return it == clients_.end() ? 0 : it->second->connections;
}

ClientShares::Client* ClientShares::joinLocked(const std::string& address, bool capped) {
    auto [it, added] = clients_.try_emplace(address);
    if (added) it->second = std::make_unique<Client>(address);
    Client* c = it->second.get();
    // A new entry starts at 0 connections, below any positive cap, so a refused call never leaves
    // an empty entry behind.
    if (capped && perClient_ > 0 && c->connections >= perClient_) return nullptr;
    ++c->connections;
    return c;
}

// A client without connections holds nothing of the budget either: every share it held went
// with its connections (given back, or passed to another client first).
void ClientShares::leaveLocked(Client* client) {
    // Erasing destroys the Client, so its pointer must not be used after the last leave.
    if (--client->connections == 0) clients_.erase(client->address);
}

}  // namespace platform::http
