#pragma once
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "http/request_reader.h"
#include "http/reply_spool.h"
#include "http/reply_waits.h"
#include "http/response.h"

namespace platform::http {

// Status line and header fields of a reply, in the order the host has always sent them; with
// no length, an HTTP/1.1 reply is chunked.
std::string replyHead(int minorVersion, int status, bool keepAlive, const std::string& contentType,
                      const std::string* contentLength);

// The length of the longest prefix that ends on a whole UTF-8 character.
std::size_t wholeUtf8(std::string_view s);

// The bytes a socket holds that its peer has not acknowledged yet (0 when not known).
std::size_t unsentInSocket(int fd);

// Whether a reader still takes the rest of a reply: what waits for it, kept by us or held by
// the socket, fell since the last look. The socket's count is what tells a slow reader from a
// silent one, since the kernel lets the sender write again only once a good part of a large
// send buffer is free, which a slow reader may take minutes to make.
class ReaderProgress {
public:
    void reset(std::size_t kept, int fd) {
        kept_ = kept;
        inSocket_ = unsentInSocket(fd);
    }
    // True, with the marks moved to now, when less waits than at the last look.
    bool moved(std::size_t kept, int fd) {
        const std::size_t inSocket = unsentInSocket(fd);
        const bool fell = kept < kept_ || inSocket < inSocket_;
        kept_ = kept;
        inSocket_ = inSocket;
        return fell;
    }

private:
    std::size_t kept_ = 0;
    std::size_t inSocket_ = 0;
};

// A reply on its way to a client's socket: what the handler writes is turned into
// Windows-1252 (a character split between writes waits for its end) and kept until it
// outgrows streamThreshold; from there the reply leaves in chunks of about 64 KiB as it is
// written. The handler never waits for its reader: what the socket does not take waits in the
// connection's spool, and goes from there once the handler has ended. Only when the spool has
// no room (its budgets spent, its folder unusable) does the writer wait, on its reader alone,
// off the workers (its thread steps aside), for as long as the reader keeps taking bytes, and
// only with a ticket of waits for its client; without one the reply is broken off.
class SocketReplyStream final : public ReplyStream {
public:
    // keepAlive: asked as a reply that leaves in chunks begins, when its client would keep the
    // connection: whether the head says so (no once a stop has begun). client: whose writers
    // the reply's waits count among.
    SocketReplyStream(int fd, const RawRequest& request, Response& response, ReplySpool& spool, ReplyWaits& waits,
                      const void* client, std::size_t streamThreshold, std::chrono::milliseconds ioTimeout,
                      std::function<bool()> keepAlive)
        : fd_(fd),
          request_(request),
          response_(response),
          spool_(spool),
          waits_(waits),
          client_(client),
          streamThreshold_(streamThreshold),
          ioTimeout_(ioTimeout),
          keepAlive_(std::move(keepAlive)) {}

    void write(std::string_view utf8) override;
    bool rewind() override;

    bool committed() const { return committed_; }
    // Whether it outgrew the threshold, left in chunks or refused for want of room: its
    // handler held that much, and what its driver read with it.
    bool grewLong() const { return grewLong_; }
    bool failed() const { return failed_; }
    // Why the stream broke the reply off for its reader, when it did.
    std::optional<ReplyCut> cut() const { return cut_; }
    // Whether the head of a reply that left in chunks said Keep-Alive.
    bool keepsAlive() const { return keepsAlive_; }

    // The bytes of a reply that never outgrew the threshold: head and body with its length.
    std::string whole(bool keepAlive);
    // Ends a reply that already left in part, the rest kept in the spool; false when the
    // client is gone.
    bool finish();

private:
    void commit();
    void sendChunk();
    void send(std::string_view bytes);
    bool sendAhead(std::string_view& bytes);
    void waitToKeep(std::string_view bytes);
    void fail(std::string why);
    void breakOff(ReplyCut why);
    void throwIfFailed() const;

    int fd_;
    const RawRequest& request_;
    Response& response_;
    ReplySpool& spool_;
    ReplyWaits& waits_;
    const void* const client_;
    const std::size_t streamThreshold_;
    const std::chrono::milliseconds ioTimeout_;
    const std::function<bool()> keepAlive_;
    std::string carry_;   // UTF-8 bytes of a character not yet whole
    std::string buffer_;  // Windows-1252 bytes not yet sent
    bool committed_ = false;
    bool grewLong_ = false;
    bool failed_ = false;
    std::string failure_;
    std::optional<ReplyCut> cut_;
    bool keepsAlive_ = false;
};

}  // namespace platform::http
