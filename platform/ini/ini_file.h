#pragma once
// Settings files with the Windows profile-file rules: section and key names compared
// without regard to case, a missing file or key gives the default, writing updates a key
// in place and keeps every other key, section and comment.
// Reading: "key=value" lines, name and value trimmed of blanks, one pair of matching
// surrounding quotes (" or ') removed from the value; only the first section of a name
// and the first key of a name in it count; lines starting with ';' are comments. Bytes
// are kept as they are (no code-page conversion); a UTF-8 byte-order mark and CR-LF line
// ends are kept on saving.
// A file is taken only when it was read whole: a regular file, no larger than the limit
// given, and the same size and times before and after the read (else nothing of it counts).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace platform::ini {

// Who owns a saved file: -1 keeps the saving process's user or group.
struct FileOwner {
    uid_t user = static_cast<uid_t>(-1);
    gid_t group = static_cast<gid_t>(-1);
};

// What the reader passes over without reading; lines count from 1.
struct Finding {
    enum class Kind {
        RepeatedSection,  // a second section of a name: the first is read
        RepeatedKey,      // a second key of a name in a section: the first is read
        KeyOutsideSection,  // a "key=value" line before any section
        LineNotRead,      // neither section, key, comment nor blank
    };
    Kind kind;
    std::size_t line = 0;      // the line that is not read
    std::size_t readLine = 0;  // repeated ones: the line of the one that is read
    std::string section;       // as written there (repeated ones)
    std::string key;           // RepeatedKey
};

// A section or key that is read, as written, with its line.
struct Entry {
    std::string section;
    std::string key;  // empty: the section's header
    std::size_t line = 0;
};

// Why a file that opened was not taken, though no system error stopped the reading.
enum class NotWhole {
    No,
    NotRegularFile,    // a FIFO, a device or a socket: never read (a FIFO would give nothing, or hang)
    TooLarge,          // larger than the limit: not read at all
    ChangedWhileRead,  // written to while it was read: what was read may be cut
};

inline constexpr std::size_t kNoSizeLimit = std::numeric_limits<std::size_t>::max();

class IniFile {
public:
    // Reads the file when it exists; one of more than maxBytes is not read.
    explicit IniFile(std::string path, std::size_t maxBytes = kNoSizeLimit);

    const std::string& path() const { return path_; }
    // errno of reading the file (ENOENT when missing, EISDIR for a folder), 0 when it was read.
    int readError() const { return readError_; }
    // Why an opened file was not taken (then it reads as empty); No when it was read whole.
    NotWhole notWhole() const { return notWhole_; }
    // Its size in bytes when it was opened (what was read, when it was taken).
    std::uint64_t fileSize() const { return fileSize_; }
    // One walk over the lines, in file order: each line passed over to onFinding, each section
    // and key that counts to onEntry (either may be empty). Costs one look-up per line, however
    // many sections and keys there are.
    void scan(const std::function<void(const Finding&)>& onFinding,
              const std::function<void(const Entry&)>& onEntry) const;
    std::vector<Finding> findings() const;
    // The sections and keys that count, in file order.
    std::vector<Entry> entries() const;
    // Line of the key that is read, 0 when there is none.
    std::size_t keyLine(std::string_view section, std::string_view key) const;
    std::string readString(std::string_view section, std::string_view key, std::string_view fallback) const;
    // Decimal integer (also 0x hex, as the profile functions); non-numbers give the default.
    long long readInteger(std::string_view section, std::string_view key, long long fallback) const;
    // Read as an integer: non-zero is true; a text that is no number gives the default.
    bool readBool(std::string_view section, std::string_view key, bool fallback) const;

    // Line breaks in a name or value become blanks (as do ']' in a section name and '=' in
    // a key), so a written value can never add lines or keys of its own.
    void writeString(std::string_view section, std::string_view key, std::string_view value);
    void writeInteger(std::string_view section, std::string_view key, long long value);
    void writeBool(std::string_view section, std::string_view key, bool value);  // "1" / "0"
    // Writes the file back (atomically), readable and writable by its owner only: settings
    // hold passwords. The new file is created so from the start; an existing file's mode is
    // narrowed to that, never widened. Returns false on an I/O error (also when the owner
    // cannot be given), errno telling why.
    bool save(const FileOwner& owner = {}) const;

private:
    std::size_t findSection(std::string_view section) const;
    std::size_t sectionEnd(std::size_t header) const;
    std::size_t findKey(std::size_t header, std::string_view key) const;

    std::string path_;
    std::vector<std::string> lines_;
    bool crlf_ = false;
    bool bom_ = false;
    int readError_ = 0;
    NotWhole notWhole_ = NotWhole::No;
    std::uint64_t fileSize_ = 0;
};

}  // namespace platform::ini
