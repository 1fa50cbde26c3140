// Locale-free formatting and parsing, UTF-8 case folding, sorting and joining.
#include "text/text.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <locale.h>

namespace {

// The "C" locale, made once; formatting switches to it for the calling thread only.
locale_t CLocale()
{
    // A function-local static, so the "C" locale object is made on the first call with thread-safe
    // initialization and then shared by every CLocaleScope for the rest of the process.
    static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

// Installs the "C" locale for the calling thread on construction and puts the earlier one back on
// destruction, so printf-family calls made inside the scope always write '.' as the decimal point.
// Other threads and the global locale are left alone. Copying is deleted so that only one object
// restores the saved locale.
class CLocaleScope {
public:
    CLocaleScope() : previous_(uselocale(CLocale())) {}
    ~CLocaleScope() { uselocale(previous_); }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    // Whatever uselocale reported as the thread's locale before the scope began; the destructor
    // hands exactly this value back.
    locale_t previous_;
};

// Decodes one code point at text[i]; advances i. Invalid bytes come back as
// 0x110000 + byte so that they sort after every character and never equal one.
char32_t NextCodePoint(std::string_view text, std::size_t& i)
{
    // The caller must ensure i < text.size(). Example: "é" is C3 A9; cp starts at 0x03, becomes
    // (0x03 << 6) | 0x29 = 0xE9, and i advances by 2.
    const auto b0 = static_cast<unsigned char>(text[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    // len stays 0 for a lone continuation byte (0x80 to 0xBF) and for lead bytes 0xF8 to 0xFF,
    // which sends them to the invalid-byte path below.
    int len = 0;
    char32_t cp = 0;
    // min rejects overlong forms. C0 80 decodes to 0, which is below 0x80, so it comes back as
    // 0x110000 + 0xC0.
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        cp = b0 & 0x1F;
        min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        cp = b0 & 0x0F;
        min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        cp = b0 & 0x07;
        min = 0x10000;
    }
    // A sequence cut off at the end consumes only its lead byte, so each remaining byte is decoded
    // on its own by the next calls.
    if (len == 0 || i + len > text.size()) {
        ++i;
        return 0x110000 + b0;
    }
    for (int k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        // Only the lead byte is consumed here. The byte that broke the sequence is read again by
        // the next call and judged on its own.
        if ((b & 0xC0) != 0x80) {
            ++i;
            return 0x110000 + b0;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // Values above 0x10FFFF and UTF-16 surrogates are refused. For example, F4 90 80 80 decodes to
    // 0x110000 and is rejected.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return 0x110000 + b0;
    }
    i += len;
    return cp;
}

// Lowers ASCII capitals, the Latin-1 capitals and four Latin Extended-A capitals. Every other
// value, including the 0x110000 + byte values for invalid bytes, is returned unchanged. Each
// mapping keeps the UTF-8 length of the character, for example 'É' 0xC9 becomes 0xE9.
char32_t FoldCodePoint(char32_t c)
{
    if (c >= 'A' && c <= 'Z')
        return c + 0x20;
    // 0xD7 is the multiplication sign, not a letter; adding 0x20 would give the division sign, so
    // it is excluded.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return c + 0x20;
    switch (c) {
    case 0x0152:
        return 0x0153; // Œ
    case 0x0160:
        return 0x0161; // Š
    case 0x017D:
        return 0x017E; // Ž
    case 0x0178:
        return 0x00FF; // Ÿ
    default:
        return c;
    }
}

// Expects a code point no greater than 0x10FFFF. The callers pass either a folded valid point or
// U+FFFD in its place.
void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Strips spaces, tabs, CR and LF from both ends and returns a view into the same buffer. The
// parsers below use it.
std::string_view Trim(std::string_view t)
{
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t' || t.front() == '\r' || t.front() == '\n'))
        t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\r' || t.back() == '\n'))
        t.remove_suffix(1);
    return t;
}

} // namespace

// Works in two passes: vsnprintf with a null buffer measures the output, then a second call writes
// into a string of that size plus room for the terminating NUL. The result is empty for a null
// format, a formatting error or an output of zero length.
std::string FormatStringV(const char* format, va_list args)
{
    if (format == nullptr)
        return {};
    // The scope spans both passes, so the measured length and the written text use the same
    // decimal point.
    CLocaleScope cLocale;
    va_list sizing;
    // The measuring pass consumes its va_list, so it works on a copy and the original stays fresh
    // for the writing pass.
    va_copy(sizing, args);
    const int needed = std::vsnprintf(nullptr, 0, format, sizing);
    va_end(sizing);
    if (needed <= 0)
        return {};
    std::string out(static_cast<std::size_t>(needed) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(static_cast<std::size_t>(needed));
    return out;
}

std::string FormatString(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string out = FormatStringV(format, args);
    va_end(args);
    return out;
}

// at must index a '%'. The parser reads flags, then a width or '*', then an optional precision or
// '*', then one letter from s, d, i, f, g, e or x. length counts from the '%' through that letter.
// Example: "%-8.2f" gives flags "-", width 8, precision 2 and length 6. "%1234d" reads width 123,
// then meets '4' instead of a letter and returns nullopt.
std::optional<PatternConversion> ReadPatternConversion(std::string_view pattern, std::size_t at)
{
    // Small bounded numbers only: a width or precision from the data cannot ask printf
    // for a huge buffer.
    const auto digits = [&](std::size_t& j, std::size_t most) {
        // Reads at most `most` digits, so a width is at most 999 and a precision at most 99.
        int value = 0;
        for (std::size_t count = 0; count < most && j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9';
             ++count)
            value = value * 10 + (pattern[j++] - '0');
        return value;
    };
    PatternConversion conversion;
    std::size_t j = at + 1;
    const std::size_t flagsAt = j;
    while (j < pattern.size() && std::string_view("-+ #0").find(pattern[j]) != std::string_view::npos)
        ++j;
    conversion.flags = pattern.substr(flagsAt, j - flagsAt);
    if (j < pattern.size() && pattern[j] == '*') {
        conversion.widthFromArg = true;
        ++j;
    } else {
        const std::size_t widthAt = j;
        const int width = digits(j, 3);
        // The width is set only when a digit was actually read, so "%s" keeps the default width.
        if (j > widthAt)
            conversion.width = width;
    }
    if (j < pattern.size() && pattern[j] == '.') {
        conversion.hasPrecision = true;
        ++j;
        if (j < pattern.size() && pattern[j] == '*') {
            conversion.precisionFromArg = true;
            ++j;
        } else {
            // "%.f" reads no digits and leaves precision 0, which is also how printf reads it.
            conversion.precision = digits(j, 2);
        }
    }
    if (j >= pattern.size() || std::string_view("sdifgex").find(pattern[j]) == std::string_view::npos)
        return std::nullopt;
    conversion.conversion = pattern[j];
    conversion.length = j + 1 - at;
    return conversion;
}

// Fills conversions from args by position: each conversion takes one argument, and each '*' takes
// one more before it. Every conversion is rebuilt from its parsed parts and passed to FormatString
// with a single value whose type matches the letter. Missing arguments print as empty text or 0.
std::string FormatPattern(std::string_view pattern, const std::vector<PatternArg>& args)
{
    std::string out;
    out.reserve(pattern.size() + 16);
    std::size_t next = 0;
    std::size_t i = 0;
    while (i < pattern.size()) {
        const char c = pattern[i];
        if (c != '%') {
            out += c;
            ++i;
            continue;
        }
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            out += '%';
            i += 2;
            continue;
        }
        const std::optional<PatternConversion> found = ReadPatternConversion(pattern, i);
        // Examples are a trailing "100%" or "%z": the '%' is copied and the next character is then
        // treated as plain text.
        if (!found) {
            out += c; // not a conversion we fill: keep the text as written
            ++i;
            continue;
        }
        // A "*" width or precision takes the next argument, bounded like written ones.
        const auto takeStar = [&](long long limit) {
            long long v = 0;
            if (next < args.size()) {
                const PatternArg& a = args[next];
                v = a.kind == PatternArg::Kind::Int    ? a.integer
                    : a.kind == PatternArg::Kind::Real ? static_cast<long long>(a.real)
                                                       : ParseInt(a.text).value_or(0);
            }
            ++next;
            return std::to_string(std::clamp<long long>(v, 0, limit));
        };
        std::string conversion = "%";
        conversion += found->flags;
        if (found->widthFromArg)
            conversion += takeStar(999);
        else if (found->width >= 0)
            conversion += std::to_string(found->width);
        if (found->hasPrecision)
            conversion += "." + (found->precisionFromArg ? takeStar(99) : std::to_string(found->precision));
        const char conv = found->conversion;
        conversion += conv;
        // The pointer is null once the arguments run out. ++next still advances, so any later
        // conversions also find no argument.
        const PatternArg* arg = next < args.size() ? &args[next] : nullptr;
        ++next;
        if (conv == 's') {
            std::string text;
            // Int and Real values are turned into text here, Real through FormatRealShortest, so a
            // value of 1500000.0 prints as "1500000".
            if (arg != nullptr)
                text = arg->kind == PatternArg::Kind::Text   ? arg->text
                       : arg->kind == PatternArg::Kind::Real ? FormatRealShortest(arg->real)
                                                             : std::to_string(arg->integer);
            out += FormatString(conversion.c_str(), text.c_str());
        } else if (conv == 'd' || conv == 'i' || conv == 'x') {
            long long v = 0;
            if (arg != nullptr)
                v = arg->kind == PatternArg::Kind::Int    ? arg->integer
                    : arg->kind == PatternArg::Kind::Real ? static_cast<long long>(arg->real)
                                                          : ParseInt(arg->text).value_or(0);
            // "ll" goes in just before the letter, so "%05d" becomes "%05lld" and matches the long
            // long that is passed.
            std::string llspec = conversion;
            llspec.insert(llspec.size() - 1, "ll");
            out += FormatString(llspec.c_str(), v);
        } else {
            // Covers f, g and e, which all take a double. Text is parsed with ParseReal and
            // becomes 0.0 when it is not a number.
            double v = 0;
            if (arg != nullptr)
                v = arg->kind == PatternArg::Kind::Real  ? arg->real
                    : arg->kind == PatternArg::Kind::Int ? static_cast<double>(arg->integer)
                                                         : ParseReal(arg->text).value_or(0.0);
            out += FormatString(conversion.c_str(), v);
        }
        i += found->length;
    }
    return out;
}

// Goes through FormatString, so the C locale applies.
std::string FormatInt(int value)
{
    return FormatString("%d", value);
}

namespace {

// printf's "%.*f" (decimals from 0) or "%g" (decimals -1), as std::to_chars writes them:
// the same digits, never a decimal comma, and neither a locale to switch nor a format to
// read. Infinities and NaN go through printf, whose spelling of them is the one kept.
std::optional<std::string> PrintfReal(double value, int decimals)
{
    // Infinities, NaN and more than 300 decimals return nullopt, which sends the caller to printf.
    // 400 bytes holds the widest fixed output allowed: a sign, 309 integer digits of about 1e308,
    // the point and 300 decimals.
    if (!std::isfinite(value) || decimals > 300)
        return std::nullopt;
    char buffer[400];
    // General format with precision 6 writes the same text as printf's "%g".
    const auto result = decimals < 0
                            ? std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6)
                            : std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc())
        return std::nullopt;
    return std::string(buffer, result.ptr);
}

} // namespace

// Negative decimals select %g-style output. Examples: FormatReal(2.5, 2) gives "2.50", and
// FormatReal(1500000, -1) gives "1.5e+06".
std::string FormatReal(double value, int decimals)
{
    if (std::optional<std::string> text = PrintfReal(value, decimals))
        return std::move(*text);
    if (decimals < 0)
        return FormatString("%g", value);
    return FormatString("%.*f", decimals, value);
}

// Keeps the "%g" text only when it has no exponent and reads back to exactly the same double. For
// 0.1, "0.1" is kept. For 3.14159265, "%g" gives "3.14159", which does not read back equal, so the
// shortest round-trip digits "3.14159265" are written instead.
std::string FormatRealShortest(double value)
{
    // Prices and quantities read better without an exponent: 1500000, not 1.5e+06.
    const std::string g = FormatReal(value, -1);
    if (g.find('e') == std::string::npos && ParseReal(g) == value)
        return g;
    char buffer[512];
    const double magnitude = std::fabs(value);
    // Magnitudes from 1e-5 up to, but not including, 1e17 are written without an exponent; all
    // others use the shortest round-trip form, which may carry one.
    const bool fixed = magnitude >= 1e-5 && magnitude < 1e17;
    const auto result = fixed ? std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed)
                              : std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// Unlike Trim, only spaces and tabs are removed. An empty or all-blank input gives "".
std::string TrimBlanks(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const std::size_t last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

// from_chars accepts no leading '+', so one is dropped here first. The whole trimmed text must be
// consumed: " +2 " gives 2, "1.5x" gives nullopt, and an out-of-range value also gives nullopt.
std::optional<double> ParseReal(std::string_view text)
{
    text = Trim(text);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Decimal digits only. "12.5" stops at the '.' and yields nullopt, as does any value that
// overflows long long.
std::optional<long long> ParseInt(std::string_view text)
{
    text = Trim(text);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    long long value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Case-sensitive sorting orders by unsigned bytes, so "Zed" comes before "apple". Case-insensitive
// sorting orders by NoCaseSortKey. Equal strings keep their input order in both modes.
void SortStrings(std::vector<std::string>& strings, bool ignoreCase)
{
    if (!ignoreCase) {
        // By the first eight bytes held in a word beside each string's place, the strings
        // themselves compared only when those agree: thousands of names lying apart in
        // memory are not each read a dozen times. The place breaks ties, which keeps the
        // order of equals.
        struct Keyed {
            std::uint64_t prefix;
            std::size_t place;
        };
        std::vector<Keyed> keyed(strings.size());
        for (std::size_t i = 0; i < strings.size(); ++i) {
            std::uint64_t prefix = 0;
            const std::size_t n = std::min<std::size_t>(strings[i].size(), 8);
            for (std::size_t k = 0; k < n; ++k)
                prefix |= std::uint64_t{static_cast<unsigned char>(strings[i][k])} << (56 - 8 * k);
            keyed[i] = {prefix, i};
        }
        std::sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
            if (a.prefix != b.prefix)
                return a.prefix < b.prefix;
            const int order = strings[a.place].compare(strings[b.place]);
            // Using the original index as the last tie-breaker makes the unstable std::sort
            // produce a stable result.
            return order != 0 ? order < 0 : a.place < b.place;
        });
        std::vector<std::string> sorted;
        sorted.reserve(strings.size());
        for (const Keyed& k : keyed)
            sorted.push_back(std::move(strings[k.place]));
        strings.swap(sorted);
        return;
    }
    // Each key is built once per string rather than on every comparison. stable_sort keeps strings
    // that fold to the same key in their input order.
    std::vector<std::pair<std::string, std::string>> keyed;
    keyed.reserve(strings.size());
    for (std::string& text : strings)
        keyed.emplace_back(NoCaseSortKey(text), std::move(text));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < keyed.size(); ++i)
        strings[i] = std::move(keyed[i].second);
}

std::string JoinStrings(const std::vector<std::string>& strings, std::string_view separator)
{
    std::string out;
    for (std::size_t i = 0; i < strings.size(); ++i) {
        if (i > 0)
            out += separator;
        out += strings[i];
    }
    return out;
}

// Compares folded code points and returns -1, 0 or 1. When one text runs out first, the longer
// text is greater. Invalid bytes order after all characters. Example: "Éa" against "éB" gives -1.
int CompareNoCase(std::string_view a, std::string_view b)
{
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        const char32_t ca = FoldCodePoint(NextCodePoint(a, i));
        const char32_t cb = FoldCodePoint(NextCodePoint(b, j));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

// Comparing keys as byte strings gives the same order as CompareNoCase. Example: 'A' folds to 0x61
// and becomes the bytes 00 00 61, while an invalid byte FF becomes 11 00 FF.
std::string NoCaseSortKey(std::string_view text)
{
    // Code points fit in 21 bits, a byte that is no character in 0x110000 + byte: three
    // bytes each, the highest first.
    std::string key;
    key.reserve(text.size() * 3);
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = FoldCodePoint(NextCodePoint(text, i));
        key += static_cast<char>((c >> 16) & 0xFF);
        key += static_cast<char>((c >> 8) & 0xFF);
        key += static_cast<char>(c & 0xFF);
    }
    return key;
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    return CompareNoCase(a, b) == 0;
}

std::string FoldCase(std::string_view text)
{
    std::string out;
    FoldCaseInto(text, out);
    return out;
}

// out is cleared first. Every fold keeps the UTF-8 length of its character and each invalid byte
// is copied alone, so out always has exactly as many bytes as text.
void FoldCaseInto(std::string_view text, std::string& out)
{
    out.clear();
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        // Keys and names are mostly ASCII: a byte at a time there.
        if (const auto b = static_cast<unsigned char>(text[i]); b < 0x80) {
            out += static_cast<char>(b >= 'A' && b <= 'Z' ? b + 0x20 : b);
            ++i;
            continue;
        }
        const std::size_t start = i;
        const char32_t c = NextCodePoint(text, i);
        if (c >= 0x110000)
            out += text[start];
        else
            AppendUtf8(out, FoldCodePoint(c));
    }
}

// Counts code points, with each invalid byte counted as one. An empty text gives 0.
std::size_t CharCount(std::string_view text)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++count)
        NextCodePoint(text, i);
    return count;
}

// Cuts only at code-point boundaries, so a valid multibyte character is never split. n = 0 gives
// "".
std::string FirstChars(std::string_view text, std::size_t n)
{
    std::size_t i = 0;
    for (std::size_t k = 0; k < n && i < text.size(); ++k)
        NextCodePoint(text, i);
    return std::string(text.substr(0, i));
}

// Each invalid byte becomes its own U+FFFD.
std::u32string DecodeUtf8(std::string_view text)
{
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = NextCodePoint(text, i);
        out += c >= 0x110000 ? U'\uFFFD' : c;
    }
    return out;
}

std::string EncodeUtf8(std::u32string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text)
        AppendUtf8(out, c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) ? U'\uFFFD' : c);
    return out;
}

std::string PrintableText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        const char32_t c = NextCodePoint(text, i);
        // Invalid bytes stay (a terminal shows them as such), but for those a terminal of
        // 8-bit controls would take as C1 controls.
        const char32_t point = c >= 0x110000 ? c - 0x110000 : c;
        // Drops C0 controls except newline and tab, along with DEL and U+0080 through U+009F.
        const bool control = (point < 0x20 && point != '\n' && point != '\t') || (point >= 0x7F && point < 0xA0);
        if (!control)
            out.append(text.substr(start, i - start));
    }
    return out;
}
