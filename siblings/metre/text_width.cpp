// Text widths from the advance widths of the workbooks' font, and greedy wrapping at
// spaces as the spreadsheets do it.
#include "text_width.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace metre {

namespace {

#include "text_widths_table.inc"

// Characters outside the table: about the width of a lower-case letter.
constexpr unsigned kDefaultWidth = 520;

unsigned CharacterWidth(char32_t c, FontWeight weight)
{
    const bool bold = weight == FontWeight::Bold;
    const unsigned short* table = bold ? kBoldWidths : kRegularWidths;
    const std::size_t size = bold ? std::size(kBoldWidths) : std::size(kRegularWidths);
    if (c >= kWidthRangeFirst && c - kWidthRangeFirst < size) {
        const unsigned width = table[c - kWidthRangeFirst];
        return width != 0 ? width : kDefaultWidth;
    }
    const auto extra = std::find(std::begin(kExtraCharacters), std::end(kExtraCharacters), c);
    if (extra != std::end(kExtraCharacters))
        return (bold ? kBoldExtraWidths : kRegularExtraWidths)[extra - std::begin(kExtraCharacters)];
    return kDefaultWidth;
}

// The width of a digit of the default font (11 points), in pixels at 96 per inch, as
// the spreadsheets round it to size columns.
constexpr double kDigitPixels = 7;
constexpr double kPointsPerPixel = 0.75;
// Room kept on each side of a cell's text, in points (padding and a margin for rounding).
constexpr double kCellPadding = 2.5;

// Most texts are short: none of their characters is wider than an em and a half.
bool FitsOnOneLine(std::string_view text, double columnWidth, double points)
{
    return text.size() * 1.5 * points <= ColumnTextWidth(columnWidth) && text.find('\n') == std::string_view::npos;
}

} // namespace

char32_t NextCharacter(std::string_view text, std::size_t& i)
{
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (length == 0 || lead > 0xF4 || i + length > text.size()) {
        ++i;
        return U'\uFFFD';
    }
    char32_t c = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            ++i;
            return U'\uFFFD';
        }
        c = (c << 6) | (byte(i + k) & 0x3F);
    }
    // Overlong forms, surrogates and code points beyond Unicode are malformed too.
    if ((length == 3 && c < 0x800) || (length == 4 && (c < 0x10000 || c > 0x10FFFF)) || (c >= 0xD800 && c <= 0xDFFF)) {
        ++i;
        return U'\uFFFD';
    }
    i += length;
    return c;
}

double TextWidth(std::string_view text, double points, FontWeight weight)
{
    // Printable ASCII straight from the table: most texts are nothing else.
    const unsigned short* ascii = weight == FontWeight::Bold ? kBoldWidths : kRegularWidths;
    static_assert(std::size(kRegularWidths) >= 0x80 - kWidthRangeFirst && std::size(kBoldWidths) >= 0x80 - kWidthRangeFirst);
    double thousandths = 0;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        if (lead >= kWidthRangeFirst && lead < 0x80 && ascii[lead - kWidthRangeFirst] != 0) {
            thousandths += ascii[lead - kWidthRangeFirst];
            ++i;
        } else {
            thousandths += CharacterWidth(lead < 0x80 ? text[i++] : NextCharacter(text, i), weight);
        }
    }
    return thousandths * points / 1000;
}

double ColumnTextWidth(double columnWidth)
{
    const double pixels = std::floor(columnWidth * kDigitPixels + 5);
    // Never less than a digit, whatever a column is given.
    return std::max(pixels * kPointsPerPixel - 2 * kCellPadding, kDigitPixels * kPointsPerPixel);
}

namespace {

// Greedy wrapping, the text with its breaks built only when `out` is given: a row's
// height needs the count alone.
int Wrap(std::string_view text, double columnWidth, double points, FontWeight weight, std::string* out)
{
    const double room = ColumnTextWidth(columnWidth);
    const double space = CharacterWidth(' ', weight) * points / 1000;
    int lines = 1;
    double used = 0; // on the current line
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '\n') {
            if (out != nullptr)
                *out += '\n';
            ++lines;
            used = 0;
            ++i;
            continue;
        }
        // Blanks between words are kept as they are, or replaced by the line break.
        const std::size_t blanks = i;
        while (i < text.size() && text[i] == ' ')
            ++i;
        if (i == text.size() || text[i] == '\n') {
            if (out != nullptr)
                out->append(text, blanks, i - blanks);
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && text[end] != ' ' && text[end] != '\n')
            ++end;
        const std::string_view piece = text.substr(i, end - i);
        double word = TextWidth(piece, points, weight);
        i = end;
        if (used == 0 || used + space + word <= room) {
            if (out != nullptr)
                out->append(text, blanks, piece.data() - text.data() - blanks);
            used += (used > 0 ? space : 0) + word;
        } else {
            if (out != nullptr)
                *out += '\n';
            ++lines;
            used = word;
        }
        if (out != nullptr)
            *out += piece;
        // A word longer than the column is broken across lines by the spreadsheet.
        while (used > room) {
            ++lines;
            used -= room;
        }
    }
    return lines;
}

} // namespace

WrappedText WrapText(std::string_view text, double columnWidth, double points, FontWeight weight)
{
    if (FitsOnOneLine(text, columnWidth, points))
        return {std::string(text), 1};
    WrappedText wrapped{std::string(), 1};
    wrapped.text.reserve(text.size());
    wrapped.lines = Wrap(text, columnWidth, points, weight, &wrapped.text);
    return wrapped;
}

int WrappedLineCount(std::string_view text, double columnWidth, double points, FontWeight weight)
{
    if (FitsOnOneLine(text, columnWidth, points))
        return 1;
    return Wrap(text, columnWidth, points, weight, nullptr);
}

double RowHeight(int lines, double points)
{
    // Each line takes the font's line spacing, the row a little padding; never less than
    // the default row (15 points for 11).
    const double spacing = points * 1.22;
    return std::max(15 * points / 11, std::ceil((std::max(1, lines) * spacing + 1.5) * 4) / 4);
}

} // namespace metre
