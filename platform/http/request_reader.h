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
        : maxHead_(maxHeadBytes), maxBody_(maxBodyBytes) {}

    // Consumes bytes from the front of input (what it takes is erased); stops at the end of a
    // request, leaving the bytes of any pipelined request in input.
    State feed(std::string& input);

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
    State parseHead(std::string_view head);
    State readBody(std::string& input);
    State readChunks(std::string& input);

    std::size_t maxHead_;
    std::size_t maxBody_;
    State state_ = State::Empty;
    RawRequest request_;
    bool chunked_ = false;
    unsigned long long remaining_ = 0;  // of the body, or of the current chunk
    std::size_t trailerBytes_ = 0;      // of the trailer read so far
    enum class Chunk { Size, Data, DataEnd, Trailer } chunk_ = Chunk::Size;
    int errorStatus_ = 0;
    std::string errorText_;
};

}  // namespace platform::http
