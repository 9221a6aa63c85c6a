#pragma once
// Where the characters of written JSON go. Every Append returns a count, negative when the
// write failed or fell short, which stops the writing.
#include <cstdint>
#include <iosfwd>
#include <string>

#include "json_object.h"

namespace jsonobject {

class TJsonWriter {
public:
    virtual ~TJsonWriter() = default;
    virtual std::int64_t Append(const char16_t* buf, std::size_t Size) = 0;
    std::int64_t Append(const char16_t* buf);
    virtual void Reset() = 0;
};

class TJsonWriterString final : public TJsonWriter {
public:
    TJsonWriterString() { FBuf.reserve(32); }
    std::int64_t Append(const char16_t* buf, std::size_t Size) override {
        FBuf.append(buf, Size);
        return static_cast<std::int64_t>(Size);
    }
    using TJsonWriter::Append;
    void Reset() override { FBuf.clear(); }
    const std::u16string& GetString() const { return FBuf; }
    std::u16string& Data() { return FBuf; }
    std::size_t Position() const { return FBuf.size(); }
    void TrimRight();

private:
    std::u16string FBuf;
};

// Collects UTF-8 text directly (the form the rest of the system uses).
class TJsonWriterUtf8 final : public TJsonWriter {
public:
    std::int64_t Append(const char16_t* buf, std::size_t Size) override;
    using TJsonWriter::Append;
    void Reset() override { FBuf.clear(); }
    const std::string& GetString() const { return FBuf; }

private:
    std::string FBuf;
};

// Writes the low byte of each character.
class TJsonAnsiWriterStream final : public TJsonWriter {
public:
    explicit TJsonAnsiWriterStream(std::ostream& s) : FStream(s) {}
    std::int64_t Append(const char16_t* buf, std::size_t Size) override;
    using TJsonWriter::Append;
    void Reset() override {}

private:
    std::ostream& FStream;
};

// Writes UTF-16 little-endian, two bytes per character, no byte-order mark.
class TJsonUnicodeWriterStream final : public TJsonWriter {
public:
    explicit TJsonUnicodeWriterStream(std::ostream& s) : FStream(s) {}
    std::int64_t Append(const char16_t* buf, std::size_t Size) override;
    using TJsonWriter::Append;
    void Reset() override {}

private:
    std::ostream& FStream;
};

// Counts characters, writes nothing.
class TJsonWriterFake final : public TJsonWriter {
public:
    std::int64_t Append(const char16_t*, std::size_t Size) override {
        FSize += static_cast<std::int64_t>(Size);
        return FSize;
    }
    using TJsonWriter::Append;
    void Reset() override { FSize = 0; }
    std::int64_t size() const { return FSize; }

private:
    std::int64_t FSize = 0;
};

// Sends the low byte of each character over a connected socket. Never raises SIGPIPE;
// a failed or short send makes it return -1.
class TJsonWriterSock final : public TJsonWriter {
public:
    explicit TJsonWriterSock(int socket) : FSocket(socket) {}
    std::int64_t Append(const char16_t* buf, std::size_t Size) override;
    using TJsonWriter::Append;
    void Reset() override { FSize = 0; }
    int Socket() const { return FSocket; }
    std::int64_t Size() const { return FSize; }

private:
    int FSocket;
    std::int64_t FSize = 0;
};

// Text bodies of strings and names.
std::int64_t WriteEscapedText(TJsonWriter& w, std::u16string_view s);
std::int64_t WriteRawText(TJsonWriter& w, std::u16string_view s);

}  // namespace jsonobject
