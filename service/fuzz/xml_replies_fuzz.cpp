// The readers of XML that outside systems send: a GM OSS SOAP reply and a portal data packet.
// Any bytes must end in a value or a refusal, never a crash, a leak or a runaway stack; the
// seeds carry the hostile shapes (document types and entities, tags never closed, one huge
// text, very many attributes and elements) for the fuzzer to vary.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "integration/data_packet.h"
#include "integration/soap_client.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    platform::httpc::Response reply;
    reply.status = 200;
    reply.body = body;
    try {
        korvane::TSoapCliente::LeResposta(reply, "http://127.0.0.1:1/oss");
    } catch (const std::runtime_error&) {
    }
    try {
        korvane::LePacoteDeDados(body);
    } catch (const std::runtime_error&) {
    }
    return 0;
}
