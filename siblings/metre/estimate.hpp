// The estimate ("devis") built from the estimate lines: quantities evaluated in the
// drawing's projects, articles numbered by lot, chapter and article, amounts rounded to
// the cent line by line, totals per tax rate, and the lines to check before sending.
#pragma once

#include "drawing_records.hpp"
#include "schedule_file.hpp"
#include "velsiblings/operation_record.h"
#include "zodevi/assoc_line.h"

#include <string>
#include <vector>

namespace metre {

// One project counted by a line, and what its quantity is taken from.
struct QuantitySource {
    enum class Origin {
        Pseudo,         // "**Forfait" or "**Voirie": 1
        Drawing,        // the project's record in the drawing
        NetworkLumpSum, // a network's lump sum filed under the network's name: 1
        MissingProject, // 0: no record of that kind and name
        MissingKey,     // 0: the record has no such quantity
    };
    std::string project;
    int kind = 0;
    double quantity = 0;
    Origin origin = Origin::Drawing;
};

// One estimate line: an article's quantity in one project, or in all of them summed.
struct EstimateLine {
    std::string label;        // the line's own label, as the dialog made it
    std::string project;      // the real projects counted, as printed: empty for a lump sum
    bool perProject = false;  // made for its one project, which the designation then names
    double quantity = 0;      // the sum of the sources, rounded to the cent
    double amount = 0;        // quantity x unit price, rounded to the cent
    bool outOfLimits = false; // amount beyond what a spreadsheet holds: counted 0
    std::vector<QuantitySource> sources;
    // What an estimator must look at before sending, as short French phrases.
    std::vector<std::string> checks;
};

// One price of the estimate: an article of the schedule and its lines, which share its
// price number.
struct EstimateArticle {
    std::string number; // "2.3.1": lot, chapter, article
    std::string code;   // the schedule's code, shown as a reference
    std::string designation;
    std::string description;
    std::string unit; // as printed: the schedule's unit, else "Ft" or "U" by nature
    std::string quantityKey;
    double unitPrice = 0;
    double taxRate = 0;
    std::vector<EstimateLine> lines;
    double Amount() const;
    // An article priced 0 is printed "pour mémoire".
    bool ForMemory() const;
};

struct EstimateChapter {
    std::string number; // "2.3"
    std::string title;  // the category levels under the lot: "Canalisation EU"
    std::string path;   // every category level: "EU / Canalisation EU"
    std::vector<EstimateArticle> articles;
    double subtotal = 0;
};

// A lot: the articles under one root category.
struct EstimateLot {
    std::string number; // "2"
    std::string title;  // "Réseau EU" for a network's own category "EU", else the category
    std::vector<EstimateChapter> chapters;
    double total = 0;
};

struct EstimateTax {
    double rate = 0;
    double base = 0;
    double tax = 0;
};

struct Estimate {
    std::string name;
    std::string drawing;
    std::string date; // "06/12/2026"
    velop::Operation operation;
    std::vector<EstimateLot> lots;
    double totalExclTax = 0;
    std::vector<EstimateTax> taxes; // ascending rates
    double totalInclTax = 0;
    // Lines whose quantity or article could not be found, as French sentences.
    std::vector<std::string> warnings;
    // What the estimate as a whole must tell before it is sent, from whoever made its lines
    // (a network the schedule does not count), as French sentences.
    std::vector<std::string> notes;
    // The plan of the drawing as a PNG, for the one who checks the quantities; when there
    // is none, why.
    std::string plan;
    std::string planMissing;
    std::size_t LineCount() const;
    std::size_t ArticleCount() const;
    std::size_t ChapterCount() const;
    // Lines that carry at least one check.
    std::size_t CheckedLineCount() const;
    // What the estimate covers, from its lots: "Réseau EU", "Voirie, Réseau EP".
    std::string Scope() const;
};

// Every line of the estimate in order, with its article.
template <class Fn>
void ForEachLine(const Estimate& estimate, Fn&& fn)
{
    for (const EstimateLot& lot : estimate.lots)
        for (const EstimateChapter& chapter : lot.chapters)
            for (const EstimateArticle& article : chapter.articles)
                for (const EstimateLine& line : article.lines)
                    fn(article, line);
}

// Rounds half away from zero to two decimals, as a spreadsheet's ROUND does on the
// decimal value shown (1.005 gives 1.01).
double RoundToCents(double value);

// A pseudo-project counts 1 whatever the drawing holds: "**Forfait" as a lump sum, and
// "**Voirie" as a platform on a non-graphic road article, which is how the quantities
// dialog files them; a real project of another kind (or a platform counted on a
// measured article) may bear the same name.
bool IsPseudoProject(const std::string& project, int projectKind, int lineKind);

// Builds the estimate. A line counts each of its projects (with their kinds from
// assocText1, else from `projects` and `projectKind`): 1 for a pseudo-project; else the
// quantity of the line's key in the drawing's record of that kind and name; else 1 for
// a network's lump sum (line kind 5, project kind 3); else 0, to be checked. Lines of
// one article (same tree path and price) make one price; the tax rate, code, designation
// and description come from the schedule article with the line's tree path (19.6 and the
// tree path's code and designation when the schedule lacks it). Lots, chapters and
// articles follow the order in which lines first name them.
Estimate BuildEstimate(const std::string& name, const std::vector<CZodEVIAssocLine*>& lines,
                       const ProjectTables& projects, const ArticleVector& schedule);

// What the command line shows of an estimate: lots and chapters with their amounts, the
// totals, the count of lines to check and the problems found (the files are the caller's).
std::vector<std::string> EstimateSummary(const Estimate& estimate, const std::string& currency);

// The category levels of a tree path without nature levels, the root first.
std::vector<std::string> CategoriesOfTreePath(const std::string& treePath);

// "12,5" style number for French spreadsheets; `decimals` < 0 for the shortest exact text.
std::string FrenchNumber(double value, int decimals);
// "1 234 567,89": an amount as an estimator reads it (no-break spaces are not used, so
// that the text reads the same everywhere).
std::string GroupedAmount(double value);
// The same into `out`, whose memory is kept.
void GroupedAmountInto(double value, std::string& out);
// "1 048 576".
std::string GroupedCount(std::size_t count);
// "20 %", "5,5 %".
std::string RateText(double rate);

// The CSV text (UTF-8 with its byte-order mark, ";" separated, decimal comma): one row
// per line, its price number first.
std::string EstimateCsv(const Estimate& estimate);

} // namespace metre
