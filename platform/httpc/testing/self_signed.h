#pragma once
// A self-signed certificate made on the spot, for TLS servers that tests and the stand-ins
// start on loopback. Valid for "localhost" and 127.0.0.1.
#include <string>

namespace platform::httpc::testing {

struct SelfSigned {
    std::string certificatePem;
    std::string privateKeyPem;
    // Writes both into folder as <stem>.crt and <stem>.key; returns the two paths.
    std::pair<std::string, std::string> writeTo(const std::string& folder, const std::string& stem) const;
};

// A new key pair and certificate (ECDSA P-256, valid from an hour ago for 30 days).
SelfSigned makeSelfSigned(const std::string& commonName = "localhost");

}  // namespace platform::httpc::testing
