// What the estimate's workbooks share: their cell formats (French numbers whatever the
// reader's locale), texts a cell can hold, formulas over many cells, and printed pages
// planned row by row so that each document knows its page count and repeats its chapter
// heading where a page breaks inside a chapter.
#pragma once

#include "text_width.hpp"
#include "velhost/result.h"

#include <xlsxwriter.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace metre {

// A workbook being written at exactly `file`, its sheets' data kept row by row in
// temporary files beside it rather than in memory or in a shared temporary folder.
class WorkbookFile {
public:
    explicit WorkbookFile(std::string file);
    ~WorkbookFile();
    WorkbookFile(const WorkbookFile&) = delete;
    WorkbookFile& operator=(const WorkbookFile&) = delete;
    // Null when the workbook could not be started; Close then says why.
    lxw_workbook* Get() const { return workbook_; }
    // Writes the file out.
    VelResult Close();

private:
    std::string file_;
    std::string folder_;
    lxw_workbook* workbook_ = nullptr;
};

struct Formats {
    lxw_format* title;
    lxw_format* subtitle;
    lxw_format* label;
    lxw_format* value;
    lxw_format* blank; // a line to fill in by hand
    lxw_format* heading;
    lxw_format* lot;
    lxw_format* chapter;
    lxw_format* text;
    lxw_format* bold;
    lxw_format* italic;
    lxw_format* indented;
    lxw_format* centered;
    lxw_format* number; // a price number or a code: text at the top left
    lxw_format* quantity;
    lxw_format* rawQuantity; // every decimal a measure has
    lxw_format* unitPrice;   // down to the tenth of a cent when the price has it
    lxw_format* money;
    lxw_format* subtotalLabel;
    lxw_format* subtotal;
    lxw_format* totalLabel;
    lxw_format* total;
    lxw_format* forMemory; // "P.M."
    lxw_format* rate;      // "20 %"
    lxw_format* fineRate;  // "5,5 %"
    lxw_format* share;
    lxw_format* input; // a price a bidder types: unlocked, tinted
    lxw_format* sentence;
    lxw_format* link;
};

Formats MakeFormats(lxw_workbook* workbook, const std::string& currency);

// A text as a cell holds it: invalid bytes and control characters (other than tab and
// line breaks) become U+FFFD, else the spreadsheet would refuse the whole file; at most
// 32,767 characters, else the cell would stay empty.
std::string CellText(std::string_view text);
// Whether CellText would leave the text as it is (well-formed UTF-8 without control
// characters other than tabs and line breaks), so that it goes to a cell uncopied. False
// for some texts it leaves alone too (a U+FFFD written as such).
bool CellTextUnchanged(std::string_view text);

// "G12" for column 6, row 11.
std::string CellName(lxw_col_t column, lxw_row_t row);
void AppendCellName(std::string& out, lxw_col_t column, lxw_row_t row);

// A text for a page header or footer: "&" doubled (it starts the codes), at most 75
// characters so that the three parts stay within the 255 a header holds.
std::string HeaderText(std::string_view text);

// A text in one cell or across merged columns, as the row height sees it.
struct CellSpan {
    std::string_view text;
    lxw_col_t first;
    lxw_col_t last;
    double points = 11;
    FontWeight weight = FontWeight::Regular;
    double indent = 0; // in the spreadsheet's indent steps
};

// A sheet printed on A4 pages planned as its rows are added: every row has its height set,
// a page breaks before a block that does not fit the rest of the page, the heading rows are
// printed on every page and the footer carries "Page n / N" counted within the sheet.
class PagedSheet {
public:
    PagedSheet(lxw_worksheet* sheet, std::vector<double> widths, bool landscape = false);

    lxw_worksheet* Sheet() const { return sheet_; }
    lxw_col_t LastColumn() const { return static_cast<lxw_col_t>(widths_.size() - 1); }
    // The width of merged columns, in the spreadsheet's unit.
    double Width(lxw_col_t first, lxw_col_t last) const;
    // The height the row needs for these texts, at least the default row's.
    double HeightOf(std::initializer_list<CellSpan> cells) const;
    // Writes the text in its cell (merged across its columns), with the line breaks
    // placed where the row's height expects them.
    void Put(lxw_row_t row, const CellSpan& cell, lxw_format* format) const;
    // The same in two steps, the text wrapped once: the cell's text wrapped, the height of
    // its row with other texts, and the wrapped text written.
    WrappedText Wrapped(const CellSpan& cell) const;
    double HeightOf(const CellSpan& cell, const WrappedText& wrapped, std::initializer_list<CellSpan> others) const;
    void Put(lxw_row_t row, const CellSpan& cell, const WrappedText& wrapped, lxw_format* format) const;

    // Whether that much height still fits on the current page.
    bool Fits(double height) const;
    // The next row starts a new page (nothing when the page holds nothing yet).
    void BreakPage();
    // The next row, of that height.
    lxw_row_t Add(double height);
    // The rows just added are the column headings, printed again at the top of each page.
    void RepeatLastRows(lxw_row_t first);
    lxw_row_t NextRow() const { return next_; }
    int Pages() const;

    // Print set-up: A4, the planned page breaks, the page header and the footer.
    void Finish(const std::string& header, const std::string& footerLeft);

private:
    lxw_worksheet* sheet_;
    std::vector<double> widths_;
    bool landscape_;
    double pageHeight_;
    double repeatHeight_ = 0;
    double used_ = 0; // on the current page
    bool repeating_ = false;
    lxw_row_t repeatFirst_ = 0, repeatLast_ = 0;
    lxw_row_t next_ = 0;
    std::vector<lxw_row_t> breaks_;
    std::vector<double> heights_; // of every row added
};

// Writes text cells.
void WriteText(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t column, const std::string& text, lxw_format* format);
void WriteMerged(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t first, lxw_col_t last, std::string_view text,
                 lxw_format* format);

} // namespace metre
