#pragma once
// Settings files with the Windows profile-file rules: section and key names compared
// without regard to case, a missing file or key gives the default, writing updates a key
// in place and keeps every other key, section and comment.
// Reading: "key=value" lines, name and value trimmed of blanks, one pair of matching
// surrounding quotes (" or ') removed from the value; only the first section of a name
// and the first key of a name in it count; lines starting with ';' are comments. Bytes
// are kept as they are (no code-page conversion); a UTF-8 byte-order mark and CR-LF line
// ends are kept on saving.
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

class IniFile {
public:
    explicit IniFile(std::string path);  // reads the file when it exists

    const std::string& path() const { return path_; }
    // errno of reading the file (ENOENT when missing), 0 when it was read.
    int readError() const { return readError_; }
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
    void scan(std::vector<Finding>* findings, std::vector<Entry>* entries) const;
    std::size_t findSection(std::string_view section) const;
    std::size_t sectionEnd(std::size_t header) const;
    std::size_t findKey(std::size_t header, std::string_view key) const;

    std::string path_;
    std::vector<std::string> lines_;
    bool crlf_ = false;
    bool bom_ = false;
    int readError_ = 0;
};

}  // namespace platform::ini
