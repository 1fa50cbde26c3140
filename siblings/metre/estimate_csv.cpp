// The estimate as a CSV file for French spreadsheets: ";" separated, decimal comma,
// UTF-8 with its byte-order mark, one row per line under its chapter.
#include "estimate.hpp"

#include "text/text.hpp"

namespace metre {

namespace {

// Appends a text cell: quoted when it holds the separator, a quote or a line break; a text
// that a spreadsheet would take for a formula (=, +, -, @, or a tab or carriage return
// first) is given a leading apostrophe, so that opening the file never runs it.
void AppendText(std::string& out, std::string_view text)
{
    const bool formula = !text.empty() && std::string_view("=+-@\t\r").find(text[0]) != std::string_view::npos;
    if (text.find_first_of(";\"\r\n") == std::string_view::npos) {
        if (formula)
            out += '\'';
        out += text;
        return;
    }
    out += formula ? "\"'" : "\"";
    for (char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

class CsvRows {
public:
    // Text cells, then number cells as already written, the rest of the row empty.
    void Row(std::initializer_list<std::string_view> texts, std::initializer_list<std::string_view> numbers = {})
    {
        std::size_t fields = 0;
        for (std::string_view text : texts) {
            if (fields++ > 0)
                out_ += ';';
            AppendText(out_, text);
        }
        for (std::string_view number : numbers) {
            if (fields++ > 0)
                out_ += ';';
            out_ += number;
        }
        for (; fields < kColumns; ++fields)
            if (fields > 0)
                out_ += ';';
        out_ += "\r\n";
    }
    // A label in the designation column and an amount in the amount column.
    void Amount(const std::string& label, double amount)
    {
        Row({"", "", label, "", "", ""}, {FrenchNumber(amount, 2)});
    }
    std::string Text() { return std::move(out_); }

private:
    static constexpr std::size_t kColumns = 8;
    std::string out_ = "\xEF\xBB\xBF";
};

} // namespace

std::string EstimateCsv(const Estimate& estimate)
{
    CsvRows csv;
    csv.Row({"", "Devis", estimate.name});
    csv.Row({"", "Dessin", estimate.drawing});
    csv.Row({});
    csv.Row({"N° de prix", "Réf.", "Désignation", "Unité", "Quantité", "Prix unitaire HT", "Montant HT", "Taux TVA"});
    for (const EstimateLot& lot : estimate.lots)
        for (const EstimateChapter& chapter : lot.chapters) {
            csv.Row({chapter.number, "", chapter.path});
            for (const EstimateArticle& article : chapter.articles) {
                const std::string price = FrenchNumber(article.unitPrice, -1), rate = FrenchNumber(article.taxRate, -1);
                for (const EstimateLine& line : article.lines)
                    csv.Row({article.number, article.code, line.label, article.unit},
                            {FrenchNumber(line.quantity, 2), price, FrenchNumber(line.amount, 2), rate});
            }
            csv.Amount("Sous-total HT", chapter.subtotal);
            csv.Row({});
        }
    csv.Amount("Total HT", estimate.totalExclTax);
    for (const EstimateTax& tax : estimate.taxes)
        csv.Amount("TVA " + RateText(tax.rate), tax.tax);
    csv.Amount("Total TTC", estimate.totalInclTax);
    return csv.Text();
}

} // namespace metre
