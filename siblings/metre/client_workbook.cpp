// The client workbook: the DQE (détail quantitatif estimatif) with its lots, chapters,
// subtotals, taxes and the total in words; its recapitulation; the BPU (bordereau des prix
// unitaires) with each price in figures and in words; and the blank DQE a bidder fills in.
// Every document prints on its own A4 pages under the operation's identity.
#include "amount_words.hpp"
#include "estimate_workbooks.hpp"
#include "workbook_kit.hpp"

#include "text/text.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>

namespace metre {

namespace {

// The widest a document's columns may be together, in the spreadsheet's unit, to print
// at full size on A4 portrait between margins of half an inch.
constexpr double kPortraitBudget = 91;
constexpr double kPointsPerUnit = 5.25; // a digit of the default font
constexpr double kSpacerRow = 6;
constexpr const char* kDots = "…………………………………………………………";

// The width of a column that shows the text whole, in the spreadsheet's units.
double TextColumnWidth(std::string_view text, FontWeight weight = FontWeight::Regular)
{
    return TextWidth(text, 11, weight) / kPointsPerUnit + 1.2;
}

// The width a column needs for these texts on one line, between bounds.
double FitWidth(const std::vector<std::string>& texts, double least, double most,
                FontWeight weight = FontWeight::Regular)
{
    double width = least;
    for (const std::string& text : texts)
        width = std::max(width, TextColumnWidth(text, weight));
    return std::min(width, most);
}

std::string Money(double amount, const std::string& currency)
{
    return GroupedAmount(amount) + " " + currency;
}

// The widths of the columns every price fills: its number, its reference and its unit;
// and its price as printed with its longest decimals.
struct PriceColumns {
    PriceColumns(const Estimate& estimate, const std::string& currency)
    {
        std::vector<std::string> numbers, codes, units;
        for (const EstimateLot& lot : estimate.lots)
            for (const EstimateChapter& chapter : lot.chapters)
                for (const EstimateArticle& article : chapter.articles) {
                    numbers.push_back(article.number);
                    codes.push_back(article.code);
                    units.push_back(article.unit);
                    prices.push_back(FrenchNumber(article.unitPrice, -1) + "00 " + currency);
                }
        number = FitWidth(numbers, 4.5, 10);
        code = FitWidth(codes, 5, 10);
        unit = FitWidth(units, 4, 7);
    }
    double number = 0, code = 0, unit = 0;
    std::vector<std::string> prices;
};

// An article's description as a BPU prints it: without the note the standard catalogue
// puts first ("Article associé aux réseaux EU."), which says where the article is used in
// the schedule, not what the work is.
std::string PrintedDescription(std::string description)
{
    std::erase(description, '\r');
    static constexpr std::string_view kNote = "Article associé aux ";
    if (description.rfind(kNote, 0) == 0) {
        const std::size_t end = description.find('\n');
        description.erase(0, end == std::string::npos ? description.size() : end + 1);
    }
    const std::size_t last = description.find_last_not_of(" \t\n");
    return last == std::string::npos ? std::string() : description.substr(0, last + 1);
}

std::string Words(double amount)
{
    return EurosInWords(amount).value_or(GroupedAmount(amount) + " euros");
}

// The identity printed at the head of each document, the unset fields as lines to fill.
struct IdentityLine {
    std::string label;
    std::string value;
};

std::vector<IdentityLine> IdentityLines(const Estimate& estimate, bool bidder)
{
    std::vector<IdentityLine> lines;
    for (const velop::OperationField& field : velop::kOperationFields)
        lines.push_back({field.label, estimate.operation.*field.member});
    lines.push_back({"Date", estimate.date});
    lines.push_back({"Référence", estimate.name});
    if (bidder)
        lines.push_back({"Entreprise", ""});
    return lines;
}

// What all four documents share: the sheet, the formats, the estimate, and the title block
// and heading rows at the top of the sheet.
class Document {
public:
    Document(lxw_worksheet* sheet, std::vector<double> widths, const Estimate& estimate, const Formats& f,
             const std::string& currency)
        : paged_(sheet, std::move(widths)), estimate_(estimate), f_(f), currency_(currency)
    {}

    void TitleBlock(const std::string& title, bool bidder)
    {
        title_ = title;
        const lxw_col_t last = paged_.LastColumn();
        const lxw_row_t titleRow = paged_.Add(paged_.HeightOf({{title, 0, last, 14, FontWeight::Bold}}));
        paged_.Put(titleRow, {title, 0, last, 14, FontWeight::Bold}, f_.title);
        const std::string scope = estimate_.Scope();
        if (!scope.empty()) {
            const lxw_row_t row = paged_.Add(paged_.HeightOf({{scope, 0, last, 11, FontWeight::Bold}}));
            paged_.Put(row, {scope, 0, last, 11, FontWeight::Bold}, f_.subtitle);
        }
        paged_.Add(kSpacerRow);
        for (const IdentityLine& line : IdentityLines(estimate_, bidder))
            Identity(line);
        paged_.Add(kSpacerRow);
    }

    // The column headings, printed again at the top of every page.
    void Headings(const std::vector<std::string>& names)
    {
        double height = 0;
        for (std::size_t c = 0; c < names.size(); ++c) {
            const auto column = static_cast<lxw_col_t>(c);
            height = std::max(height, paged_.HeightOf({{names[c], column, column, 11, FontWeight::Bold}}));
        }
        const lxw_row_t row = paged_.Add(height);
        for (std::size_t c = 0; c < names.size(); ++c)
            paged_.Put(row, {names[c], static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c), 11, FontWeight::Bold},
                       f_.heading);
        paged_.RepeatLastRows(row);
    }

    // A lot or chapter heading across the whole width.
    double HeadingHeight(const std::string& text, bool lot) const
    {
        return paged_.HeightOf({{text, 0, paged_.LastColumn(), lot ? 12.0 : 11.0, FontWeight::Bold}});
    }
    void Heading(const std::string& text, bool lot)
    {
        const lxw_row_t row = paged_.Add(HeadingHeight(text, lot));
        paged_.Put(row, {text, 0, paged_.LastColumn(), lot ? 12.0 : 11.0, FontWeight::Bold}, lot ? f_.lot : f_.chapter);
    }

    // Keeps a block of rows on one page: when it does not fit, the page breaks, and the
    // chapter under way is named again at the top of the new one.
    void Keep(double height)
    {
        if (paged_.Fits(height))
            return;
        paged_.BreakPage();
        if (!continued_.empty())
            Heading(continued_ + " (suite)", false);
    }
    void InChapter(const std::string& heading) { continued_ = heading; }

    // A sentence across the whole width.
    void Sentence(const std::string& text, lxw_format* format)
    {
        const lxw_row_t row = paged_.Add(paged_.HeightOf({{text, 0, paged_.LastColumn(), 11, FontWeight::Bold}}));
        paged_.Put(row, {text, 0, paged_.LastColumn(), 11, FontWeight::Bold}, format);
    }
    double SentenceHeight(const std::string& text) const
    {
        return paged_.HeightOf({{text, 0, paged_.LastColumn(), 11, FontWeight::Bold}});
    }

    void Finish()
    {
        const std::string header = "&L" + HeaderText(estimate_.operation.operation) + "&C" + HeaderText(title_) + "&R" +
                                   HeaderText(estimate_.date);
        paged_.Finish(header, estimate_.name);
    }

    lxw_worksheet* Sheet() const { return paged_.Sheet(); }
    PagedSheet& Paged() { return paged_; }
    const PagedSheet& Paged() const { return paged_; }
    const Estimate& Data() const { return estimate_; }
    const Formats& F() const { return f_; }
    const std::string& Currency() const { return currency_; }

private:
    // "Maître d'ouvrage : Commune de …", the label in bold, across the whole width.
    void Identity(const IdentityLine& line)
    {
        const lxw_col_t last = paged_.LastColumn();
        const std::string label = line.label + " : ";
        std::string value = line.value;
        if (value.empty()) {
            // A line of dots to the end of the row, to be filled in by hand.
            const double room = paged_.Width(0, last) * kPointsPerUnit - TextWidth(label, 11, FontWeight::Bold) - 12;
            const double dot = TextWidth("…", 11);
            value.clear();
            for (double used = dot; used < room; used += dot)
                value += "…";
        }
        const std::string text = label + value;
        const CellSpan cell{text, 0, last, 11, FontWeight::Bold};
        const lxw_row_t row = paged_.Add(paged_.HeightOf({cell}));
        paged_.Put(row, cell, f_.value);
        // The label in bold: the wrapped text split where the label ends (a label never
        // takes a whole line).
        const std::string wrapped = WrapText(cell.text, paged_.Width(0, last), 11, FontWeight::Bold).text;
        const std::string labelText = CellText(wrapped.substr(0, label.size()));
        const std::string valueText = CellText(wrapped.substr(label.size()));
        lxw_rich_string_tuple bold{f_.bold, const_cast<char*>(labelText.c_str())};
        lxw_rich_string_tuple plain{nullptr, const_cast<char*>(valueText.c_str())};
        lxw_rich_string_tuple* fragments[] = {&bold, &plain, nullptr};
        if (!valueText.empty())
            worksheet_write_rich_string(Sheet(), row, 0, fragments, f_.value);
    }

    PagedSheet paged_;
    const Estimate& estimate_;
    const Formats& f_;
    const std::string& currency_;
    std::string title_;
    std::string continued_;
};

// Where the DQE put its rows, for the recapitulation and the control workbook.
struct QuantitiesPlaces {
    LineRows lines;
    std::vector<std::vector<lxw_row_t>> subtotals; // per lot, per chapter
    std::vector<lxw_row_t> lotTotals;
    lxw_row_t total = 0;
    std::vector<lxw_row_t> taxes;
    lxw_row_t totalIncl = 0;
};

// The DQE, priced or blank for a bidder (prices to type, amounts and totals that follow).
class QuantitiesSheet {
public:
    enum Column : lxw_col_t { kNumber, kCode, kDesignation, kUnit, kQuantity, kPrice, kAmount, kRate };

    QuantitiesSheet(lxw_worksheet* sheet, const Estimate& estimate, const Formats& f, const std::string& currency,
                    bool blank, std::vector<double> widths)
        : doc_(sheet, std::move(widths), estimate, f, currency), blank_(blank), mixedRates_(estimate.taxes.size() > 1)
    {}

    // The widths of the columns, the same in the priced and the blank DQE.
    static std::vector<double> Widths(const Estimate& estimate, const std::string& currency)
    {
        const PriceColumns columns(estimate, currency);
        double quantityWidth = 9;
        std::string quantity;
        ForEachLine(estimate, [&](const EstimateArticle&, const EstimateLine& line) {
            GroupedAmountInto(line.quantity, quantity);
            quantityWidth = std::max(quantityWidth, TextColumnWidth(quantity));
        });
        std::vector<double> widths = {
            columns.number,
            columns.code,
            0,
            columns.unit,
            std::min(quantityWidth, 14.0),
            FitWidth(columns.prices, 10, 15),
            FitWidth({"Montant HT", Money(estimate.totalInclTax, currency)}, 12, 18, FontWeight::Bold)};
        if (estimate.taxes.size() > 1)
            widths.push_back(6.5);
        // The designation takes what is left of the page's width (each column's padding
        // counts too).
        double others = 0;
        for (double w : widths)
            others += w + 5.0 / 7;
        widths[kDesignation] = std::max(26.0, kPortraitBudget - others);
        return widths;
    }

    QuantitiesPlaces Write()
    {
        const Estimate& estimate = doc_.Data();
        doc_.TitleBlock(blank_ ? "Cadre du détail quantitatif estimatif" : "Détail quantitatif estimatif", blank_);
        std::vector<std::string> headings = {"N°", "Réf.", "Désignation", "U", "Quantité", "P.U. HT", "Montant HT"};
        if (mixedRates_)
            headings.push_back("TVA");
        doc_.Headings(headings);
        firstBodyRow_ = doc_.Paged().NextRow();
        places_.lines.reserve(estimate.LineCount());
        for (const EstimateLot& lot : estimate.lots)
            WriteLot(lot);
        WriteTotals();
        doc_.Finish();
        return std::move(places_);
    }

private:
    lxw_col_t Last() const { return mixedRates_ ? kRate : kAmount; }
    lxw_worksheet* Sheet() const { return doc_.Sheet(); }

    void WriteLot(const EstimateLot& lot)
    {
        const std::string heading = lot.number + "  " + lot.title;
        places_.subtotals.emplace_back();
        const lxw_row_t lotFrom = doc_.Paged().NextRow();
        bool first = true;
        for (const EstimateChapter& chapter : lot.chapters) {
            const std::string chapterHeading = chapter.number + "  " + chapter.title;
            double block = doc_.HeadingHeight(chapterHeading, false) +
                           (chapter.articles.empty() ? 0 : FirstRowsHeight(chapter.articles.front()));
            doc_.InChapter("");
            if (first) {
                block += doc_.HeadingHeight(heading, true);
                doc_.Keep(block);
                doc_.Heading(heading, true);
                first = false;
            } else {
                doc_.Keep(block);
            }
            doc_.Heading(chapterHeading, false);
            doc_.InChapter(chapterHeading);
            const lxw_row_t from = doc_.Paged().NextRow();
            // The last article stays on the page of the subtotal (and of the lot's total).
            const double closing = SubtotalHeight(chapter) + (&chapter == &lot.chapters.back() ? 15 : 0);
            for (const EstimateArticle& article : chapter.articles)
                WriteArticle(article, &article == &chapter.articles.back() ? closing : 0);
            WriteSubtotal(chapter, from);
        }
        doc_.InChapter("");
        const std::string label = "Total " + lot.number + " " + lot.title;
        doc_.Keep(15);
        const lxw_row_t row = doc_.Paged().Add(doc_.Paged().HeightOf({{label, kNumber, kPrice, 11, FontWeight::Bold}}));
        doc_.Paged().Put(row, {label, kNumber, kPrice, 11, FontWeight::Bold}, doc_.F().totalLabel);
        // SUBTOTAL leaves out the subtotals within its range: short formulas at any size.
        Amount(row, SubtotalOf(lotFrom, row), lot.total, doc_.F().total);
        if (mixedRates_)
            worksheet_write_blank(Sheet(), row, kRate, doc_.F().total);
        places_.lotTotals.push_back(row);
        doc_.Paged().Add(kSpacerRow);
    }

    // The designation of an article's row: with its one project when it counts one.
    static std::string Designation(const EstimateArticle& article)
    {
        if (article.lines.size() == 1 && article.lines[0].perProject)
            return article.designation + " — " + article.lines[0].project;
        return article.designation;
    }
    static std::string SubRowText(const EstimateLine& line)
    {
        return "– " + (line.project.empty() ? std::string("Forfait") : line.project);
    }
    // A sub-row's text and its wrapping, worked out once for each project: the same
    // projects come back under every article.
    struct SubRow {
        std::string text;
        WrappedText wrapped;
    };
    const SubRow& SubRowOf(const EstimateLine& line)
    {
        if (const auto known = subRows_.find(line.project); known != subRows_.end())
            return known->second;
        SubRow made{SubRowText(line), {}};
        made.wrapped = doc_.Paged().Wrapped({made.text, kDesignation, kDesignation, 11, FontWeight::Regular, 1});
        // Bounded, for estimates of ever new projects.
        if (subRows_.size() >= 4096) {
            lastSubRow_ = std::move(made);
            return lastSubRow_;
        }
        return subRows_.emplace(line.project, std::move(made)).first->second;
    }

    double ArticleRowHeight(const EstimateArticle& article) const
    {
        return doc_.Paged().HeightOf({{article.number, kNumber, kNumber},
                                      {article.code, kCode, kCode},
                                      {Designation(article), kDesignation, kDesignation},
                                      {article.unit, kUnit, kUnit}});
    }
    double SubRowHeight(const EstimateArticle& article, const EstimateLine& line) const
    {
        return doc_.Paged().HeightOf(
            {{SubRowText(line), kDesignation, kDesignation, 11, FontWeight::Regular, 1}, {article.unit, kUnit, kUnit}});
    }
    // The rows that must open a page together: the article's row and its first sub-row.
    double FirstRowsHeight(const EstimateArticle& article) const
    {
        const double height = ArticleRowHeight(article);
        return article.lines.size() > 1 ? height + SubRowHeight(article, article.lines.front()) : height;
    }

    // Writes the article's rows; `closing` is the height of rows that must follow its
    // last one on the same page.
    void WriteArticle(const EstimateArticle& article, double closing)
    {
        const Formats& f = doc_.F();
        doc_.Keep(FirstRowsHeight(article) + (article.lines.size() == 1 ? closing : 0));
        const lxw_row_t row = doc_.Paged().Add(ArticleRowHeight(article));
        WriteText(Sheet(), row, kNumber, article.number, f.number);
        WriteText(Sheet(), row, kCode, article.code, f.number);
        doc_.Paged().Put(row, {Designation(article), kDesignation, kDesignation}, f.text);
        WriteText(Sheet(), row, kUnit, article.unit, f.centered);
        // The price, typed by the bidder in the blank DQE.
        if (article.ForMemory())
            WriteText(Sheet(), row, kPrice, "P.M.", f.forMemory);
        else if (blank_)
            worksheet_write_blank(Sheet(), row, kPrice, f.input);
        else
            worksheet_write_number(Sheet(), row, kPrice, article.unitPrice, f.unitPrice);
        if (article.lines.size() == 1) {
            WriteQuantityAndAmount(article, article.lines[0], row, row);
            return;
        }
        for (const EstimateLine& line : article.lines) {
            const SubRow& shown = SubRowOf(line);
            const CellSpan cell{shown.text, kDesignation, kDesignation, 11, FontWeight::Regular, 1};
            const double height = doc_.Paged().HeightOf(cell, shown.wrapped, {{article.unit, kUnit, kUnit}});
            doc_.Keep(height + (&line == &article.lines.back() ? closing : 0));
            const lxw_row_t sub = doc_.Paged().Add(height);
            doc_.Paged().Put(sub, cell, shown.wrapped, f.indented);
            WriteText(Sheet(), sub, kUnit, article.unit, f.centered);
            WriteQuantityAndAmount(article, line, sub, row);
        }
    }

    // The quantity and the amount of a line on its row, the price on `priceRow`.
    void WriteQuantityAndAmount(const EstimateArticle& article, const EstimateLine& line, lxw_row_t row,
                                lxw_row_t priceRow)
    {
        const Formats& f = doc_.F();
        places_.lines.push_back({&line, row});
        worksheet_write_number(Sheet(), row, kQuantity, line.quantity, f.quantity);
        if (article.ForMemory()) {
            WriteText(Sheet(), row, kAmount, "P.M.", f.forMemory);
        } else if (line.outOfLimits) {
            // Counted 0, and kept 0 when the spreadsheet recalculates.
            worksheet_write_number(Sheet(), row, kAmount, 0, f.money);
        } else {
            // =ROUND(E19*F18,2), or in the blank DQE =IF(F18="","",ROUND(E19*F18,2)).
            formula_.assign("=");
            if (blank_) {
                formula_ += "IF(";
                AppendCellName(formula_, kPrice, priceRow);
                formula_ += "=\"\",\"\",";
            }
            formula_ += "ROUND(";
            AppendCellName(formula_, kQuantity, row);
            formula_ += '*';
            AppendCellName(formula_, kPrice, priceRow);
            formula_ += blank_ ? ",2))" : ",2)";
            if (blank_)
                worksheet_write_formula_str(Sheet(), row, kAmount, formula_.c_str(), f.money, "");
            else
                worksheet_write_formula_num(Sheet(), row, kAmount, formula_.c_str(), f.money, line.amount);
        }
        if (mixedRates_) {
            const bool whole = article.taxRate == std::floor(article.taxRate);
            worksheet_write_number(Sheet(), row, kRate, article.taxRate, whole ? f.rate : f.fineRate);
            if (firstLine_ < 0)
                firstLine_ = row;
            lastLine_ = row;
        }
    }

    static std::string SubtotalLabel(const EstimateChapter& chapter)
    {
        return "Sous-total " + chapter.number + " " + chapter.title;
    }
    double SubtotalHeight(const EstimateChapter& chapter) const
    {
        return doc_.Paged().HeightOf({{SubtotalLabel(chapter), kNumber, kPrice, 11, FontWeight::Bold}});
    }

    void WriteSubtotal(const EstimateChapter& chapter, lxw_row_t from)
    {
        const std::string label = SubtotalLabel(chapter);
        const double height = SubtotalHeight(chapter);
        doc_.Keep(height);
        const lxw_row_t row = doc_.Paged().Add(height);
        doc_.Paged().Put(row, {label, kNumber, kPrice, 11, FontWeight::Bold}, doc_.F().subtotalLabel);
        Amount(row, SubtotalOf(from, row), chapter.subtotal, doc_.F().subtotal);
        if (mixedRates_)
            worksheet_write_blank(Sheet(), row, kRate, doc_.F().subtotal);
        places_.subtotals.back().push_back(row);
    }

    // The sum of the amounts from `from` up to the row before `row`, leaving out the
    // subtotals among them.
    static std::string SubtotalOf(lxw_row_t from, lxw_row_t row)
    {
        if (row <= from)
            return "=0";
        return "=SUBTOTAL(9," + CellName(kAmount, from) + ":" + CellName(kAmount, row - 1) + ")";
    }

    // A total's formula, with its value (0 in the blank DQE until prices are typed).
    void Amount(lxw_row_t row, const std::string& formula, double value, lxw_format* format)
    {
        worksheet_write_formula_num(Sheet(), row, kAmount, formula.c_str(), format, blank_ ? 0 : value);
    }

    void TotalRow(const std::string& label, const std::string& formula, double value, lxw_row_t& place)
    {
        const lxw_row_t row = doc_.Paged().Add(15);
        WriteMerged(Sheet(), row, kNumber, kPrice, label, doc_.F().totalLabel);
        Amount(row, formula, value, doc_.F().total);
        if (mixedRates_)
            worksheet_write_blank(Sheet(), row, kRate, doc_.F().total);
        place = row;
    }

    void WriteTotals()
    {
        const Estimate& estimate = doc_.Data();
        const std::string sentence =
            blank_ ? std::string("Arrêté le présent détail estimatif à la somme de : ") + kDots + kDots +
                         " toutes taxes comprises."
                   : "Arrêté le présent détail estimatif à la somme de : " + Words(estimate.totalInclTax) +
                         " toutes taxes comprises.";
        doc_.Keep(15 * (2 + estimate.taxes.size()) + kSpacerRow + doc_.SentenceHeight(sentence));
        TotalRow("Total HT", places_.lotTotals.empty() ? "=0" : SubtotalOf(firstBodyRow_, places_.lotTotals.back() + 1),
                 estimate.totalExclTax, places_.total);
        const std::string total = CellName(kAmount, places_.total);
        for (const EstimateTax& tax : estimate.taxes) {
            const std::string rate = FormatRealShortest(tax.rate);
            const std::string formula =
                mixedRates_ && firstLine_ >= 0
                    ? FormatString("=ROUND(SUMIF(%s:%s,%s,%s:%s)*%s/100,2)",
                                   CellName(kRate, static_cast<lxw_row_t>(firstLine_)).c_str(),
                                   CellName(kRate, lastLine_).c_str(), rate.c_str(),
                                   CellName(kAmount, static_cast<lxw_row_t>(firstLine_)).c_str(),
                                   CellName(kAmount, lastLine_).c_str(), rate.c_str())
                    : FormatString("=ROUND(%s*%s/100,2)", total.c_str(), rate.c_str());
            lxw_row_t row = 0;
            TotalRow("TVA " + RateText(tax.rate), formula, tax.tax, row);
            places_.taxes.push_back(row);
        }
        const std::string taxes = places_.taxes.empty()
                                      ? std::string()
                                      : FormatString("+SUM(%s:%s)", CellName(kAmount, places_.taxes.front()).c_str(),
                                                     CellName(kAmount, places_.taxes.back()).c_str());
        TotalRow("Total TTC", "=" + total + taxes, estimate.totalInclTax, places_.totalIncl);
        doc_.Paged().Add(kSpacerRow);
        doc_.Sentence(sentence, doc_.F().sentence);
        if (blank_) {
            doc_.Paged().Add(kSpacerRow);
            const std::string place = std::string("À ") + kDots + ", le " + kDots;
            doc_.Keep(3 * 15 + 40);
            doc_.Sentence(place, doc_.F().value);
            doc_.Sentence("Cachet et signature de l'entreprise :", doc_.F().value);
            doc_.Paged().Add(40);
        }
        if (blank_) {
            lxw_protection protection{};
            worksheet_protect(Sheet(), nullptr, &protection);
        }
    }

    Document doc_;
    bool blank_;
    bool mixedRates_;
    lxw_row_t firstBodyRow_ = 0; // the row after the headings
    long long firstLine_ = -1;   // rows of the first and last lines, for the taxes by rate
    lxw_row_t lastLine_ = 0;
    QuantitiesPlaces places_;
    std::unordered_map<std::string, SubRow> subRows_; // by project
    SubRow lastSubRow_;
    std::string formula_;
};

// The recapitulation: each lot and chapter with its amount, drawn from the DQE.
void WriteRecap(lxw_worksheet* sheet, const Estimate& estimate, const Formats& f, const std::string& currency,
                const QuantitiesPlaces& places)
{
    enum Column : lxw_col_t { kNumber, kTitle, kAmount };
    std::vector<std::string> numbers = {"N°"};
    for (const EstimateLot& lot : estimate.lots)
        for (const EstimateChapter& chapter : lot.chapters)
            numbers.push_back(chapter.number);
    const double numberWidth = FitWidth(numbers, 5, 10);
    const double amountWidth = FitWidth({Money(estimate.totalInclTax, currency)}, 14, 18, FontWeight::Bold);
    Document doc(sheet, {numberWidth, std::max(30.0, 70 - numberWidth - amountWidth), amountWidth}, estimate, f,
                 currency);
    doc.TitleBlock("Récapitulatif du détail quantitatif estimatif", false);
    doc.Headings({"N°", "Désignation", "Montant HT"});
    const auto fromQuantities = [](lxw_row_t row) {
        return FormatString("=%s!%s", kQuantitiesSheet, CellName(QuantitiesSheet::kAmount, row).c_str());
    };
    PagedSheet& paged = doc.Paged();
    for (std::size_t l = 0; l < estimate.lots.size(); ++l) {
        const EstimateLot& lot = estimate.lots[l];
        doc.Keep(2 * 15);
        lxw_row_t row = paged.Add(paged.HeightOf({{lot.title, kTitle, kTitle, 11, FontWeight::Bold}}));
        WriteText(sheet, row, kNumber, lot.number, f.bold);
        paged.Put(row, {lot.title, kTitle, kTitle, 11, FontWeight::Bold}, f.bold);
        for (std::size_t c = 0; c < lot.chapters.size(); ++c) {
            const EstimateChapter& chapter = lot.chapters[c];
            row = paged.Add(paged.HeightOf({{chapter.title, kTitle, kTitle, 11, FontWeight::Regular, 1}}));
            WriteText(sheet, row, kNumber, chapter.number, f.number);
            paged.Put(row, {chapter.title, kTitle, kTitle, 11, FontWeight::Regular, 1}, f.indented);
            worksheet_write_formula_num(sheet, row, kAmount, fromQuantities(places.subtotals[l][c]).c_str(), f.money,
                                        chapter.subtotal);
        }
        const std::string label = "Total " + lot.number + " " + lot.title;
        row = paged.Add(paged.HeightOf({{label, kNumber, kTitle, 11, FontWeight::Bold}}));
        paged.Put(row, {label, kNumber, kTitle, 11, FontWeight::Bold}, f.subtotalLabel);
        worksheet_write_formula_num(sheet, row, kAmount, fromQuantities(places.lotTotals[l]).c_str(), f.subtotal,
                                    lot.total);
        paged.Add(kSpacerRow);
    }
    const std::string sentence = "Arrêté le présent détail estimatif à la somme de : " + Words(estimate.totalInclTax) +
                                 " toutes taxes comprises.";
    doc.Keep(15 * (2 + estimate.taxes.size()) + kSpacerRow + doc.SentenceHeight(sentence));
    const auto total = [&](const std::string& label, lxw_row_t at, double value) {
        const lxw_row_t row = paged.Add(15);
        WriteMerged(sheet, row, kNumber, kTitle, label, f.totalLabel);
        worksheet_write_formula_num(sheet, row, kAmount, fromQuantities(at).c_str(), f.total, value);
    };
    total("Total HT", places.total, estimate.totalExclTax);
    for (std::size_t t = 0; t < estimate.taxes.size(); ++t)
        total("TVA " + RateText(estimate.taxes[t].rate), places.taxes[t], estimate.taxes[t].tax);
    total("Total TTC", places.totalIncl, estimate.totalInclTax);
    paged.Add(kSpacerRow);
    doc.Sentence(sentence, f.sentence);
    doc.Finish();
}

// The BPU: each price of the estimate in figures and in words, with its description.
void WritePrices(lxw_worksheet* sheet, const Estimate& estimate, const Formats& f, const std::string& currency)
{
    enum Column : lxw_col_t { kNumber, kCode, kDesignation, kUnit, kPrice };
    PriceColumns columns(estimate, currency);
    columns.prices.push_back("P.U. HT");
    std::vector<double> widths = {columns.number, columns.code, 0, columns.unit, FitWidth(columns.prices, 11, 16)};
    double others = 0;
    for (double w : widths)
        others += w + 5.0 / 7;
    widths[kDesignation] = std::max(30.0, kPortraitBudget - others);
    Document doc(sheet, widths, estimate, f, currency);
    doc.TitleBlock("Bordereau des prix unitaires", false);
    doc.Headings({"N°", "Réf.", "Désignation des ouvrages et prix en toutes lettres", "U", "P.U. HT"});
    PagedSheet& paged = doc.Paged();
    for (const EstimateLot& lot : estimate.lots) {
        bool first = true;
        for (const EstimateChapter& chapter : lot.chapters) {
            const std::string heading = chapter.number + "  " + chapter.title;
            doc.InChapter("");
            doc.Keep(doc.HeadingHeight(heading, false) + 3 * 15 +
                     (first ? doc.HeadingHeight(lot.number + "  " + lot.title, true) : 0));
            if (first)
                doc.Heading(lot.number + "  " + lot.title, true);
            first = false;
            doc.Heading(heading, false);
            doc.InChapter(heading);
            for (const EstimateArticle& article : chapter.articles) {
                const std::string words = article.ForMemory() ? std::string("Pour mémoire") : Words(article.unitPrice);
                const double main =
                    paged.HeightOf({{article.number, kNumber, kNumber},
                                    {article.code, kCode, kCode},
                                    {article.designation, kDesignation, kDesignation, 11, FontWeight::Bold},
                                    {article.unit, kUnit, kUnit}});
                const std::string printed = PrintedDescription(article.description);
                const bool described = !printed.empty();
                const double description = described ? paged.HeightOf({{printed, kDesignation, kDesignation}}) : 0;
                const double inWords = paged.HeightOf({{words, kDesignation, kDesignation}});
                doc.Keep(main + description + inWords);
                lxw_row_t row = paged.Add(main);
                WriteText(sheet, row, kNumber, article.number, f.number);
                WriteText(sheet, row, kCode, article.code, f.number);
                paged.Put(row, {article.designation, kDesignation, kDesignation, 11, FontWeight::Bold}, f.bold);
                WriteText(sheet, row, kUnit, article.unit, f.centered);
                if (article.ForMemory())
                    WriteText(sheet, row, kPrice, "P.M.", f.forMemory);
                else
                    worksheet_write_number(sheet, row, kPrice, article.unitPrice, f.unitPrice);
                if (described) {
                    row = paged.Add(description);
                    paged.Put(row, {printed, kDesignation, kDesignation}, f.text);
                }
                row = paged.Add(inWords);
                paged.Put(row, {words, kDesignation, kDesignation}, f.italic);
            }
        }
    }
    doc.InChapter("");
    paged.Add(kSpacerRow);
    doc.Sentence(FormatString("Arrêté le présent bordereau à %zu prix.", estimate.ArticleCount()), f.sentence);
    doc.Finish();
}

} // namespace

std::optional<std::string> WorkbookLimit(const Estimate& estimate)
{
    // Rows of the title block and the totals, then per lot, chapter, price and line; a
    // page's repeated chapter heading every twenty rows at most.
    std::size_t quantities = 40, prices = 30, sources = 10, lines = 0;
    for (const EstimateLot& lot : estimate.lots) {
        quantities += 3;
        prices += 1;
        for (const EstimateChapter& chapter : lot.chapters) {
            quantities += 2;
            prices += 1;
            for (const EstimateArticle& article : chapter.articles) {
                quantities += 1 + (article.lines.size() > 1 ? article.lines.size() : 0);
                prices += 3;
                lines += article.lines.size();
                for (const EstimateLine& line : article.lines)
                    sources += line.sources.size();
            }
        }
    }
    quantities += quantities / 20;
    prices += prices / 20;
    const std::size_t rows = std::max({quantities, prices, sources, lines});
    if (rows < LXW_ROW_MAX)
        return std::nullopt;
    return FormatString("Devis « %s » : %s lignes à écrire, plus qu'une feuille de classeur n'en contient (%s) : "
                        "les classeurs ne sont pas écrits et le devis est tout entier dans le CSV.",
                        estimate.name.c_str(), GroupedCount(rows).c_str(), GroupedCount(LXW_ROW_MAX).c_str());
}

VelResult WriteClientWorkbook(const std::string& file, const Estimate& estimate, const std::string& currency,
                              LineRows& rows)
{
    WorkbookFile workbook(file);
    if (workbook.Get() == nullptr)
        return workbook.Close();
    const Formats formats = MakeFormats(workbook.Get(), currency);
    lxw_worksheet* quantities = workbook_add_worksheet(workbook.Get(), kQuantitiesSheet);
    lxw_worksheet* recap = workbook_add_worksheet(workbook.Get(), kRecapSheet);
    lxw_worksheet* prices = workbook_add_worksheet(workbook.Get(), kPricesSheet);
    lxw_worksheet* blank = workbook_add_worksheet(workbook.Get(), kBlankSheet);
    const std::vector<double> widths = QuantitiesSheet::Widths(estimate, currency);
    QuantitiesPlaces places = QuantitiesSheet(quantities, estimate, formats, currency, false, widths).Write();
    WriteRecap(recap, estimate, formats, currency, places);
    WritePrices(prices, estimate, formats, currency);
    QuantitiesSheet(blank, estimate, formats, currency, true, widths).Write();
    rows = std::move(places.lines);
    return workbook.Close();
}

} // namespace metre
