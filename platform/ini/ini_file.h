#pragma once
// Settings files with the Windows profile-file rules: section and key names compared
// without regard to case, a missing file or key gives the default, writing updates a key
// in place and keeps every other key, section and comment.
#include <string>
#include <string_view>
#include <vector>

namespace platform::ini {

class IniFile {
public:
    explicit IniFile(std::string path);  // reads the file when it exists

    const std::string& path() const { return path_; }
    std::string readString(std::string_view section, std::string_view key, std::string_view fallback) const;
    // Decimal integer (also 0x hex, as the profile functions); non-numbers give the default.
    long long readInteger(std::string_view section, std::string_view key, long long fallback) const;
    // Read as an integer: non-zero is true; a text that is no number gives the default.
    bool readBool(std::string_view section, std::string_view key, bool fallback) const;

    void writeString(std::string_view section, std::string_view key, std::string_view value);
    void writeInteger(std::string_view section, std::string_view key, long long value);
    void writeBool(std::string_view section, std::string_view key, bool value);  // "1" / "0"
    // Writes the file back (atomically); returns false on an I/O error.
    bool save() const;

private:
    std::string path_;
    std::vector<std::string> lines_;
};

}  // namespace platform::ini
