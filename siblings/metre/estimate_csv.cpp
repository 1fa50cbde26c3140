// The estimate as a CSV file for French spreadsheets: ";" separated, decimal comma,
// UTF-8 with its byte-order mark, one row per line under its chapter.
#include "estimate.hpp"

#include "text/text.hpp"

namespace metre {

namespace {

// A text cell: quoted when it holds the separator, a quote or a line break; a text that
// a spreadsheet would take for a formula (=, +, -, @, or a tab or carriage return first)
// is given a leading apostrophe, so that opening the file never runs it.
std::string TextField(const std::string& text)
{
    std::string value = text;
    if (!value.empty() && std::string_view("=+-@\t\r").find(value[0]) != std::string_view::npos)
        value.insert(0, 1, '\'');
    if (value.find_first_of(";\"\r\n") == std::string::npos)
        return value;
    std::string quoted = "\"";
    for (char c : value) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

class CsvRows {
public:
    // Text cells, then number cells as already written.
    void Row(std::vector<std::string> texts, std::vector<std::string> numbers = {})
    {
        std::vector<std::string> fields;
        for (const std::string& text : texts)
            fields.push_back(TextField(text));
        for (std::string& number : numbers)
            fields.push_back(std::move(number));
        fields.resize(kColumns);
        out_ += JoinStrings(fields, ";") + "\r\n";
    }
    // A label in the designation column and an amount in the amount column.
    void Amount(const std::string& label, double amount)
    {
        Row({"", "", label, "", "", ""}, {FrenchNumber(amount, 2)});
    }
    std::string Text() const { return out_; }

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
            for (const EstimateArticle& article : chapter.articles)
                for (const EstimateLine& line : article.lines)
                    csv.Row({article.number, article.code, line.label, article.unit},
                            {FrenchNumber(line.quantity, 2), FrenchNumber(article.unitPrice, -1),
                             FrenchNumber(line.amount, 2), FrenchNumber(article.taxRate, -1)});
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
