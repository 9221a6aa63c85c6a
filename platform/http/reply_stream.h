#pragma once
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "http/request_reader.h"
#include "http/response.h"

namespace platform::http {

// Status line and header fields of a reply, in the order the host has always sent them; with
// no length, an HTTP/1.1 reply is chunked.
std::string replyHead(int minorVersion, int status, bool keepAlive, const std::string& contentType,
                      const std::string* contentLength);

// The length of the longest prefix that ends on a whole UTF-8 character.
std::size_t wholeUtf8(std::string_view s);

// Sends everything within timeout as a whole (a client reading a byte now and then is cut off
// all the same); false when the peer is gone or too slow.
bool sendAll(int fd, std::string_view data, std::chrono::milliseconds timeout);

// Sends what the socket takes now; returns the count sent, or -1 when the peer is gone.
ssize_t sendNow(int fd, std::string_view data);

// A reply on its way to a client's socket: what the handler writes is turned into
// Windows-1252 (a character split between writes waits for its end) and kept until it
// outgrows streamThreshold; from there the reply leaves in chunks of about 64 KiB as it is
// written, each within ioTimeout.
class SocketReplyStream final : public ReplyStream {
public:
    // keepAlive: asked as a reply that leaves in chunks begins, when its client would keep the
    // connection: whether the head says so (no once a stop has begun).
    SocketReplyStream(int fd, const RawRequest& request, Response& response, std::size_t streamThreshold,
                      std::chrono::milliseconds ioTimeout, std::function<bool()> keepAlive)
        : fd_(fd),
          request_(request),
          response_(response),
          streamThreshold_(streamThreshold),
          ioTimeout_(ioTimeout),
          keepAlive_(std::move(keepAlive)) {}

    void write(std::string_view utf8) override;
    bool rewind() override;

    bool committed() const { return committed_; }
    bool failed() const { return failed_; }
    // Whether the head of a reply that left in chunks said Keep-Alive.
    bool keepsAlive() const { return keepsAlive_; }

    // The bytes of a reply that never outgrew the threshold: head and body with its length.
    std::string whole(bool keepAlive);
    // Ends a reply that already left in part; false when the client is gone.
    bool finish();

private:
    void commit();
    void sendChunk();
    void send(std::string_view bytes);

    int fd_;
    const RawRequest& request_;
    Response& response_;
    const std::size_t streamThreshold_;
    const std::chrono::milliseconds ioTimeout_;
    const std::function<bool()> keepAlive_;
    std::string carry_;   // UTF-8 bytes of a character not yet whole
    std::string buffer_;  // Windows-1252 bytes not yet sent
    bool committed_ = false;
    bool failed_ = false;
    bool keepsAlive_ = false;
};

}  // namespace platform::http
