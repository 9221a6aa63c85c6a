#pragma once
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform::http {

// The host's overload reply, and what a request refused for want of room is told.
inline constexpr char kOverloadText[] =
    "Maximum number of concurrent connections exceeded.  Please try again later";

// Why the host broke a reply off for its reader: it took none of it for the I/O time-out, or
// its rest had no room to wait in (the spool's budgets spent or its folder unusable, and as
// many writers waiting for their readers as may).
enum class ReplyCut { Silent, NoRoom };

// What a write throws once the host broke the reply off for one of those reasons: the host
// tells it (ServerOptions::onReplyCut), with the client's address; the handler need not.
class ReplyCutByHost : public std::runtime_error {
public:
    explicit ReplyCutByHost(ReplyCut why)
        : std::runtime_error(why == ReplyCut::Silent ? "the client took nothing for the I/O time-out"
                                                     : "no room for the rest of the reply"),
          why_(why) {}
    ReplyCut why() const { return why_; }

private:
    ReplyCut why_;
};

// Where a reply goes while the handler still runs; the host gives one to every response.
class ReplyStream {
public:
    virtual ~ReplyStream() = default;
    virtual void write(std::string_view utf8) = 0;
    // Drops what was written when none of it has left yet; false when some has.
    virtual bool rewind() = 0;
};

// The reply: content is UTF-8 here and goes out as Windows-1252, like every reply of the
// service (JSON ones included), with Content-Type text/html and no charset.
struct Response {
    int status = 200;
    std::string content;
    std::string contentType = "text/html";
    // Set by the host. The reply is what write() produced followed by content.
    ReplyStream* stream = nullptr;

    // Sends part of the reply now, so that a large one is never held whole; status and type
    // must be set before the first call.
    void write(std::string_view utf8) {
        if (stream)
            stream->write(utf8);
        else
            content.append(utf8);
    }
    // Drops what write() produced so far; false when part of it has already left, and the
    // reply can then only be broken off.
    bool rewind() {
        if (stream) return stream->rewind();
        content.clear();
        return true;
    }
};

}  // namespace platform::http
