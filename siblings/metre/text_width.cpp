// Text widths from the advance widths of the workbooks' font, and greedy wrapping at
// spaces as the spreadsheets do it.
#include "text_width.hpp"

#include "text/text.hpp"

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

} // namespace

double TextWidth(std::string_view text, double points, FontWeight weight)
{
    double thousandths = 0;
    for (char32_t c : DecodeUtf8(text))
        thousandths += CharacterWidth(c, weight);
    return thousandths * points / 1000;
}

double ColumnTextWidth(double columnWidth)
{
    const double pixels = std::floor(columnWidth * kDigitPixels + 5);
    // Never less than a digit, whatever a column is given.
    return std::max(pixels * kPointsPerPixel - 2 * kCellPadding, kDigitPixels * kPointsPerPixel);
}

WrappedText WrapText(std::string_view text, double columnWidth, double points, FontWeight weight)
{
    const double room = ColumnTextWidth(columnWidth);
    const double space = CharacterWidth(' ', weight) * points / 1000;
    WrappedText wrapped{std::string(), 1};
    wrapped.text.reserve(text.size());
    double used = 0; // on the current line
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '\n') {
            wrapped.text += '\n';
            ++wrapped.lines;
            used = 0;
            ++i;
            continue;
        }
        // Blanks between words are kept as they are, or replaced by the line break.
        const std::size_t blanks = i;
        while (i < text.size() && text[i] == ' ')
            ++i;
        if (i == text.size() || text[i] == '\n') {
            wrapped.text.append(text, blanks, i - blanks);
            continue;
        }
        const std::size_t end = std::min(text.find_first_of(" \n", i), text.size());
        const std::string_view piece = text.substr(i, end - i);
        double word = TextWidth(piece, points, weight);
        i = end;
        if (used == 0 || used + space + word <= room) {
            wrapped.text.append(text, blanks, piece.data() - text.data() - blanks);
            used += (used > 0 ? space : 0) + word;
        } else {
            wrapped.text += '\n';
            ++wrapped.lines;
            used = word;
        }
        wrapped.text += piece;
        // A word longer than the column is broken across lines by the spreadsheet.
        while (used > room) {
            ++wrapped.lines;
            used -= room;
        }
    }
    return wrapped;
}

int WrappedLineCount(std::string_view text, double columnWidth, double points, FontWeight weight)
{
    return WrapText(text, columnWidth, points, weight).lines;
}

double RowHeight(int lines, double points)
{
    // Each line takes the font's line spacing, the row a little padding; never less than
    // the default row (15 points for 11).
    const double spacing = points * 1.22;
    return std::max(15 * points / 11, std::ceil((std::max(1, lines) * spacing + 1.5) * 4) / 4);
}

} // namespace metre
