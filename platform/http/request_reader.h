#pragma once
// Reads one HTTP/1.x request from bytes as they arrive, so that the host hands a worker only a
// request whose header and body are whole. Framing that cannot be trusted (a Content-Length
// that is no number, two different ones, both a length and chunks) is refused: guessing would
// let a body be read as the next request.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::http {

struct RawRequest {
    std::string method;
    std::string target;
    int minorVersion = 1;  // HTTP/1.x
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool keepAlive = true;
    bool expectContinue = false;

    // First header of that name, compared without regard to case; "" when absent.
    std::string header(std::string_view name) const;
};

class RequestReader {
public:
    enum class State { Empty, Head, Body, Done, Failed };

    RequestReader(std::size_t maxHeadBytes, std::size_t maxBodyBytes)
        : maxHead_(maxHeadBytes), maxBody_(maxBodyBytes), bodyLimit_(maxBodyBytes) {}

    // Consumes bytes from the front of input (what it takes is erased); stops at the end of a
    // request, leaving the bytes of any pipelined request in input. The next call is given what
    // this one left with the bytes that came since appended: a head is read on from where the
    // last call stopped, so that however it is split it costs what its bytes cost.
    State feed(std::string& input);

    // Makes feed() stop once the head of a request with a body is read, before any of its
    // body, so that the caller can decide about the body (keep it, drop it, refuse it) first;
    // the next feed() reads on.
    void pauseAfterHead(bool pause) { pauseAfterHead_ = pause; }
    // Set once the head is read: the request without its body.
    const RawRequest& head() const { return request_; }
    // Set once the head is read: the Content-Length (0 for chunks), and whether chunks come.
    unsigned long long declaredLength() const { return declared_; }
    bool chunked() const { return chunked_; }
    // Before the body: the bytes of this body are read and thrown away; the request is
    // Done with an empty body, and the framing of the next one is kept.
    void dropBody() { keepBody_ = false; }
    // Before the body: a lower limit for this body alone; Failed with 413 at once when the
    // Content-Length passes it, or once the chunks do.
    State limitBody(std::size_t maxBytes);
    // Bytes of the body held so far.
    std::size_t bodyHeld() const { return request_.body.size(); }
    // Memory the body holds so far: its bytes and the room made for those still to come.
    std::size_t bodyMemory() const { return request_.body.empty() ? 0 : request_.body.capacity(); }

    State state() const { return state_; }
    // Set once the head is read: the body still to come (Content-Length or chunked).
    bool expectsBody() const { return state_ == State::Body; }
    // Set once the head is read: the client waits for "100 Continue" before its body.
    bool expectContinue() const { return request_.expectContinue; }
    // After Failed: the status to answer (400, 413) and its text.
    int errorStatus() const { return errorStatus_; }
    const std::string& errorText() const { return errorText_; }

    // After Done: the request; the reader is then ready for the next one.
    RawRequest take();

private:
    State fail(int status, std::string text);
    // From the front of input, which is left holding what was not taken.
    State feed(std::string_view& input);
    // Whether the head at input's front has ended (headScanned_ is then its length, blank line
    // included); Failed on a line no head may hold. Resumes the scan of the last call.
    bool scanHead(std::string_view input);
    State parseHead(std::string_view head);
    State readBody(std::string_view& input);
    State readChunks(std::string_view& input);
    void keep(std::string_view bytes);

    std::size_t maxHead_;
    std::size_t maxBody_;
    std::size_t bodyLimit_;  // of the current request
    bool pauseAfterHead_ = false;
    bool keepBody_ = true;
    unsigned long long declared_ = 0;
    unsigned long long bodyRead_ = 0;  // bytes of the current body, kept or not
    State state_ = State::Empty;
    // Of the head being read, counted from its first byte: how far its end was sought, and
    // where the line not yet ended begins (those before it are not the blank line).
    std::size_t headScanned_ = 0;
    std::size_t lineStart_ = 0;
    RawRequest request_;
    bool chunked_ = false;
    unsigned long long remaining_ = 0;  // of the body, or of the current chunk
    std::size_t trailerBytes_ = 0;      // of the trailer read so far
    enum class Chunk { Size, Data, DataEnd, Trailer } chunk_ = Chunk::Size;
    int errorStatus_ = 0;
    std::string errorText_;
};

}  // namespace platform::http
