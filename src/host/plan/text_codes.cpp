// Resolving the codes of drawing texts: %% specials, and the MTEXT formatting commands,
// each read to its end so that none shows as characters.
#include "host/plan/text_codes.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "host/plan/scene.hpp"
#include "text/text.hpp"

namespace vel::plan {

namespace {

// Deepest nesting of { } groups kept apart; deeper ones share the last look.
constexpr std::size_t kMaxGroups = 64;

// Matching ignores case, so %%C and %%c give the same sign. An empty result marks a code with no
// sign of its own, and callers treat that as unknown.
std::string SpecialOf(char code)
{
    switch (std::tolower(static_cast<unsigned char>(code))) {
    case 'c':
        return "\u2300";
    case 'd':
        return "\u00B0";
    case 'p':
        return "\u00B1";
    case '%':
        return "%";
    default:
        return {};
    }
}

// The value of a command up to its ';' (or the end), and the position after it.
std::string_view Argument(std::string_view text, std::size_t& i)
{
    // With no ';' the value runs to the end of the text, and i is left at the end. For "\H2.5;abc"
    // with i on '2', the value is "2.5" and i lands on 'a'.
    const std::size_t end = text.find(';', i);
    const std::string_view value = text.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
    i = end == std::string_view::npos ? text.size() : end + 1;
    return value;
}

} // namespace

std::string TextSpecials(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A '%' starts a code only when "%%" is followed by at least one more character, so a
        // trailing "%%" or a lone '%' is copied as it stands.
        if (text[i] != '%' || i + 2 >= text.size() || text[i + 1] != '%') {
            out += text[i];
            continue;
        }
        const char code = text[i + 2];
        // All three digits must be present. "%%065" gives code point 65, and "%%000" gives U+FFFD.
        // A short "%%12" is not a numeric code: it falls through to the unknown-code path, which
        // copies it unchanged.
        if (std::isdigit(static_cast<unsigned char>(code)) && i + 4 < text.size() &&
            std::isdigit(static_cast<unsigned char>(text[i + 3])) &&
            std::isdigit(static_cast<unsigned char>(text[i + 4]))) {
            const int n = (code - '0') * 100 + (text[i + 3] - '0') * 10 + (text[i + 4] - '0');
            out += EncodeUtf8(std::u32string(1, static_cast<char32_t>(n == 0 ? 0xFFFD : n)));
            // Only 4 is added, because the loop's own ++i steps past the last digit. The same
            // holds for the 2 added below.
            i += 4;
            continue;
        }
        const std::string special = SpecialOf(code);
        const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(code)));
        // For an unknown code, only the first '%' is emitted and the scan resumes on the second,
        // which is then copied because no "%%" follows it. Thus "%%x" comes out unchanged. The u,
        // o and k toggles are not unknown: they resolve to an empty special and vanish.
        if (special.empty() && lower != 'u' && lower != 'o' && lower != 'k') {
            out += text[i];
            continue;
        }
        out += special;
        i += 2;
    }
    return out;
}

std::vector<TextParagraph> ParseMText(std::string_view content, double height)
{
    if (content.size() > kMaxTextBytes)
        content = content.substr(0, kMaxTextBytes);
    // There is always at least one paragraph. The look stack always keeps its base entry, because
    // '}' never pops the last one. So paragraphs.back() and look() are always valid.
    std::vector<TextParagraph> paragraphs(1);
    std::vector<TextRun> looks{TextRun{}};
    const auto look = [&]() -> TextRun& { return looks.back(); };
    // Appends characters in the current look, to the last run when it has the same.
    const auto put = [&](std::string_view chars) {
        TextParagraph& p = paragraphs.back();
        const TextRun& l = look();
        // A new run starts whenever any attribute differs from the last run's. Otherwise
        // characters are merged, so "\Lab\lcd" yields two runs, "ab" underlined and "cd" not.
        if (p.empty() || p.back().height != l.height || p.back().rgb != l.rgb || p.back().bold != l.bold ||
            p.back().italic != l.italic || p.back().underline != l.underline || p.back().overline != l.overline ||
            p.back().strike != l.strike) {
            TextRun run = l;
            run.text.clear();
            p.push_back(std::move(run));
        }
        p.back().text.append(chars);
    };
    std::size_t i = 0;
    while (i < content.size()) {
        const char c = content[i];
        if (c == '{') {
            // '{' pushes a copy of the current look, so commands inside the group change only that
            // copy. The matching '}' restores the enclosing look. A '}' with no group open is
            // skipped.
            looks.push_back(looks.size() < kMaxGroups ? look() : looks.back());
            ++i;
            continue;
        }
        if (c == '}') {
            if (looks.size() > 1)
                looks.pop_back();
            ++i;
            continue;
        }
        if (c == '%' && i + 2 < content.size() && content[i + 1] == '%') {
            // The span handed to TextSpecials is three bytes ("%%d"), or up to five when a digit
            // follows ("%%176"). TextSpecials then resolves the code or leaves it as text.
            const std::size_t end = std::min(content.size(), i + 5);
            std::size_t take = 3;
            if (std::isdigit(static_cast<unsigned char>(content[i + 2])))
                take = end - i;
            put(TextSpecials(content.substr(i, take)));
            i += take;
            continue;
        }
        if (c != '\\' || i + 1 >= content.size()) {
            // One whole character (its UTF-8 bytes).
            std::size_t n = 1;
            // Bytes of the form 10xxxxxx continue a UTF-8 sequence. They are taken together with
            // their lead byte, so no character is ever split across two runs.
            while (i + n < content.size() && (static_cast<unsigned char>(content[i + n]) & 0xC0) == 0x80)
                ++n;
            put(content.substr(i, n));
            i += n;
            continue;
        }
        const char command = content[i + 1];
        i += 2;
        switch (command) {
        case 'P':
        case 'X':
        case 'N':
            paragraphs.emplace_back();
            break;
        case '~':
            put("\u00A0");
            break;
        case '\\':
        case '{':
        case '}':
            put(std::string_view(&command, 1));
            break;
        case 'L':
        case 'l':
            // An upper-case letter turns the style on, and the lower-case one turns it off. This
            // holds for underline, overline and strike alike.
            look().underline = command == 'L';
            break;
        case 'O':
        case 'o':
            look().overline = command == 'O';
            break;
        case 'K':
        case 'k':
            look().strike = command == 'K';
            break;
        case 'H': {
            std::string_view value = Argument(content, i);
            const bool relative = !value.empty() && (value.back() == 'x' || value.back() == 'X');
            if (relative)
                value.remove_suffix(1);
            const auto number = ParseReal(TrimBlanks(value));
            if (number && std::isfinite(*number) && *number > 0) {
                // "\H5;" on a text of height 2.5 gives factor 2. "\H0.5x;" halves the current
                // factor. If the text's height is 0, the division is not finite and the look is
                // left unchanged.
                const double factor = relative ? look().height * *number : *number / height;
                if (std::isfinite(factor))
                    look().height = std::clamp(factor, 0.01, 100.0);
            }
            break;
        }
        case 'C': {
            const auto number = ParseInt(TrimBlanks(Argument(content, i)));
            // An index from 1 to 255 maps through IndexColor. Any other number, or a value that
            // does not parse, leaves the colour unset.
            if (number && *number >= 1 && *number <= 255)
                look().rgb = IndexColor(static_cast<int>(*number));
            else
                look().rgb.reset();
            break;
        }
        case 'c': {
            const auto number = ParseInt(TrimBlanks(Argument(content, i)));
            if (number) {
                // Written blue first.
                const auto bgr = static_cast<std::uint32_t>(*number) & 0xFFFFFF;
                // The red and blue bytes swap, so 0x0000FF becomes rgb 0xFF0000. A value that does
                // not parse keeps the current colour.
                look().rgb = ((bgr & 0xFF) << 16) | (bgr & 0xFF00) | (bgr >> 16);
            }
            break;
        }
        case 'f':
        case 'F': {
            const std::string_view value = Argument(content, i);
            if (command == 'f') {
                // A \f without "|b1" or "|i1" turns bold or italic off. \F only has its argument
                // consumed.
                look().bold = value.find("|b1") != std::string_view::npos;
                look().italic = value.find("|i1") != std::string_view::npos;
            }
            break;
        }
        case 'S': {
            std::string_view value = Argument(content, i);
            std::string stacked;
            for (char s : value)
                stacked += (s == '^' || s == '#') ? '/' : s;
            put(TextSpecials(stacked));
            break;
        }
        case 'A':
        case 'Q':
        case 'W':
        case 'T':
        case 'p':
            // These commands have no effect on the runs; only their argument, up to ';', is
            // consumed so that it does not show as text.
            Argument(content, i);
            break;
        default:
            // An unknown command is dropped with its letter.
            break;
        }
    }
    return paragraphs;
}

} // namespace vel::plan
