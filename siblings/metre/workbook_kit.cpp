// Cell formats, cell texts and page planning shared by the estimate's workbooks.
#include "workbook_kit.hpp"

#include "text/text.hpp"
#include "velhost/files.h"

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <numeric>

namespace metre {

namespace {

// The French (France) locale in number formats: spreadsheets then print "4 500,00 €"
// whatever their own locale.
constexpr const char* kFrench = "[$-40C]";

// A4 in points, the margins in inches.
constexpr double kPaperWidth = 595.28, kPaperHeight = 841.89;
// Margins are in inches, and PrintableWidth and PrintableHeight turn them into points at 72 a
// inch. The header margin of 0.3 sits inside the top margin of 0.75.
constexpr double kSideMargin = 0.5, kTopMargin = 0.75, kBottomMargin = 0.75, kHeaderMargin = 0.3;
// Pages are filled to this share of their height, against rounding in the spreadsheets.
constexpr double kPageFill = 0.97;
// The lowest height HeightOf returns, in points, even for a row with no text.
constexpr double kDefaultRow = 15;
// Used only for the print scale, where a digit drawn 7.5 pixels wide makes the columns look wider
// than the 7 pixels ColumnPixels sizes them with.
constexpr double kWidestDigitPixels = 7.5;
// The cap on every row height, applied in both HeightOf and Add.
constexpr double kTallestRow = 409;

// The currency symbol goes between quotes in a number format, and a quote inside it would end the
// literal early.
std::string WithoutQuotes(std::string text)
{
    std::erase(text, '"');
    return text;
}

double PrintableWidth(bool landscape)
{
    // In portrait this is 595.28 - 2 × 0.5 × 72 = 523.28 points.
    return (landscape ? kPaperHeight : kPaperWidth) - 2 * kSideMargin * 72;
}

double PrintableHeight(bool landscape)
{
    // In portrait this is 841.89 - (0.75 + 0.75) × 72 = 733.89 points.
    return (landscape ? kPaperWidth : kPaperHeight) - (kTopMargin + kBottomMargin) * 72;
}

// A column's width in pixels as spreadsheets size it: a digit of the default font is 7.
double ColumnPixels(double width)
{
    // For example, a width of 10 gives floor(75) = 75 pixels, and a width of 8.43 gives
    // floor(64.01) = 64 pixels.
    return std::floor(width * 7 + 5);
}

} // namespace

WorkbookFile::WorkbookFile(std::string file) : file_(std::move(file))
{
    // A bare file name has no parent path, so the temporary files then go to the current folder.
    folder_ = std::filesystem::path(file_).parent_path().string();
    if (folder_.empty())
        folder_ = ".";
    lxw_workbook_options options{};
    // In constant-memory mode the library writes each row out as it goes, so rows must come in
    // increasing order; PagedSheet::Add hands them out that way.
    options.constant_memory = LXW_TRUE;
    // The option points into folder_, a member, so the folder name lives as long as the workbook.
    options.tmpdir = folder_.data();
    workbook_ = workbook_new_opt(file_.c_str(), &options);
}

WorkbookFile::~WorkbookFile()
{
    // A workbook abandoned on the way is still closed, its temporary files removed.
    if (workbook_ != nullptr)
        workbook_close(workbook_);
}

VelResult WorkbookFile::Close()
{
    if (workbook_ == nullptr)
        return VelResult::Failed(VelStatus::kCannotWrite, file_, 0,
                                 FormatString("Classeur « %s » : création impossible.", file_.c_str()));
    // errno is cleared so that any value found after the close comes from it. It is read at once,
    // before another call can change it.
    errno = 0;
    const lxw_error closed = workbook_close(workbook_);
    const int error = errno;
    // The handle is dropped even when the close fails, so the destructor never closes the same
    // workbook a second time.
    workbook_ = nullptr;
    if (closed == LXW_NO_ERROR)
        return {};
    return VelResult::Failed(
        VelStatus::kCannotWrite, file_, error,
        FormatString("Classeur « %s » non enregistré : %s ; rien n'est remplacé ; %s.", file_.c_str(),
                     error != 0 ? velFileErrorReason(error).c_str() : "la bibliothèque des classeurs a échoué",
                     error != 0 ? velFileErrorAdvice(error).c_str() : "recommencez"));
}

Formats MakeFormats(lxw_workbook* workbook, const std::string& currency)
{
    // Every format starts aligned to the top of its cell, and the listed settings are then applied
    // in order.
    const auto add = [&](std::initializer_list<void (*)(lxw_format*)> settings) {
        lxw_format* format = workbook_add_format(workbook);
        format_set_align(format, LXW_ALIGN_VERTICAL_TOP);
        for (auto setting : settings)
            setting(format);
        return format;
    };
    const auto bold = [](lxw_format* f) { format_set_bold(f); };
    const auto wrap = [](lxw_format* f) { format_set_text_wrap(f); };
    const auto right = [](lxw_format* f) { format_set_align(f, LXW_ALIGN_RIGHT); };
    const auto center = [](lxw_format* f) { format_set_align(f, LXW_ALIGN_CENTER); };
    const auto italic = [](lxw_format* f) { format_set_italic(f); };
    const auto tinted = [](lxw_format* f) {
        format_set_pattern(f, LXW_PATTERN_SOLID);
        format_set_bg_color(f, 0xE8EEF4);
    };
    const auto ruled = [](lxw_format* f) { format_set_top(f, LXW_BORDER_THIN); };
    // The currency text is first made fit for a cell, then loses any quotes so that it can sit
    // inside a quoted literal.
    const std::string symbol = WithoutQuotes(CellText(currency));
    // With "€", an amount of 4500 shows as "4 500,00 €"; the escaped space is printed as it
    // stands.
    const std::string money = std::string(kFrench) + "#,##0.00\\ \"" + symbol + "\"";
    // The two optional decimals show only when the value has them: 12.3456 shows "12,3456 €",
    // while 12.5 shows "12,50 €".
    const std::string fineMoney = std::string(kFrench) + "#,##0.00##\\ \"" + symbol + "\"";
    Formats f{};
    f.title = add({bold});
    format_set_font_size(f.title, 14);
    f.subtitle = add({bold, wrap});
    f.label = add({});
    f.value = add({wrap});
    f.blank = add({});
    format_set_bottom(f.blank, LXW_BORDER_DOTTED);
    f.heading = add({bold, wrap, center, tinted});
    format_set_bottom(f.heading, LXW_BORDER_THIN);
    format_set_top(f.heading, LXW_BORDER_THIN);
    f.lot = add({bold, tinted});
    format_set_font_size(f.lot, 12);
    f.chapter = add({bold});
    f.text = add({wrap});
    f.bold = add({bold, wrap});
    f.italic = add({italic, wrap});
    f.indented = add({wrap});
    format_set_indent(f.indented, 1);
    f.centered = add({center, wrap});
    f.number = add({});
    f.quantity = add({});
    format_set_num_format(f.quantity, (std::string(kFrench) + "#,##0.00").c_str());
    f.rawQuantity = add({});
    format_set_num_format(f.rawQuantity, (std::string(kFrench) + "#,##0.00####").c_str());
    f.unitPrice = add({});
    format_set_num_format(f.unitPrice, fineMoney.c_str());
    f.money = add({});
    format_set_num_format(f.money, money.c_str());
    f.subtotalLabel = add({bold, right, ruled});
    f.subtotal = add({bold, ruled});
    format_set_num_format(f.subtotal, money.c_str());
    f.totalLabel = add({bold, right, tinted});
    f.total = add({bold, tinted});
    format_set_num_format(f.total, money.c_str());
    f.forMemory = add({right});
    f.rate = add({right});
    // The quoted % is plain text, so the value 20 shows as "20 %" and is not multiplied by 100.
    format_set_num_format(f.rate, (std::string(kFrench) + "0\\ \"%\"").c_str());
    f.fineRate = add({right});
    format_set_num_format(f.fineRate, (std::string(kFrench) + "0.0##\\ \"%\"").c_str());
    f.share = add({});
    // Here the % is unquoted, so the value is multiplied by 100: 0.125 shows as "12,5 %".
    format_set_num_format(f.share, (std::string(kFrench) + "0.0\\ %").c_str());
    f.input = add({});
    format_set_num_format(f.input, fineMoney.c_str());
    // An unlocked cell can still be typed into when the sheet is protected.
    format_set_unlocked(f.input);
    format_set_pattern(f.input, LXW_PATTERN_SOLID);
    format_set_bg_color(f.input, 0xFFF6D5);
    format_set_border(f.input, LXW_BORDER_HAIR);
    f.sentence = add({bold, wrap});
    f.link = add({});
    format_set_underline(f.link, LXW_UNDERLINE_SINGLE);
    format_set_font_color(f.link, LXW_COLOR_BLUE);
    return f;
}

std::string CellText(std::string_view text)
{
    constexpr std::size_t kLongest = 32767;
    std::string out;
    out.reserve(text.size());
    std::size_t chars = 0;
    // Characters are counted, not bytes, and anything past the 32,767th is dropped. A replaced
    // character still counts as one.
    for (std::size_t i = 0; i < text.size() && chars < kLongest; ++chars) {
        const std::size_t start = i;
        const char32_t c = NextCharacter(text, i);
        // A malformed sequence comes back as U+FFFD, so it is rewritten as the same three bytes.
        // For example, "a\x01b" becomes "a", then EF BF BD, then "b".
        const bool held = (c >= 0x20 || c == '\t' || c == '\n' || c == '\r') && c != 0xFFFE && c != 0xFFFF;
        if (held && c != 0xFFFD)
            out.append(text, start, i - start);
        else
            out += "\xEF\xBF\xBD";
    }
    return out;
}

bool CellTextUnchanged(std::string_view text)
{
    // A text of at most 32,767 bytes cannot hold more characters than that, so characters are
    // counted only for longer texts.
    if (text.size() > 32767 && CharCount(text) > 32767)
        return false;
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // Printable ASCII is passed over without decoding, since it is never changed.
        if (byte >= 0x20 && byte < 0x80) {
            ++i;
            continue;
        }
        const char32_t c = NextCharacter(text, i);
        // What CellText would change: a control character, a non-character or bytes that
        // are no UTF-8 (read as U+FFFD, which goes the long way too).
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xFFFE || c == 0xFFFF || c == 0xFFFD)
            return false;
    }
    return true;
}

std::string CellName(lxw_col_t column, lxw_row_t row)
{
    std::string name;
    AppendCellName(name, column, row);
    return name;
}

void AppendCellName(std::string& out, lxw_col_t column, lxw_row_t row)
{
    char text[16];
    std::size_t length = 0;
    char letters[4];
    std::size_t count = 0;
    // Column letters are counted in base 26 without a zero. Column 27 gives n = 28, so the last
    // letter is 'B'; then n = 1 gives 'A', which makes "AB". At most 4 letters are kept.
    for (unsigned n = column + 1u; n > 0 && count < sizeof letters; n = (n - 1) / 26)
        letters[count++] = static_cast<char>('A' + (n - 1) % 26);
    while (count > 0)
        text[length++] = letters[--count];
    // The buffer leaves room for 4 letters and 10 digits. If the number does not fit, only the
    // letters are appended.
    const auto [end, error] = std::to_chars(text + length, text + sizeof text, row + 1u);
    out.append(text, error == std::errc() ? end : text + length);
}

std::string HeaderText(std::string_view text)
{
    const std::string safe = CellText(text);
    std::string out;
    std::size_t chars = 0;
    // The limit counts a doubled '&' as two characters. Each UTF-8 sequence is taken whole by
    // following its continuation bytes, so no character is cut in half.
    for (std::size_t i = 0; i < safe.size() && chars < 75;) {
        std::size_t length = 1;
        while (i + length < safe.size() && (static_cast<unsigned char>(safe[i + length]) & 0xC0) == 0x80)
            ++length;
        if (safe[i] == '&') {
            out += "&&";
            chars += 2;
        } else {
            out.append(safe, i, length);
            ++chars;
        }
        i += length;
    }
    return out;
}

void WriteText(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t column, const std::string& text, lxw_format* format)
{
    // An empty text becomes a blank cell that keeps its format. A text that needs no change is
    // written without a copy.
    if (text.empty())
        worksheet_write_blank(sheet, row, column, format);
    else if (CellTextUnchanged(text))
        worksheet_write_string(sheet, row, column, text.c_str(), format);
    else
        worksheet_write_string(sheet, row, column, CellText(text).c_str(), format);
}

void WriteMerged(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t first, lxw_col_t last, std::string_view text,
                 lxw_format* format)
{
    // A single column is written as a plain cell rather than as a merge of one cell.
    if (first == last)
        WriteText(sheet, row, first, std::string(text), format);
    else
        worksheet_merge_range(sheet, row, first, row, last, CellText(text).c_str(), format);
}

PagedSheet::PagedSheet(lxw_worksheet* sheet, std::vector<double> widths, bool landscape)
    : sheet_(sheet), widths_(std::move(widths)), landscape_(landscape)
{
    for (std::size_t c = 0; c < widths_.size(); ++c)
        worksheet_set_column(sheet_, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c), widths_[c], nullptr);
    // Printed at full size when the columns fit the page's width, else scaled down to fit,
    // which leaves room for more rows. Some spreadsheets draw a digit of the default font
    // wider than the 7 pixels columns are sized with: the widest reading decides.
    const double points = std::accumulate(widths_.begin(), widths_.end(), 0.0,
                                          [](double sum, double w) { return sum + w * kWidestDigitPixels + 5; }) *
                          0.75;
    // For example, columns totalling 800 pixels at 7.5 a digit come to 600 points. The portrait
    // width of 523.28 then gives 87 %, while a narrower set of columns gives more than 100 and is
    // printed at full size.
    const int scale = std::clamp(static_cast<int>(std::floor(PrintableWidth(landscape) * 100 / points)), 10, 100);
    if (scale < 100)
        worksheet_set_print_scale(sheet_, static_cast<uint16_t>(scale));
    // The page height is kept in unscaled row points. At 87 %, 733.89 × 0.97 / 0.87 ≈ 818.2 points
    // of rows fit on each page.
    pageHeight_ = PrintableHeight(landscape) * kPageFill * 100 / scale;
}

double PagedSheet::Width(lxw_col_t first, lxw_col_t last) const
{
    double pixels = 0;
    // Columns past the known widths are ignored.
    for (lxw_col_t c = first; c <= last && c < widths_.size(); ++c)
        pixels += ColumnPixels(widths_[c]);
    // The width is turned back from pixels into digit widths, so merged cells gain the padding
    // between their columns. Two columns of 10 give (150 - 5) / 7 ≈ 20.7.
    return (pixels - 5) / 7;
}

namespace {

// The width a cell's text wraps in: an indent step is about three spaces.
double WrapWidth(const PagedSheet& sheet, const CellSpan& cell)
{
    // Each indent step takes 1.4 digit widths from the room a text has to wrap in.
    return sheet.Width(cell.first, cell.last) - cell.indent * 1.4;
}

} // namespace

double PagedSheet::HeightOf(std::initializer_list<CellSpan> cells) const
{
    double height = kDefaultRow;
    for (const CellSpan& cell : cells)
        height =
            std::max(height, RowHeight(WrappedLineCount(cell.text, WrapWidth(*this, cell), cell.points, cell.weight),
                                       cell.points));
    return std::min(height, kTallestRow);
}

void PagedSheet::Put(lxw_row_t row, const CellSpan& cell, lxw_format* format) const
{
    Put(row, cell, Wrapped(cell), format);
}

WrappedText PagedSheet::Wrapped(const CellSpan& cell) const
{
    return WrapText(cell.text, WrapWidth(*this, cell), cell.points, cell.weight);
}

double PagedSheet::HeightOf(const CellSpan& cell, const WrappedText& wrapped,
                            std::initializer_list<CellSpan> others) const
{
    // The text wrapped beforehand keeps its line count. Its height is capped like the others, and
    // the taller of the two heights wins.
    return std::max(std::min(RowHeight(wrapped.lines, cell.points), kTallestRow), HeightOf(others));
}

void PagedSheet::Put(lxw_row_t row, const CellSpan& cell, const WrappedText& wrapped, lxw_format* format) const
{
    if (cell.first == cell.last)
        WriteText(sheet_, row, cell.first, wrapped.text, format);
    else
        WriteMerged(sheet_, row, cell.first, cell.last, wrapped.text, format);
}

bool PagedSheet::Fits(double height) const
{
    return used_ + height <= pageHeight_;
}

void PagedSheet::BreakPage()
{
    // A new page starts with the repeated heading rows already on it. A page holding only those
    // rows, or no row at all yet, is not broken again.
    const double empty = repeating_ ? repeatHeight_ : 0;
    if (used_ <= empty || next_ == 0)
        return;
    // The break is recorded at the row that will open the next page.
    breaks_.push_back(next_);
    used_ = empty;
}

lxw_row_t PagedSheet::Add(double height)
{
    height = std::min(height, kTallestRow);
    // The break comes before the row that does not fit. A row taller than a whole page still goes
    // on the fresh page.
    if (!Fits(height))
        BreakPage();
    worksheet_set_row(sheet_, next_, height, nullptr);
    // Rows are numbered from 0 without gaps, so heights_[r] is the height of row r, which
    // RepeatLastRows reads back.
    heights_.push_back(height);
    used_ += height;
    return next_++;
}

void PagedSheet::RepeatLastRows(lxw_row_t first)
{
    repeating_ = true;
    repeatFirst_ = first;
    repeatLast_ = next_ - 1;
    repeatHeight_ = 0;
    // The heading rows' height is what every later page starts with, both in BreakPage and in
    // Fits.
    for (lxw_row_t r = first; r < next_; ++r)
        repeatHeight_ += heights_[r];
}

int PagedSheet::Pages() const
{
    return static_cast<int>(breaks_.size()) + 1;
}

void PagedSheet::Finish(const std::string& header, const std::string& footerLeft)
{
    // Paper size 9 is A4.
    worksheet_set_paper(sheet_, 9);
    if (landscape_)
        worksheet_set_landscape(sheet_);
    worksheet_set_margins(sheet_, kSideMargin, kSideMargin, kTopMargin, kBottomMargin);
    if (repeating_)
        worksheet_repeat_rows(sheet_, repeatFirst_, repeatLast_);
    // The print area covers exactly the rows added so far and every column that was given a width.
    worksheet_print_area(sheet_, 0, 0, next_ == 0 ? 0 : next_ - 1, LastColumn());
    // Pages count from 1 in each document.
    worksheet_set_start_page(sheet_, 1);
    std::string footer = "&L" + HeaderText(footerLeft);
    if (breaks_.size() <= LXW_BREAKS_MAX) {
        std::vector<lxw_row_t> breaks = breaks_;
        // The library reads the list of breaks up to a terminating 0. A list longer than 1 means
        // at least one break was planned.
        breaks.push_back(0);
        if (breaks.size() > 1)
            worksheet_set_h_pagebreaks(sheet_, breaks.data());
        // &L and &C name the footer's left and centre parts, and &P is the page number. The total
        // is known because every break was planned here.
        footer += "&CPage &P / " + std::to_string(Pages());
    } else {
        // More pages than a sheet has page breaks: the spreadsheet cuts them itself.
        worksheet_fit_to_pages(sheet_, 1, 0);
        footer += "&CPage &P";
    }
    lxw_header_footer_options options{};
    options.margin = kHeaderMargin;
    worksheet_set_header_opt(sheet_, header.c_str(), &options);
    worksheet_set_footer_opt(sheet_, footer.c_str(), &options);
    // The panes are frozen under the heading rows, so the headings stay in view on screen too.
    if (repeating_)
        worksheet_freeze_panes(sheet_, repeatLast_ + 1, 0);
}

} // namespace metre
