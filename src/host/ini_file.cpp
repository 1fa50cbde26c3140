// INI files read and written as Windows does: sections and keys without regard to
// case, values trimmed and unquoted, and a write that keeps every other byte.
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "host_internal.h"
#include "text/text.hpp"
#include "velhost/files.h"
#include "velhost/profile.h"

namespace fs = std::filesystem;

namespace {

// Strips spaces, tabs and "\r" from both ends; a line of blanks only gives an empty view.
std::string_view Trim(std::string_view t)
{
    const auto first = t.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = t.find_last_not_of(" \t\r");
    return t.substr(first, last - first + 1);
}

// A missing file fails as kNotFound and any other open failure as kCannotOpen, both with errno; a
// failed read falls back to EIO when errno is zero. `content` is only assigned on success.
VelResult ReadWhole(const std::string& fileName, std::string& content)
{
    std::ifstream in(fileName, std::ios::binary);
    if (!in) {
        const int err = errno;
        return VelResult::Failed(err == ENOENT ? VelStatus::kNotFound : VelStatus::kCannotOpen, fileName, err);
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad())
        return VelResult::Failed(VelStatus::kCannotRead, fileName, errno != 0 ? errno : EIO);
    content = buffer.str();
    return {};
}

// Lines without their "\n" (a "\r" stays, so that the file's line ends survive).
std::vector<std::string> SplitLines(const std::string& content, bool& endsWithBreak)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < content.size()) {
        const auto end = content.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(content.substr(start));
            break;
        }
        lines.push_back(content.substr(start, end - start));
        start = end + 1;
    }
    // Tells the rejoin whether to add a final "\n". For example, "a\nb\n" gives {"a","b"} and
    // true, so no empty last line is produced.
    endsWithBreak = !content.empty() && content.back() == '\n';
    return lines;
}

// Name of the section a line opens, or nullopt.
std::optional<std::string_view> SectionOf(std::string_view line)
{
    const std::string_view t = Trim(line);
    if (t.empty() || t.front() != '[')
        return std::nullopt;
    // A "[abc" with no closing bracket takes the rest of the line as the name; "[ x ]" gives "x".
    const auto close = t.find(']');
    return Trim(t.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
}

// Key of a "key=value" line, or nullopt for anything else (comments included).
std::optional<std::string_view> KeyOf(std::string_view line)
{
    const std::string_view t = Trim(line);
    if (t.empty() || t.front() == ';' || t.front() == '[')
        return std::nullopt;
    const auto eq = t.find('=');
    if (eq == std::string_view::npos)
        return std::nullopt;
    return Trim(t.substr(0, eq));
}

std::string_view ValueOf(std::string_view line)
{
    // Only called on lines KeyOf accepted, so an '=' is always present; the value is the trimmed
    // text after the first one.
    const auto eq = line.find('=');
    return Trim(line.substr(eq + 1));
}

// Removes one matching pair of double or single quotes; a lone quote character (size 1) is kept.
std::string_view Unquote(std::string_view v)
{
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

// Fits a C buffer that keeps room for the terminator: at most bufferSize-1 bytes, backed up past
// UTF-8 continuation bytes. With bufferSize 4 and "ab" followed by the two bytes of "é", n is 3,
// lands on a continuation byte, and "ab" is returned.
std::string CutTo(std::string_view text, std::size_t bufferSize)
{
    if (bufferSize == 0)
        return {};
    std::size_t n = std::min(text.size(), bufferSize - 1);
    if (n < text.size())
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
    return std::string(text.substr(0, n));
}

bool HasBreak(const char* s)
{
    return s != nullptr && std::string_view(s).find_first_of("\r\n") != std::string_view::npos;
}

} // namespace

// Moves the result's error into errno for callers that expect the C convention.
bool velReplaceFile(const std::string& fileName, const std::string& content)
{
    const VelResult written = velWriteFileAtomically(fileName, content);
    if (!written)
        errno = written.error;
    return static_cast<bool>(written);
}

std::string velIniValue(const std::string& content, std::string_view section, std::string_view key,
                        std::string_view def, std::size_t bufferSize)
{
    bool endsWithBreak = false;
    bool inSection = false;
    for (const std::string& line : SplitLines(content, endsWithBreak)) {
        // Each header resets inSection, so a section name repeated later in the file is searched
        // again; the first matching key wins.
        if (auto name = SectionOf(line)) {
            inSection = EqualsNoCase(*name, Trim(section));
            continue;
        }
        if (!inSection)
            continue;
        if (auto k = KeyOf(line); k && EqualsNoCase(*k, Trim(key)))
            return CutTo(Unquote(ValueOf(line)), bufferSize);
    }
    // The default goes through the same trim and cut as a found value.
    return CutTo(Trim(def), bufferSize);
}

bool velIniNamesValid(const char* section, const char* key, const char* value)
{
    // The section is required and must not be blank; no name may hold a line break, and the
    // section may not hold ']'. A null key (section removal) is allowed; otherwise the key must
    // not be blank, hold '=' or start with '[' or ';', so that it reads back as a key.
    return section != nullptr && !Trim(section).empty() && !HasBreak(section) && !HasBreak(key) && !HasBreak(value) &&
           std::string_view(section).find(']') == std::string_view::npos &&
           (key == nullptr || (!Trim(key).empty() && std::string_view(key).find('=') == std::string_view::npos &&
                               Trim(key).front() != '[' && Trim(key).front() != ';'));
}

bool velIniSetValue(std::string& content, const char* section, const char* key, const char* value)
{
    // The line end is taken from the first line: "\r\n" when it ends with "\r". New lines carry
    // `cr` because the rejoin adds the '\n'.
    bool endsWithBreak = true;
    std::vector<std::string> lines = SplitLines(content, endsWithBreak);
    const std::string eol = (!lines.empty() && !lines.front().empty() && lines.front().back() == '\r') ? "\r\n" : "\n";
    const std::string cr = eol.size() == 2 ? "\r" : "";

    // header equal to lines.size() means the section is absent; end becomes one past the section's
    // last line.
    std::size_t header = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (auto name = SectionOf(lines[i]); name && EqualsNoCase(*name, Trim(section))) {
            header = i;
            break;
        }
    }
    std::size_t end = header;
    if (header < lines.size()) {
        end = header + 1;
        while (end < lines.size() && !SectionOf(lines[end]))
            ++end;
    }

    // A null key removes the header and every line up to the next header.
    if (key == nullptr) {
        if (header == lines.size())
            return false;
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(header),
                    lines.begin() + static_cast<std::ptrdiff_t>(end));
    } else {
        std::size_t found = lines.size();
        for (std::size_t i = header + 1; i < end; ++i)
            if (auto k = KeyOf(lines[i]); k && EqualsNoCase(*k, Trim(key))) {
                found = i;
                break;
            }
        if (value == nullptr) {
            if (found == lines.size())
                return false;
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(found));
        } else if (found != lines.size()) {
            // Keeps the key as written, with its case, but spaces around the old '=' are lost.
            lines[found] = std::string(*KeyOf(lines[found])) + "=" + value + cr;
        } else if (header != lines.size()) {
            // The new key goes after the section's last non-blank line, so blank lines separating
            // sections stay below it.
            std::size_t at = end;
            while (at > header + 1 && Trim(lines[at - 1]).empty())
                --at;
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), std::string(Trim(key)) + "=" + value + cr);
        } else {
            // An absent section is appended with its key, and the text then ends with a line
            // break.
            lines.push_back("[" + std::string(Trim(section)) + "]" + cr);
            lines.push_back(std::string(Trim(key)) + "=" + value + cr);
            endsWithBreak = true;
        }
    }
    std::string out;
    // Lines are joined with '\n'; a final one is added only if the text had one or a section was
    // appended.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        out += lines[i];
        if (i + 1 < lines.size() || endsWithBreak)
            out += '\n';
    }
    content = std::move(out);
    return true;
}

std::string velGetPrivateProfileString(std::string_view section, std::string_view key, std::string_view def,
                                       const std::string& fileName, std::size_t bufferSize)
{
    std::string content;
    // A missing or unreadable file reads as empty, so the default is returned.
    if (fileName.empty() || !ReadWhole(fileName, content))
        content.clear();
    return velIniValue(content, section, key, def, bufferSize);
}

bool velWritePrivateProfileString(const char* section, const char* key, const char* value, const std::string& fileName)
{
    if (fileName.empty() || !velIniNamesValid(section, key, value)) {
        errno = EINVAL;
        return false;
    }
    // Read, changed and written under the lock, so that two programs writing different
    // keys at the same time both keep theirs.
    const VelFileLock lock(fileName);
    // The lock's failure code becomes errno.
    if (!lock.locked()) {
        errno = lock.result().error;
        return false;
    }
    std::string content;
    std::error_code ec;
    if (fs::exists(fileName, ec)) {
        // A file that exists but does not read is left alone rather than replaced by the
        // one key.
        if (const VelResult read = ReadWhole(fileName, content); !read) {
            errno = read.error != 0 ? read.error : EACCES;
            return false;
        }
    }
    // Removing a key or section that is not there changes nothing and counts as success without a
    // write.
    if (!velIniSetValue(content, section, key, value))
        return true;
    // On failure errno is set and the old file is left as it was.
    return velReplaceFile(fileName, content);
}
