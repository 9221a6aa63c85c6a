/*
 * Tests RequestReader, an incremental HTTP/1.x request reader, by feeding it a caller-owned input
 * string that grows piece by piece. After each feed the tests check the state it reports, the
 * RawRequest handed out by take(), the status from errorStatus() and the bytes left in the string.
 * A finished request's bytes are removed from that string, so later feeds on the same string go on
 * with the next pipelined request. The cases cover body framing, limits on the head, chunk lines
 * and body size, refusal of bare CR and NUL, pipelining, and pausing after the head to keep, drop
 * or limit a body. One test also checks how much memory a chunked body holds.
 */
#include "http/request_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using namespace platform::http;
using State = RequestReader::State;

namespace {

// Result of one read. The status stays 0 unless the reader failed, the request is filled only on
// Done, and rest is what the reader left unconsumed in the input string.
struct Outcome {
    State state;
    int status = 0;
    RawRequest request;
    std::string rest;
};

// Feeds the bytes in pieces of the given size, as a network would deliver them.
Outcome read(const std::string& bytes, std::size_t piece = 1 << 20, std::size_t maxBody = 1000) {
    // Head limit 4096 and body limit maxBody, 1000 by default, so a Content-Length of 1001 is
    // refused with 413.
    RequestReader reader(4096, maxBody);
    std::string input;
    Outcome out{State::Empty, 0, {}, {}};
    // Each piece is appended to the same string, so the reader sees its unconsumed bytes plus the
    // new ones. With the default piece of 1 << 20, every test string arrives in a single feed.
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        input += bytes.substr(at, piece);
        out.state = reader.feed(input);
        // Stops at the first final state, so later pieces are never sent and rest holds only what
        // had arrived.
        if (out.state == State::Done || out.state == State::Failed) break;
    }
    // take() and errorStatus() are called only in the state where they apply.
    if (out.state == State::Done) out.request = reader.take();
    if (out.state == State::Failed) out.status = reader.errorStatus();
    out.rest = input;
    return out;
}

}  // namespace

// Every case runs three times: one byte at a time (every split point), in 7-byte pieces
// (boundaries at varied offsets), and whole. All three must give the same state and status.
TEST(RequestReader, FramingOfTheBody) {
    struct Case {
        const char* name;
        std::string bytes;
        State state;
        int status;
        std::string body;
    };
    // Chunk sizes are hex, so "A" carries the 10 bytes "0123456789" and the chunked body is 3 + 10
    // = 13 bytes. The ";x=1" extension and the "T: 1" trailer are accepted and leave the body
    // unchanged. "3E9" is 1001, over the limit of 1000, and is refused with 413 from the size line
    // alone. A size line of 1023 bytes before its line end is read, and one of 1024 is refused.
    const Case cases[] = {
        {"no framing, no body", "POST /a HTTP/1.1\r\nHost: h\r\n\r\n", State::Done, 0, ""},
        {"length", "POST /a HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc", State::Done, 0, "abc"},
        {"same length twice", "POST /a HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 3\r\n\r\nabc", State::Done, 0,
         "abc"},
        {"chunked", "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3;x=1\r\nabc\r\nA\r\n0123456789\r\n0\r\nT: 1\r\n\r\n",
         State::Done, 0, "abc0123456789"},
        {"bare line feeds", "POST /a HTTP/1.1\nContent-Length: 2\n\nab", State::Done, 0, "ab"},
        {"length not a number", "POST /a HTTP/1.1\r\nContent-Length: abc\r\n\r\n", State::Failed, 400, ""},
        {"length negative", "POST /a HTTP/1.1\r\nContent-Length: -1\r\n\r\n", State::Failed, 400, ""},
        {"length with a sign", "POST /a HTTP/1.1\r\nContent-Length: +3\r\n\r\nabc", State::Failed, 400, ""},
        {"length as a list", "POST /a HTTP/1.1\r\nContent-Length: 3, 3\r\n\r\nabc", State::Failed, 400, ""},
        {"length beyond any integer", "POST /a HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n",
         State::Failed, 400, ""},
        {"length empty", "POST /a HTTP/1.1\r\nContent-Length:\r\n\r\n", State::Failed, 400, ""},
        {"two different lengths", "POST /a HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd",
         State::Failed, 400, ""},
        {"length and chunks", "POST /a HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n",
         State::Failed, 400, ""},
        {"unknown coding", "POST /a HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n", State::Failed, 400, ""},
        {"length over the limit", "POST /a HTTP/1.1\r\nContent-Length: 1001\r\n\r\n", State::Failed, 413, ""},
        {"chunks over the limit", "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3E9\r\n", State::Failed, 413,
         ""},
        {"chunk size no number", "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", State::Failed, 400,
         ""},
        {"chunk without its end", "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nabc", State::Failed, 400,
         ""},
        // Lines of a chunked body are held to their limits however they arrive.
        {"chunk size line at its limit",
         "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3;" + std::string(1021, 'x') + "\r\nabc\r\n0\r\n\r\n",
         State::Done, 0, "abc"},
        {"chunk size line past its limit",
         "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3;" + std::string(1022, 'x') + "\r\nabc\r\n0\r\n\r\n",
         State::Failed, 400, ""},
        {"trailer line past the head limit",
         "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nT: " + std::string(5000, 'a') + "\r\n\r\n",
         State::Failed, 400, ""},
        {"trailer lines past the head limit together", [] {
             // 100 trailer lines of 3 + 50 + 2 = 55 bytes each make 5500 bytes. Each line is far
             // below the limit of 4096, but together they pass it, so the limit covers all trailer
             // lines combined.
             std::string bytes = "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n";
             for (int i = 0; i < 100; ++i) bytes += "T: " + std::string(50, 'a') + "\r\n";
             return bytes + "\r\n";
         }(), State::Failed, 400, ""},
        {"request line short", "GET /a\r\n\r\n", State::Failed, 400, ""},
        {"other protocol", "GET /a FTP/1.0\r\n\r\n", State::Failed, 400, ""},
        {"folded header", "GET /a HTTP/1.1\r\nX: a\r\n b\r\n\r\n", State::Failed, 400, ""},
        {"blank before colon", "GET /a HTTP/1.1\r\nContent-Length : 3\r\n\r\nabc", State::Failed, 400, ""},
        {"header without colon", "GET /a HTTP/1.1\r\nNoColon\r\n\r\n", State::Failed, 400, ""},
    };
    for (const Case& c : cases) {
        for (std::size_t piece : {std::size_t(1), std::size_t(7), std::size_t(1) << 20}) {
            Outcome out = read(c.bytes, piece);
            EXPECT_EQ(out.state, c.state) << c.name << " in pieces of " << piece;
            // For Done cases the expected status is 0, which read() leaves untouched.
            EXPECT_EQ(out.status, c.status) << c.name;
            if (c.state == State::Done) {
                EXPECT_EQ(out.request.body, c.body) << c.name << " in pieces of " << piece;
            }
        }
    }
}

// HTTP/1.1 keeps the connection unless Connection: close is sent, and HTTP/1.0 closes it unless
// Keep-Alive is sent. The method keeps its case ("get"), and blank lines before the request line
// are skipped.
TEST(RequestReader, RequestLineHeadersAndConnectionMode) {
    struct Case {
        std::string bytes;
        std::string method, target;
        int minor;
        bool keepAlive, expectContinue;
    };
    const Case cases[] = {
        {"GET /x?a=1 HTTP/1.1\r\nHost: h\r\n\r\n", "GET", "/x?a=1", 1, true, false},
        {"\r\n\r\nget /y HTTP/1.1\r\nConnection: close\r\n\r\n", "get", "/y", 1, false, false},
        {"GET / HTTP/1.0\r\n\r\n", "GET", "/", 0, false, false},
        {"GET / HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n", "GET", "/", 0, true, false},
        {"POST / HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 1\r\n\r\nz", "POST", "/", 1, true, true},
    };
    for (const Case& c : cases) {
        // Read in a single piece, since splitting is covered by the other tests.
        Outcome out = read(c.bytes);
        ASSERT_EQ(out.state, State::Done) << c.bytes;
        EXPECT_EQ(out.request.method, c.method);
        EXPECT_EQ(out.request.target, c.target);
        EXPECT_EQ(out.request.minorVersion, c.minor);
        EXPECT_EQ(out.request.keepAlive, c.keepAlive) << c.bytes;
        EXPECT_EQ(out.request.expectContinue, c.expectContinue) << c.bytes;
    }
    // The value "  abc " is read as "abc", with its surrounding blanks trimmed. The empty X-Empty
    // still counts among the 2 headers, and lookup by "token" ignores case.
    Outcome headers = read("GET / HTTP/1.1\r\nToken:  abc \r\nX-Empty:\r\n\r\n");
    EXPECT_EQ(headers.request.header("token"), "abc");
    EXPECT_EQ(headers.request.headers.size(), 2u);
}

// A CR that ends no line, or a NUL, anywhere in a head, a chunk's size line or a trailer is
// refused: a front that ends lines at a bare CR would read the fields (and where the request
// ends) otherwise, and a NUL cuts a text short wherever it is read as one. The request after
// it is never read. A CR before the LF, and the LF alone, still end lines.
TEST(RequestReader, BareCrOrNulInAHeadIsRefused) {
    using namespace std::string_literals;
    // Prefix that puts the following size lines, extensions and trailers inside a chunked body.
    const std::string chunked = "POST /c HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n";
    const struct {
        const char* name;
        std::string bytes;
        State state;
        std::string value;  // of X, when read
    } cases[] = {
        {"bare CR in a value", "GET /a HTTP/1.1\r\nX: a\rContent-Length: 40\r\n\r\n", State::Failed, ""},
        {"bare CR ending a value", "GET /a HTTP/1.1\r\nX: a\r\r\n\r\n", State::Failed, ""},
        {"bare CR before a bare LF", "GET /a HTTP/1.1\nX: a\r\r\n\n", State::Failed, ""},
        {"bare CR opening a value", "GET /a HTTP/1.1\r\nX:\ra\r\n\r\n", State::Failed, ""},
        {"NUL in a value", "GET /a HTTP/1.1\r\nX: a\0b\r\n\r\n"s, State::Failed, ""},
        {"NUL ending a value", "GET /a HTTP/1.1\r\nX: a\0\r\n\r\n"s, State::Failed, ""},
        {"NUL in a name", "GET /a HTTP/1.1\r\nX\0Y: a\r\n\r\n"s, State::Failed, ""},
        {"CR in a name", "GET /a HTTP/1.1\r\nX\rY: a\r\n\r\n", State::Failed, ""},
        {"bare CR ending the request line", "GET /a HTTP/1.1\r\r\nX: a\r\n\r\n", State::Failed, ""},
        {"NUL in the target", "GET /a\0b HTTP/1.1\r\nX: a\r\n\r\n"s, State::Failed, ""},
        {"bare CR in a blank line", "GET /a HTTP/1.1\r\nX: a\r\n\r\r\n\r\n", State::Failed, ""},
        {"bare CR in a trailer", chunked + "0\r\nT: a\rb\r\n\r\n", State::Failed, ""},
        {"NUL in a trailer", chunked + "0\r\nT: a\0b\r\n\r\n"s, State::Failed, ""},
        {"bare CR in a chunk extension", chunked + "3;e=a\rb\r\nabc\r\n0\r\n\r\n", State::Failed, ""},
        {"bare CR after a chunk size", chunked + "3\r\r\nabc\r\n0\r\n\r\n", State::Failed, ""},
        {"NUL in a chunk extension", chunked + "3;e=\0\r\nabc\r\n0\r\n\r\n"s, State::Failed, ""},
        {"folded line, as before", "GET /a HTTP/1.1\r\nX: a\r\n b\r\n\r\n", State::Failed, ""},
        {"CRLF", "GET /a HTTP/1.1\r\nX: a b\r\n\r\n", State::Done, "a b"},
        {"LF alone", "GET /a HTTP/1.1\nX: a b\n\n", State::Done, "a b"},
        {"tab and bytes past ASCII in a value", "GET /a HTTP/1.1\r\nX: a\tb\xE9\r\n\r\n", State::Done, "a\tb\xE9"},
        {"CRLF in a trailer", chunked + "3;e=1\r\nabc\r\n0\r\nX: t\r\n\r\n", State::Done, ""},
    };
    // Appended to every case. For refused input it must never be read, which shows the reader
    // stops instead of reading on past the bad byte.
    const std::string next = "GET /next HTTP/1.1\r\n\r\n";
    for (const auto& c : cases) {
        for (std::size_t piece : {std::size_t(1), std::size_t(1) << 20}) {
            RequestReader reader(4096, 1000);
            std::string input;
            const std::string bytes = c.bytes + next;
            std::vector<std::string> read;
            State state = State::Empty;
            // Sending stops once the reader fails, so no later piece can revive it.
            for (std::size_t at = 0; at < bytes.size() && state != State::Failed; at += piece) {
                input += bytes.substr(at, piece);
                // Drains every request a piece completes, since a whole delivery finishes both
                // requests in one feed.
                while ((state = reader.feed(input)) == State::Done) {
                    const RawRequest request = reader.take();
                    read.push_back(request.target);
                    // Only the first request carries X. In the trailer cases the expected value is
                    // empty, so a trailer field is not found by header("X").
                    if (request.target != "/next") EXPECT_EQ(request.header("X"), c.value) << c.name;
                }
            }
            if (c.state == State::Failed) {
                EXPECT_EQ(state, State::Failed) << c.name << " in pieces of " << piece;
                EXPECT_EQ(reader.errorStatus(), 400) << c.name;
                EXPECT_TRUE(read.empty()) << c.name << ": the request after it was read";
            } else {
                // Accepted cases must yield both their own request and "/next".
                EXPECT_EQ(read.size(), 2u) << c.name << " in pieces of " << piece;
            }
        }
    }
}

// Three whole requests and the start of a fourth arrive in one string. Each feed on it yields the
// next of them.
TEST(RequestReader, PipelinedRequestsComeOneAtATime) {
    RequestReader reader(4096, 1000);
    std::string input =
        "POST /1 HTTP/1.1\r\nContent-Length: 2\r\n\r\nab"
        "GET /2 HTTP/1.1\r\n\r\n"
        "POST /3 HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nc\r\n0\r\n\r\n"
        "GET /4 HT";
    std::vector<std::string> seen;
    // Ends when feed reports a state other than Done, here the partial "GET /4 HT".
    while (reader.feed(input) == State::Done) {
        RawRequest r = reader.take();
        seen.push_back(r.target + ":" + r.body);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"/1:ab", "/2:", "/3:c"}));
    // An incomplete request line leaves the reader waiting in Head, not failed.
    EXPECT_EQ(reader.state(), State::Head);
    input += "TP/1.1\r\n\r\n";
    ASSERT_EQ(reader.feed(input), State::Done);
    EXPECT_EQ(reader.take().target, "/4");
    // After the last request is taken, every byte has been consumed from the caller's string.
    EXPECT_TRUE(input.empty());
}

// A head is read on from where the last read stopped: however its bytes are split (at every
// byte, or one at a time), it reads as the head sent whole, its end and limit included, and the
// request after it is left as it came.
TEST(RequestReader, HeadSplitAnywhereReadsAsTheHeadSentWhole) {
    // The prefix "GET /big HTTP/1.1\r\nX: " is 22 bytes and the ending is 4, so size 4096 fills
    // 4070 x's. The limit therefore counts the blank line that ends the head. The size must be at
    // least 26.
    const auto sized = [](std::size_t size) {  // a head of exactly size bytes
        std::string bytes = "GET /big HTTP/1.1\r\nX: ";
        bytes += std::string(size - bytes.size() - 4, 'x');
        return bytes + "\r\n\r\n";
    };
    // 200 fields of 5 bytes each: many short lines, well within the limit together.
    const std::string many = [] {
        std::string bytes = "GET /many HTTP/1.1\r\nHost: h\r\n";
        for (int i = 0; i < 200; ++i) bytes += "A:b\r\n";
        return bytes + "\r\n";
    }();
    const struct {
        const char* name;
        std::string head;
        State state;
    } cases[] = {
        {"CRLF", "GET /a HTTP/1.1\r\nHost: h\r\nA: 1\r\n\r\n", State::Done},
        {"LF alone", "GET /a HTTP/1.1\nHost: h\nA: 1\n\n", State::Done},
        {"LF then CRLF", "GET /a HTTP/1.1\r\nA: 1\n\r\n", State::Done},
        {"CRLF then LF", "GET /a HTTP/1.1\r\nA: 1\r\n\n", State::Done},
        {"no fields", "GET /a HTTP/1.1\r\n\r\n", State::Done},
        {"blank lines before", "\r\n\n\r\nGET /a HTTP/1.1\r\n\r\n", State::Done},
        {"a body after", "POST /b HTTP/1.1\r\nContent-Length: 2\r\n\r\nab", State::Done},
        {"200 fields", many, State::Done},
        {"at the limit", sized(4096), State::Done},
        {"past the limit", sized(4097), State::Failed},
        {"a bad field", "GET /a HTTP/1.1\r\nA: 1\r\nNoColon\r\n\r\n", State::Failed},
    };
    const std::string next = "GET /next HTTP/1.1\r\n\r\n";
    // Read with the bytes cut at the given points; what was not read, sent or not, is the rest.
    const auto readCut = [](const std::string& bytes, const std::vector<std::size_t>& cuts) {
        // Same limits as read(), but fed at chosen cut points instead of fixed pieces.
        RequestReader reader(4096, 1000);
        std::string input;
        Outcome out{State::Empty, 0, {}, {}};
        std::size_t at = 0;
        // Runs cuts.size() + 1 times, the last slice ending at bytes.size(). With cuts {5}, it
        // feeds bytes [0, 5), then everything after.
        for (std::size_t i = 0; i <= cuts.size(); ++i) {
            const std::size_t to = i < cuts.size() ? cuts[i] : bytes.size();
            input += bytes.substr(at, to - at);
            at = to;
            out.state = reader.feed(input);
            if (out.state == State::Done || out.state == State::Failed) break;
        }
        if (out.state == State::Done) out.request = reader.take();
        if (out.state == State::Failed) out.status = reader.errorStatus();
        // Unsent bytes are added to rest, so a read that ends before the last cut compares equal
        // to the whole read.
        out.rest = input + bytes.substr(at);
        return out;
    };
    // rest is compared only when the reader did not fail, since the point where a failure is found
    // may depend on the split.
    const auto same = [](const Outcome& a, const Outcome& b) {
        return a.state == b.state && a.status == b.status && a.request.method == b.request.method &&
               a.request.target == b.request.target && a.request.headers == b.request.headers &&
               a.request.body == b.request.body && (a.state == State::Failed || a.rest == b.rest);
    };
    for (const auto& c : cases) {
        const std::string bytes = c.head + next;
        const Outcome whole = readCut(bytes, {});
        ASSERT_EQ(whole.state, c.state) << c.name;
        // A head read whole must leave exactly the following request behind.
        if (whole.state == State::Done) EXPECT_EQ(whole.rest, next) << c.name;
        std::vector<std::size_t> everyByte;
        // One run for each single cut from 1 to size - 1, then one run with all the cuts together.
        // That is on the order of size squared bytes fed per case.
        for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
            everyByte.push_back(cut);
            EXPECT_TRUE(same(readCut(bytes, {cut}), whole)) << c.name << ", split after byte " << cut;
        }
        EXPECT_TRUE(same(readCut(bytes, everyByte), whole)) << c.name << ", one byte at a time";
    }
}

TEST(RequestReader, HeadLargerThanTheLimitIsRefusedBeforeItEnds) {
    // Head limit of only 64 bytes.
    RequestReader reader(64, 1000);
    // 119 bytes with no blank line yet, so the head never ends. It is still refused with 400 as
    // soon as it passes 64 bytes.
    std::string input = "GET / HTTP/1.1\r\nX: " + std::string(100, 'a');
    EXPECT_EQ(reader.feed(input), State::Failed);
    EXPECT_EQ(reader.errorStatus(), 400);
}

// Paused after the head, the reader lets its caller keep, drop or limit the body before any
// of it is read; a dropped body keeps the framing of the request that follows.
TEST(RequestReader, BodyDecidedFromTheHead) {
    // Keep leaves the body alone, Drop calls dropBody(), and Limit5 calls limitBody(5).
    enum class Decision { Keep, Drop, Limit5 };
    struct Case {
        const char* name;
        std::string bytes;
        Decision decision;
        State state;
        int status;
        std::string body;
    };
    const std::string next = "GET /next HTTP/1.1\r\n\r\n";
    const Case cases[] = {
        {"kept", "POST /a HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc", Decision::Keep, State::Done, 0, "abc"},
        {"dropped", "POST /a HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc", Decision::Drop, State::Done, 0, ""},
        {"chunks dropped", "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n",
         Decision::Drop, State::Done, 0, ""},
        {"dropped still held to the limit", "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3E9\r\n", Decision::Drop,
         State::Failed, 413, ""},
        {"within a lower limit", "POST /a HTTP/1.1\r\nContent-Length: 5\r\n\r\nabcde", Decision::Limit5, State::Done, 0,
         "abcde"},
        {"length past a lower limit", "POST /a HTTP/1.1\r\nContent-Length: 6\r\n\r\nabcdef", Decision::Limit5,
         State::Failed, 413, ""},
        {"chunks past a lower limit", "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n3\r\ndef\r\n",
         Decision::Limit5, State::Failed, 413, ""},
    };
    for (const Case& c : cases) {
        for (std::size_t piece : {std::size_t(1), std::size_t(1) << 20}) {
            RequestReader reader(4096, 1000);
            // With this set, feed() stops in Body after the head, before consuming any body byte,
            // so the caller can decide.
            reader.pauseAfterHead(true);
            const std::string bytes = c.bytes + next;
            std::string input;
            std::size_t fed = 0;
            State state = State::Empty;
            bool decided = false;
            while (fed < bytes.size() && state != State::Done && state != State::Failed) {
                input += bytes.substr(fed, piece);
                // fed is clamped to the size so the final, shorter piece ends the outer loop.
                fed = std::min(bytes.size(), fed + piece);
                // After the decision, feed again on the same input so bytes already there are read
                // without waiting for another piece. Body seen after the decision means more bytes
                // are needed.
                while (true) {
                    state = reader.feed(input);
                    if (state != State::Body || decided) break;
                    decided = true;
                    EXPECT_EQ(reader.bodyHeld(), 0u) << c.name << ": nothing of the body read before the decision";
                    EXPECT_EQ(reader.head().target, "/a");
                    // A dropped body is still read to the end of its framing, so the next request
                    // starts in the right place.
                    if (c.decision == Decision::Drop) reader.dropBody();
                    // With Content-Length 6, limitBody(5) fails at once from the head. For chunks,
                    // the failure comes only when feed reaches 3 + 3 = 6 bytes.
                    if (c.decision == Decision::Limit5 && reader.limitBody(5) == State::Failed) {
                        state = State::Failed;
                        break;
                    }
                }
            }
            ASSERT_EQ(state, c.state) << c.name << " in pieces of " << piece;
            EXPECT_TRUE(decided) << c.name;
            if (state == State::Failed) {
                EXPECT_EQ(reader.errorStatus(), c.status) << c.name;
                continue;
            }
            EXPECT_EQ(reader.take().body, c.body) << c.name << " in pieces of " << piece;
            // The request after it is read as it was sent.
            input += bytes.substr(fed);
            ASSERT_EQ(reader.feed(input), State::Done) << c.name;
            EXPECT_EQ(reader.take().target, "/next") << c.name;
        }
    }
}

// Chunks announce no length: a body near the limit holds no more than the limit, however its
// chunks fall (grown by doubling, 3 chunks of 3000 bytes held 12000 for a limit of 10000).
TEST(RequestReader, ChunkedBodiesHoldNoMoreThanTheLimit) {
    // Totals against the limit of 10000: 9000, 9990, 10000 and 9800 bytes, all accepted.
    const struct {
        const char* name;
        std::size_t chunk;
        int count;
    } cases[] = {{"three of 3000", 3000, 3}, {"many of 999", 999, 10}, {"one of 10000", 10000, 1}, {"tiny", 7, 1400}};
    for (const auto& c : cases) {
        std::string bytes = "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n";
        char size[32];
        // The size line is hex, so 3000 is written "bb8" and 999 is written "3e7".
        std::snprintf(size, sizeof size, "%zx\r\n", c.chunk);
        for (int i = 0; i < c.count; ++i) bytes += size + std::string(c.chunk, 'c') + "\r\n";
        bytes += "0\r\n\r\n";
        for (std::size_t piece : {std::size_t(1000), std::size_t(1) << 20}) {
            RequestReader reader(4096, 10000);
            std::string input;
            State state = State::Empty;
            std::size_t most = 0;
            for (std::size_t at = 0; at < bytes.size() && state != State::Done; at += piece) {
                input += bytes.substr(at, piece);
                state = reader.feed(input);
                // Sampled after every feed, so most is the peak the body held at any point.
                most = std::max(most, reader.bodyMemory());
            }
            ASSERT_EQ(state, State::Done) << c.name;
            EXPECT_LE(most, 10000u) << c.name << " in pieces of " << piece;
            const RawRequest request = reader.take();
            EXPECT_EQ(request.body, std::string(c.chunk * static_cast<std::size_t>(c.count), 'c')) << c.name;
            // The taken body's capacity is also held to the limit, not only its length.
            EXPECT_LE(request.body.capacity(), 10000u) << c.name;
        }
    }
}

// A body of one-byte chunks reads as the same body sent whole, however the bytes arrive,
// whether it is kept or dropped, and the bytes after it are left for the next request.
TEST(RequestReader, OneByteChunksReadAsTheBodySentWhole) {
    std::string body;
    // 900 bytes cycling through a to z, under the default limit of 1000.
    for (int i = 0; i < 900; ++i) body += static_cast<char>('a' + i % 26);
    std::string chunks;
    // Each byte becomes the 6-byte chunk "1\r\n" + byte + "\r\n".
    for (char c : body) chunks += std::string("1\r\n") + c + "\r\n";
    // The trailing "GET /next" is an incomplete next request, which must be left unread.
    const std::string bytes = "POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" + chunks + "0\r\n\r\nGET /next";
    for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{5}, std::size_t{64}, std::size_t{1} << 20}) {
        const Outcome kept = read(bytes, piece);
        ASSERT_EQ(kept.state, State::Done) << piece;
        EXPECT_EQ(kept.request.body, body) << piece;
        // What had arrived of the next request when the body ended.
        EXPECT_TRUE(std::string("GET /next").starts_with(kept.rest)) << piece;

        RequestReader reader(4096, 1000);
        reader.pauseAfterHead(true);
        std::string input;
        State state = State::Empty;
        for (std::size_t at = 0; at < bytes.size() && state != State::Done; at += piece) {
            input += bytes.substr(at, piece);
            state = reader.feed(input);
            // Drops only at the first pause, before any body byte is held, then feeds at once to
            // read past bytes already in input.
            if (state == State::Body && reader.bodyHeld() == 0) {
                reader.dropBody();
                state = reader.feed(input);
            }
        }
        ASSERT_EQ(state, State::Done) << piece;
        EXPECT_EQ(reader.take().body, "") << piece;
        // After a dropped body, only the arrived part of the next request remains.
        EXPECT_TRUE(std::string("GET /next").starts_with(input)) << piece;
    }
    // One byte past the limit in one-byte chunks is refused as a body sent whole would be.
    std::string over;
    // 1001 one-byte chunks add up to one byte past the limit of 1000.
    for (int i = 0; i < 1001; ++i) over += "1\r\nA\r\n";
    const Outcome refused = read("POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" + over + "0\r\n\r\n", 7);
    EXPECT_EQ(refused.state, State::Failed);
    EXPECT_EQ(refused.status, 413);
}
