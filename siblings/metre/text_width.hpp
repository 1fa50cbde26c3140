// How much room a text takes in a workbook cell: the widths of the workbooks' font, and
// the lines a text takes once wrapped in a column, so that each row gets the height its
// texts need and pages can be planned before the spreadsheet lays them out.
#pragma once

#include <string>
#include <string_view>

namespace metre {

enum class FontWeight { Regular, Bold };

// The code point that starts at byte i of a UTF-8 text, i moved past it; U+FFFD for a
// malformed sequence (one byte skipped).
char32_t NextCharacter(std::string_view text, std::size_t& i);

// Width of a text on one line, in points, at the given font size.
double TextWidth(std::string_view text, double points, FontWeight weight = FontWeight::Regular);

// Width in points of the text area of a column of that width (in the spreadsheet's unit,
// the width of a digit of the default font, plus the cell's padding).
double ColumnTextWidth(double columnWidth);

// A text wrapped at spaces to a column of that width, as a spreadsheet would wrap it in
// the narrowest of the usual renderings: the text with a line break in place of the
// space before each new line, and the lines it takes (a word longer than the column is
// broken inside by the spreadsheet; at least 1). Given with its breaks, the text takes
// exactly these lines in every spreadsheet, however wide it draws the column.
struct WrappedText {
    std::string text;
    int lines;
};
WrappedText WrapText(std::string_view text, double columnWidth, double points = 11,
                     FontWeight weight = FontWeight::Regular);

// Lines that a text takes once wrapped, as above.
int WrappedLineCount(std::string_view text, double columnWidth, double points = 11,
                     FontWeight weight = FontWeight::Regular);

// Height in points of a row of that many lines at that font size.
double RowHeight(int lines, double points = 11);

} // namespace metre
