#include "ini/ini_file.h"

#include "text/encoding.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <unordered_map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::ini {

namespace {

constexpr std::size_t npos = std::string::npos;
constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr mode_t kOwnerOnly = 0600;

// A view, so that walking many lines allocates nothing for those that are no header or key.
std::string_view trimmed(std::string_view text) { return text::trimView(text); }

bool isComment(std::string_view trimmed) { return !trimmed.empty() && trimmed.front() == ';'; }

// Section name of a header line, or false when the line is no header.
bool headerName(std::string_view line, std::string& name) {
    const std::string_view t = trimmed(line);
    if (t.empty() || t.front() != '[') return false;
    const std::size_t close = t.find(']');
    name = trimmed(t.substr(1, close == npos ? npos : close - 1));
    return true;
}

// Key and raw value of a "key=value" line; false for comments, blank lines and lines
// without '=' (those have no value and read as missing).
bool keyValue(std::string_view line, std::string& key, std::string& value) {
    const std::string_view t = trimmed(line);
    if (t.empty() || isComment(t) || t.front() == '[') return false;
    const std::size_t eq = t.find('=');
    if (eq == npos) return false;
    const std::string_view name = trimmed(t.substr(0, eq));
    if (name.empty()) return false;
    key = name;
    value = trimmed(t.substr(eq + 1));
    return true;
}

std::string unquote(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    return std::string(value);
}

std::string sanitize(std::string_view text, std::string_view forbidden) {
    std::string out(text);
    for (char& c : out) {
        if (c == '\r' || c == '\n' || forbidden.find(c) != npos) c = ' ';
    }
    return out;
}

// Writes to a new file beside the target, then renames it over the target, so a reader
// or a crash never sees half a file.
bool writeAtomically(const std::string& path, const std::string& content, const FileOwner& owner) {
    std::string target = path;
    struct stat st {};
    bool exists = false;
    if (lstat(path.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) {
            // Replace the file the link points to, not the link.
            char resolved[PATH_MAX];
            if (!realpath(path.c_str(), resolved)) return false;
            target = resolved;
            if (stat(target.c_str(), &st) != 0) return false;
        }
        exists = true;
    }
    static std::atomic<unsigned> counter{0};
    const std::string temp = target + ".tmp" + std::to_string(getpid()) + "_" + std::to_string(counter++);
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kOwnerOnly);
    if (fd < 0) return false;
    bool ok = true;
    if (exists) ok = fchmod(fd, st.st_mode & kOwnerOnly) == 0;
    if (ok && (owner.user != static_cast<uid_t>(-1) || owner.group != static_cast<gid_t>(-1)))
        ok = fchown(fd, owner.user, owner.group) == 0;
    const char* data = content.data();
    std::size_t left = content.size();
    while (ok && left > 0) {
        const ssize_t n = write(fd, data, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) { ok = false; break; }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    ok = ok && fsync(fd) == 0;
    ok = (close(fd) == 0) && ok;
    ok = ok && rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) {
        const int error = errno;  // the caller reports why, not the clean-up's outcome
        unlink(temp.c_str());
        errno = error;
    }
    return ok;
}

bool sameInstant(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// The same file, unchanged: a writer moves its size or modification time, a truncation its
// change time too.
bool unchanged(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           sameInstant(a.st_mtim, b.st_mtim) && sameInstant(a.st_ctim, b.st_ctim);
}

struct WholeRead {
    int error = 0;
    NotWhole notWhole = NotWhole::No;
    std::uint64_t size = 0;
};

// The whole file, or why nothing of it counts (then content is left empty).
WholeRead readWhole(const std::string& path, std::size_t maxBytes, std::string& content) {
    // O_NONBLOCK: opening a FIFO put in the file's place must not wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return {errno};
    WholeRead result;
    struct stat before {};
    if (::fstat(fd, &before) != 0) {
        result.error = errno;
    } else if (S_ISDIR(before.st_mode)) {
        result.error = EISDIR;
    } else if (!S_ISREG(before.st_mode)) {
        result.notWhole = NotWhole::NotRegularFile;
    } else if (result.size = static_cast<std::uint64_t>(before.st_size); result.size > maxBytes) {
        result.notWhole = NotWhole::TooLarge;
    } else {
        content.reserve(static_cast<std::size_t>(result.size));
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                content.append(buffer, static_cast<std::size_t>(n));
                // Grown past the limit while read: a writer is at work.
                if (content.size() > maxBytes) {
                    result.notWhole = NotWhole::ChangedWhileRead;
                    break;
                }
            } else if (n == 0) {
                break;
            } else if (errno != EINTR) {
                result.error = errno;
                break;
            }
        }
        struct stat after {};
        if (result.error == 0 && result.notWhole == NotWhole::No &&
            (::fstat(fd, &after) != 0 || !unchanged(before, after) ||
             content.size() != static_cast<std::uint64_t>(after.st_size)))
            result.notWhole = NotWhole::ChangedWhileRead;
    }
    ::close(fd);
    if (result.error != 0 || result.notWhole != NotWhole::No) content.clear();
    return result;
}

}  // namespace

IniFile::IniFile(std::string path, std::size_t maxBytes) : path_(std::move(path)) {
    std::string content;
    const WholeRead read = readWhole(path_, maxBytes, content);
    readError_ = read.error;
    notWhole_ = read.notWhole;
    fileSize_ = read.size;
    if (readError_ != 0 || notWhole_ != NotWhole::No) return;
    if (content.starts_with(kBom)) {
        bom_ = true;
        content.erase(0, kBom.size());
    }
    std::size_t pos = 0;
    while (pos < content.size()) {
        std::size_t end = content.find('\n', pos);
        if (end == npos) end = content.size();
        std::string line = content.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
            crlf_ = true;
        }
        lines_.push_back(std::move(line));
        pos = end + 1;
    }
}

// One walk gives both: what counts follows the same rules as findSection and findKey. Names
// are looked up by their lower-case form, so a file of many sections or keys costs no more
// per line than a small one.
void IniFile::scan(const std::function<void(const Finding&)>& onFinding,
                   const std::function<void(const Entry&)>& onEntry) const {
    struct Seen {
        std::string name;
        std::size_t line;
    };
    std::vector<Seen> sections;                                  // the first of each name
    std::unordered_map<std::string, std::size_t> sectionByName;  // index in sections
    std::unordered_map<std::string, std::size_t> keyLines;       // of the current section, when it is read
    std::size_t current = npos;  // index in sections
    bool read = false;
    std::string name, key, value;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const std::size_t line = i + 1;
        if (headerName(lines_[i], name)) {
            keyLines.clear();
            const auto [it, first] = sectionByName.try_emplace(text::lowerAscii(name), sections.size());
            current = it->second;
            read = first;
            if (!read) {
                if (onFinding) onFinding({Finding::Kind::RepeatedSection, line, sections[current].line, name, {}});
            } else {
                sections.push_back({name, line});
                if (onEntry) onEntry({name, {}, line});
            }
            continue;
        }
        const std::string_view t = trimmed(lines_[i]);
        if (t.empty() || isComment(t)) continue;
        if (!keyValue(lines_[i], key, value)) {
            if (onFinding) onFinding({Finding::Kind::LineNotRead, line, 0, {}, {}});
        } else if (current == npos) {
            if (onFinding) onFinding({Finding::Kind::KeyOutsideSection, line, 0, {}, {}});
        } else if (read) {
            const auto [it, first] = keyLines.try_emplace(text::lowerAscii(key), line);
            if (!first) {
                if (onFinding) onFinding({Finding::Kind::RepeatedKey, line, it->second, sections[current].name, key});
            } else if (onEntry) {
                onEntry({sections[current].name, key, line});
            }
        }
    }
}

std::vector<Finding> IniFile::findings() const {
    std::vector<Finding> out;
    scan([&](const Finding& f) { out.push_back(f); }, {});
    return out;
}

std::vector<Entry> IniFile::entries() const {
    std::vector<Entry> out;
    scan({}, [&](const Entry& e) { out.push_back(e); });
    return out;
}

std::size_t IniFile::keyLine(std::string_view section, std::string_view key) const {
    const std::size_t header = findSection(section);
    if (header == npos) return 0;
    const std::size_t line = findKey(header, key);
    return line == npos ? 0 : line + 1;
}

std::size_t IniFile::findSection(std::string_view section) const {
    std::string name;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (headerName(lines_[i], name) && text::equalsNoCase(name, section)) return i;
    }
    return npos;
}

std::size_t IniFile::sectionEnd(std::size_t header) const {
    std::string name;
    std::size_t i = header + 1;
    while (i < lines_.size() && !headerName(lines_[i], name)) ++i;
    return i;
}

std::size_t IniFile::findKey(std::size_t header, std::string_view key) const {
    std::string name, value;
    const std::size_t end = sectionEnd(header);
    for (std::size_t i = header + 1; i < end; ++i) {
        if (keyValue(lines_[i], name, value) && text::equalsNoCase(name, key)) return i;
    }
    return npos;
}

std::string IniFile::readString(std::string_view section, std::string_view key, std::string_view fallback) const {
    const std::size_t header = findSection(section);
    if (header == npos) return std::string(fallback);
    const std::size_t line = findKey(header, key);
    if (line == npos) return std::string(fallback);
    std::string name, value;
    keyValue(lines_[line], name, value);
    return unquote(value);
}

long long IniFile::readInteger(std::string_view section, std::string_view key, long long fallback) const {
    return text::toIntDef(readString(section, key, ""), fallback);
}

bool IniFile::readBool(std::string_view section, std::string_view key, bool fallback) const {
    return readInteger(section, key, fallback ? 1 : 0) != 0;
}

void IniFile::writeString(std::string_view section, std::string_view key, std::string_view value) {
    const std::string sectionName = text::trim(sanitize(section, "]"));
    const std::string keyName = text::trim(sanitize(key, "="));
    const std::string cleanValue = sanitize(value, "");
    std::size_t header = findSection(sectionName);
    if (header == npos) {
        if (!lines_.empty() && !text::trim(lines_.back()).empty()) lines_.emplace_back();
        lines_.push_back("[" + sectionName + "]");
        lines_.push_back(keyName + "=" + cleanValue);
        return;
    }
    const std::size_t line = findKey(header, keyName);
    if (line != npos) {
        std::string stored, old;
        keyValue(lines_[line], stored, old);
        lines_[line] = stored + "=" + cleanValue;
        return;
    }
    // After the section's last non-blank line, so the blank line before the next section stays.
    std::size_t insertAt = sectionEnd(header);
    while (insertAt > header + 1 && text::trim(lines_[insertAt - 1]).empty()) --insertAt;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt), keyName + "=" + cleanValue);
}

void IniFile::writeInteger(std::string_view section, std::string_view key, long long value) {
    writeString(section, key, std::to_string(value));
}

void IniFile::writeBool(std::string_view section, std::string_view key, bool value) {
    writeString(section, key, value ? "1" : "0");
}

bool IniFile::save(const FileOwner& owner) const {
    const std::string_view eol = crlf_ ? "\r\n" : "\n";
    std::string content;
    if (bom_) content += kBom;
    for (const auto& line : lines_) {
        content += line;
        content += eol;
    }
    return writeAtomically(path_, content, owner);
}

}  // namespace platform::ini
