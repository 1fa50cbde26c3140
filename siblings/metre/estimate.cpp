// Building the estimate from its lines: each project of a line read from the drawing as
// the quantities dialog read it, lines gathered into numbered prices under their lots and
// chapters, amounts and taxes to the cent.
#include "estimate.hpp"

#include "text/text.hpp"
#include "zodevi/article.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <tuple>
#include <unordered_map>

namespace metre {

namespace {

constexpr std::string_view kSeparator = "\\\\";
constexpr double kDefaultTaxRate = 19.6;
constexpr double kLargestAmount = 1e12;
constexpr const char* kNoCategory = "Divers";

std::vector<std::string> SplitTreePath(const std::string& treePath)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t found = treePath.find(kSeparator, start);
        if (found == std::string::npos) {
            parts.push_back(treePath.substr(start));
            return parts;
        }
        parts.push_back(treePath.substr(start, found - start));
        start = found + kSeparator.size();
    }
}

bool IsNatureLevel(const std::string& level)
{
    for (const char* nature : kNatureLevelNames)
        if (EqualsNoCase(level, nature))
            return true;
    return false;
}

// The code and the designation of the tree path's last part "CODE - Designation".
std::pair<std::string, std::string> CodeAndDesignationOfTreePath(const std::string& treePath)
{
    const std::string last = SplitTreePath(treePath).back();
    const std::size_t dash = last.find(" - ");
    if (dash == std::string::npos)
        return {last, std::string()};
    return {last.substr(0, dash), last.substr(dash + 3)};
}

// The (name, kind) pairs a line counts. An older line names its projects in `projects`
// only, joined with ",", with the kind of one of them: each name is then looked up under
// that kind first, then under the others.
std::vector<CZodEVILineProject> ProjectsOfLine(const CZodEVIAssocLine& line, const ProjectTables& projects)
{
    std::vector<CZodEVILineProject> pairs = DecodeLineProjects(line);
    if (!pairs.empty())
        return pairs;
    std::vector<std::string> names;
    // A name may hold a comma itself.
    if (IsPseudoProject(line.projects, line.projectKind, line.lineKind) ||
        projects.KindHolding(line.projectKind, line.projects)) {
        names.push_back(line.projects);
    } else {
        std::size_t start = 0;
        for (;;) {
            const std::size_t comma = line.projects.find(',', start);
            names.push_back(
                line.projects.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
            if (comma == std::string::npos)
                break;
            start = comma + 1;
        }
    }
    for (std::string& name : names) {
        const std::optional<int> kind = IsPseudoProject(name, line.projectKind, line.lineKind)
                                            ? std::nullopt
                                            : projects.KindHolding(line.projectKind, name);
        pairs.push_back({std::move(name), kind.value_or(line.projectKind)});
    }
    return pairs;
}

// The network of a group key PRJ_RES(name): the text up to the key's last ")"; empty for
// an article of no network.
std::string NetworkOfGroup(const std::string& groupKey)
{
    static constexpr std::string_view kOpen = "PRJ_RES(";
    const std::size_t open = groupKey.find(kOpen);
    const std::size_t close = groupKey.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open + kOpen.size())
        return {};
    return groupKey.substr(open + kOpen.size(), close - open - kOpen.size());
}

// The line's quantity in each of its projects. A non-graphic article of a network counts 1
// under the network's name even where a project of that name records its key: the dialog
// files the network's lump sums after the projects' quantities, and the later one wins.
std::vector<QuantitySource> LineSources(const CZodEVIAssocLine& line, const ProjectTables& projects,
                                        const std::string& network)
{
    using Origin = QuantitySource::Origin;
    std::vector<QuantitySource> sources;
    const std::string key = FoldCase(line.quantityKey);
    for (CZodEVILineProject& pair : ProjectsOfLine(line, projects)) {
        QuantitySource source{std::move(pair.name), pair.kind, 0, Origin::MissingProject};
        const bool networkLumpSum = line.lineKind == kLineKindLumpSum && source.kind == kProjectNetwork;
        if (IsPseudoProject(source.project, source.kind, line.lineKind)) {
            source.quantity = 1.0;
            source.origin = Origin::Pseudo;
        } else if (networkLumpSum && !network.empty() && source.project == network) {
            source.quantity = 1.0;
            source.origin = Origin::NetworkLumpSum;
        } else if (const auto quantity = projects.FoldedQuantity(source.kind, source.project, key)) {
            source.quantity = *quantity;
            source.origin = Origin::Drawing;
        } else if (networkLumpSum) {
            source.quantity = 1.0;
            source.origin = Origin::NetworkLumpSum;
        } else if (projects.HasProject(source.kind, source.project)) {
            source.origin = Origin::MissingKey;
        }
        sources.push_back(std::move(source));
    }
    return sources;
}

// The real projects a line counts, as printed ("" for a pseudo-project or the network's
// own lump sums), and whether the dialog made the line for its one project
// ("designation (project)") rather than as the sum of the article's projects.
std::pair<std::string, bool> ShownProjects(const CZodEVIAssocLine& line, const std::vector<QuantitySource>& sources)
{
    std::vector<std::string> names;
    for (const QuantitySource& source : sources)
        if (source.origin != QuantitySource::Origin::Pseudo && source.origin != QuantitySource::Origin::NetworkLumpSum)
            names.push_back(source.project);
    const std::string suffix = " (" + line.projects + ")";
    const bool perProject = sources.size() == 1 && line.label.size() > suffix.size() &&
                            line.label.compare(line.label.size() - suffix.size(), suffix.size(), suffix) == 0;
    return {JoinStrings(names, ", "), perProject && !names.empty()};
}

// The unit to print: the schedule's, else "Ft" for a lump sum and "U" for a count.
std::string PrintedUnit(const std::string& unit, int nature, std::vector<std::string>& checks)
{
    if (unit.find_first_not_of(" \t") != std::string::npos)
        return unit;
    const char* shown = nature == 6 ? "Ft" : nature == 1 ? "U" : "";
    checks.push_back(*shown != '\0' ? FormatString("sans unité dans le bordereau (« %s » imprimé)", shown)
                                    : std::string("sans unité"));
    return shown;
}

bool SameProjects(const std::vector<QuantitySource>& a, const std::vector<QuantitySource>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const QuantitySource& x, const QuantitySource& y) {
        return x.project == y.project && x.kind == y.kind;
    });
}

// A hash of the projects SameProjects compares: a price of one line per project has as
// many lines as projects, and comparing each new line with all the others would grow with
// the square of that.
std::size_t ProjectsHash(const std::vector<QuantitySource>& sources)
{
    std::size_t hash = sources.size();
    for (const QuantitySource& source : sources) {
        const std::size_t one = std::hash<std::string_view>()(source.project) ^ static_cast<std::size_t>(source.kind);
        hash ^= one + 0x9E3779B97F4A7C15ull + (hash << 6) + (hash >> 2);
    }
    return hash;
}

void AddCheck(Estimate& estimate, EstimateLine& line, const std::string& check, const char* tail = "")
{
    estimate.warnings.push_back(FormatString("« %s » : %s%s.", line.label.c_str(), check.c_str(), tail));
    line.checks.push_back(check);
}

// The lot's title: "Réseau EU" when the lot is the category a network's articles are
// filed under ("EU", articles of group PRJ_RES(EU)); the category itself otherwise.
struct LotNaming {
    std::string network; // the one network of the lot's articles, so far
    bool oneNetwork = true;
};

} // namespace

double EstimateArticle::Amount() const
{
    double amount = 0;
    for (const EstimateLine& line : lines)
        amount = RoundToCents(amount + line.amount);
    return amount;
}

bool EstimateArticle::ForMemory() const
{
    return RoundToCents(unitPrice) == 0;
}

std::size_t Estimate::LineCount() const
{
    std::size_t count = 0;
    for (const EstimateLot& lot : lots)
        for (const EstimateChapter& chapter : lot.chapters)
            for (const EstimateArticle& article : chapter.articles)
                count += article.lines.size();
    return count;
}

std::size_t Estimate::ArticleCount() const
{
    std::size_t count = 0;
    for (const EstimateLot& lot : lots)
        for (const EstimateChapter& chapter : lot.chapters)
            count += chapter.articles.size();
    return count;
}

std::size_t Estimate::ChapterCount() const
{
    std::size_t count = 0;
    for (const EstimateLot& lot : lots)
        count += lot.chapters.size();
    return count;
}

std::size_t Estimate::CheckedLineCount() const
{
    std::size_t count = 0;
    ForEachLine(*this, [&](const EstimateArticle&, const EstimateLine& line) { count += line.checks.empty() ? 0 : 1; });
    return count;
}

std::string Estimate::Scope() const
{
    std::vector<std::string> titles;
    for (const EstimateLot& lot : lots)
        titles.push_back(lot.title);
    return JoinStrings(titles, ", ");
}

double RoundToCents(double value)
{
    if (!std::isfinite(value))
        return value;
    // The decimal value a spreadsheet shows (15 significant digits) decides the rounding,
    // not the binary neighbour below it: 1.005 * 100 is 100.49999999999999, shown 100.5,
    // rounded up. A fraction within half a unit of the 15th digit below one half is shown
    // as one half.
    const double cents = value * 100;
    const double size = std::abs(cents);
    if (size >= 1e15 || size == 0)
        return std::round(cents) / 100;
    double whole = std::floor(size);
    const double fifteenthDigit = std::pow(10.0, std::floor(std::log10(size)) - 14);
    if (size - whole >= 0.5 - fifteenthDigit / 2)
        whole += 1;
    return std::copysign(whole, cents) / 100;
}

bool IsPseudoProject(const std::string& project, int projectKind, int lineKind)
{
    if (project == "**Forfait")
        return projectKind == kProjectLumpSum;
    if (project == "**Voirie")
        return projectKind == kProjectPlatform && lineKind == kLineKindLumpSum;
    return false;
}

std::vector<std::string> CategoriesOfTreePath(const std::string& treePath)
{
    std::vector<std::string> parts = SplitTreePath(treePath);
    parts.pop_back();
    std::vector<std::string> levels;
    for (const std::string& part : parts)
        if (!part.empty() && !IsNatureLevel(part))
            levels.push_back(part);
    return levels;
}

std::string FrenchNumber(double value, int decimals)
{
    std::string text;
    if (decimals >= 0 && std::isfinite(value) && std::abs(value) < 1e300) {
        // Rounded exactly as printf's "%.2f" rounds, without its cost.
        char buffer[400];
        const auto [end, error] =
            std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
        text = error == std::errc() ? std::string(buffer, end) : FormatReal(value, decimals);
    } else {
        text = decimals < 0 ? FormatRealShortest(value) : FormatReal(value, decimals);
    }
    for (char& c : text)
        if (c == '.')
            c = ',';
    return text;
}

std::string GroupedAmount(double value)
{
    std::string out;
    GroupedAmountInto(value, out);
    return out;
}

void GroupedAmountInto(double value, std::string& out)
{
    const std::string plain = FrenchNumber(value, 2);
    const std::size_t digitsFrom = plain[0] == '-' ? 1 : 0;
    const std::size_t comma = plain.find(',');
    if (comma == std::string::npos) {
        out = plain;
        return;
    }
    out.assign(plain, 0, digitsFrom);
    for (std::size_t i = digitsFrom; i < comma; ++i) {
        if (i > digitsFrom && (comma - i) % 3 == 0)
            out += ' ';
        out += plain[i];
    }
    out.append(plain, comma);
}

std::string GroupedCount(std::size_t count)
{
    const std::string digits = std::to_string(count);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ' ';
        out += digits[i];
    }
    return out;
}

std::string RateText(double rate)
{
    return FrenchNumber(rate, -1) + " %";
}

Estimate BuildEstimate(const std::string& name, const std::vector<CZodEVIAssocLine*>& lines,
                       const ProjectTables& projects, const ArticleVector& schedule)
{
    Estimate estimate;
    estimate.name = name;
    std::unordered_map<std::string, const CZodEVIArticle*> byTreePath;
    std::unordered_map<std::string, int> articlesOfTreePath;
    for (const auto& article : schedule) {
        byTreePath.emplace(FoldCase(article->treePath), article.get());
        ++articlesOfTreePath[FoldCase(article->treePath)];
    }
    // Places by folded title: lots, chapters within a lot, articles within a chapter.
    std::map<std::string, std::size_t> lotIndex;
    std::vector<std::map<std::string, std::size_t>> chapterIndex;
    std::map<std::pair<std::size_t, std::size_t>, std::map<std::string, std::size_t>> articleIndex;
    std::vector<LotNaming> naming;
    std::map<double, double> bases;
    // The lines of each price by the hash of their projects, to find the same projects twice.
    std::map<std::tuple<std::size_t, std::size_t, std::size_t>, std::unordered_multimap<std::size_t, std::size_t>>
        linesByProjects;
    // Where the last line went: the lines of one article mostly come one after another.
    struct Place {
        std::string treePath;
        double unitPrice = 0;
        std::size_t lot = 0, chapter = 0, article = 0;
        const CZodEVIArticle* scheduled = nullptr;
        std::string network;
        std::unordered_multimap<std::size_t, std::size_t>* lines = nullptr;
        bool valid = false;
    } place;
    const std::string fallback = FormatString("TVA %s %%", FrenchNumber(kDefaultTaxRate, -1).c_str());
    // Where a line goes: its lot, chapter and price, made when the line is the first.
    const auto findPlace = [&](const CZodEVIAssocLine* line) {
        const auto found = byTreePath.find(FoldCase(line->treePath));
        const CZodEVIArticle* article = found == byTreePath.end() ? nullptr : found->second;
        // The line gives its article's group; a line of another module, the schedule's article.
        const std::string network =
            NetworkOfGroup(!line->assocText2.empty() || article == nullptr ? line->assocText2 : article->groupKey);

        const std::vector<std::string> categories = CategoriesOfTreePath(line->treePath);
        const std::string lotTitle = categories.empty() ? kNoCategory : categories[0];
        const std::string chapterTitle =
            categories.size() > 1 ? JoinStrings({categories.begin() + 1, categories.end()}, " / ") : lotTitle;
        const auto [lotAt, newLot] = lotIndex.emplace(FoldCase(lotTitle), estimate.lots.size());
        if (newLot) {
            estimate.lots.push_back({{}, lotTitle, {}, 0});
            chapterIndex.emplace_back();
            naming.push_back({network, true});
        }
        const std::size_t lotNumber = lotAt->second;
        LotNaming& lotNaming = naming[lotNumber];
        lotNaming.oneNetwork = lotNaming.oneNetwork && !network.empty() && EqualsNoCase(network, lotNaming.network);
        EstimateLot& lot = estimate.lots[lotNumber];
        const auto [chapterAt, newChapter] =
            chapterIndex[lotNumber].emplace(FoldCase(chapterTitle), lot.chapters.size());
        if (newChapter)
            lot.chapters.push_back(
                {{}, chapterTitle, categories.empty() ? kNoCategory : JoinStrings(categories, " / "), {}, 0});
        EstimateChapter& chapter = lot.chapters[chapterAt->second];

        // Lines of one article at one price share its price number.
        std::string priceKey = FoldCase(line->treePath) + '\n';
        priceKey.append(reinterpret_cast<const char*>(&line->unitPrice), sizeof line->unitPrice);
        auto& articles = articleIndex[{lotNumber, chapterAt->second}];
        const auto [articleAt, newArticle] = articles.emplace(priceKey, chapter.articles.size());
        if (newArticle) {
            EstimateArticle price;
            const auto [pathCode, pathDesignation] = CodeAndDesignationOfTreePath(line->treePath);
            price.code = article != nullptr && !article->code.empty() ? article->code : pathCode;
            price.designation = article != nullptr && !article->designation.empty() ? article->designation
                                : !pathDesignation.empty()                          ? pathDesignation
                                                                                    : line->label;
            price.description = article != nullptr ? article->description : line->description;
            price.quantityKey = line->quantityKey;
            price.unitPrice = line->unitPrice;
            price.taxRate = kDefaultTaxRate;
            chapter.articles.push_back(std::move(price));
        }
        Place made;
        made.treePath = line->treePath;
        made.unitPrice = line->unitPrice;
        made.lot = lotNumber;
        made.chapter = chapterAt->second;
        made.article = articleAt->second;
        made.scheduled = article;
        made.network = network;
        made.lines = &linesByProjects[{lotNumber, chapterAt->second, articleAt->second}];
        return made;
    };
    for (const CZodEVIAssocLine* line : lines) {
        if (line == nullptr)
            continue;
        if (!place.valid || line->treePath != place.treePath || line->unitPrice != place.unitPrice) {
            place = findPlace(line);
            place.valid = true;
        }
        const CZodEVIArticle* article = place.scheduled;
        const std::string& network = place.network;
        EstimateChapter& chapter = estimate.lots[place.lot].chapters[place.chapter];
        EstimateArticle& price = chapter.articles[place.article];

        EstimateLine row;
        row.label = line->label;
        // The line's own tax rate is the schedule in use's; the schedule file is only read
        // for lines that do not give it.
        const bool rateGiven = line->assocReal1 != kLineNoValue;
        const double rate = rateGiven ? line->assocReal1 : article != nullptr ? article->taxRate : kDefaultTaxRate;
        if (!rateGiven && article == nullptr)
            AddCheck(estimate, row, "article absent du bordereau, " + fallback);
        else if (!std::isfinite(rate))
            AddCheck(estimate, row, "taux de TVA illisible, " + fallback);
        else if (rate < 0 || rate > 100)
            AddCheck(estimate, row, FormatString("taux de TVA de %g %% hors limites, ", rate) + fallback);
        else if (price.lines.empty())
            price.taxRate = rate;
        // The schedule holds the article twice: the line's quantity may be counted twice,
        // and its tax rate is the first article's.
        if (const int count = !rateGiven && article != nullptr ? articlesOfTreePath[FoldCase(line->treePath)] : 0;
            count > 1)
            AddCheck(estimate, row, FormatString("article en %d exemplaires dans le bordereau, TVA du premier", count));
        row.sources = LineSources(*line, projects, network);
        // Two lines of one price for the same projects: two articles of the schedule under
        // one tree path, both checked.
        const std::size_t projectsHash = ProjectsHash(row.sources);
        for (auto [same, end] = place.lines->equal_range(projectsHash); same != end; ++same)
            if (SameProjects(price.lines[same->second].sources, row.sources)) {
                AddCheck(estimate, row, "ligne en double : le bordereau a plusieurs articles de ce nom");
                break;
            }
        std::tie(row.project, row.perProject) = ShownProjects(*line, row.sources);
        double quantity = 0;
        for (const QuantitySource& source : row.sources) {
            quantity += source.quantity;
            if (source.origin == QuantitySource::Origin::Drawing)
                if (const auto text = projects.DoubtfulText(source.kind, source.project, line->quantityKey))
                    AddCheck(estimate, row,
                             FormatString("quantité « %s » du projet « %s » lue %s", text->c_str(),
                                          source.project.c_str(), FrenchNumber(source.quantity, -1).c_str()),
                             ", à vérifier");
            if (source.origin == QuantitySource::Origin::MissingProject)
                AddCheck(estimate, row, FormatString("projet « %s » absent du dessin", source.project.c_str()),
                         ", quantité 0");
            else if (source.origin == QuantitySource::Origin::MissingKey)
                AddCheck(estimate, row,
                         FormatString("quantité %s absente du projet « %s »", line->quantityKey.c_str(),
                                      source.project.c_str()),
                         ", quantité 0");
        }
        row.quantity = RoundToCents(quantity);
        row.amount = RoundToCents(row.quantity * price.unitPrice);
        // Beyond a spreadsheet's 15 digits amounts mean nothing, and their sums could
        // leave what a double holds.
        if (!std::isfinite(row.quantity) || !std::isfinite(price.unitPrice) ||
            !(std::abs(row.amount) < kLargestAmount)) {
            row.checks.push_back("montant hors limites, ligne comptée 0");
            row.outOfLimits = true;
            if (!std::isfinite(row.quantity))
                row.quantity = 0;
            row.amount = 0;
        }
        if (!std::isfinite(price.unitPrice))
            price.unitPrice = 0;
        if (price.ForMemory())
            row.checks.push_back("prix unitaire 0,00 (« P.M. » imprimé)");
        const int nature = article != nullptr ? article->nature : line->articleNature;
        const std::string unit = PrintedUnit(line->unit, nature, row.checks);
        if (price.lines.empty())
            price.unit = unit;
        if (row.quantity == 0)
            row.checks.push_back("quantité nulle");
        chapter.subtotal = RoundToCents(chapter.subtotal + row.amount);
        bases[price.taxRate] = RoundToCents(bases[price.taxRate] + row.amount);
        place.lines->emplace(projectsHash, price.lines.size());
        price.lines.push_back(std::move(row));
    }
    double taxTotal = 0;
    for (std::size_t l = 0; l < estimate.lots.size(); ++l) {
        EstimateLot& lot = estimate.lots[l];
        lot.number = std::to_string(l + 1);
        if (naming[l].oneNetwork && EqualsNoCase(lot.title, naming[l].network))
            lot.title = "Réseau " + lot.title;
        for (std::size_t c = 0; c < lot.chapters.size(); ++c) {
            EstimateChapter& chapter = lot.chapters[c];
            chapter.number = lot.number + "." + std::to_string(c + 1);
            for (std::size_t a = 0; a < chapter.articles.size(); ++a)
                chapter.articles[a].number = chapter.number + "." + std::to_string(a + 1);
            lot.total = RoundToCents(lot.total + chapter.subtotal);
        }
        estimate.totalExclTax = RoundToCents(estimate.totalExclTax + lot.total);
    }
    for (const auto& [rate, base] : bases) {
        const double tax = RoundToCents(base * rate / 100);
        estimate.taxes.push_back({rate, base, tax});
        taxTotal = RoundToCents(taxTotal + tax);
    }
    estimate.totalInclTax = RoundToCents(estimate.totalExclTax + taxTotal);
    return estimate;
}

std::vector<std::string> EstimateSummary(const Estimate& estimate, const std::string& currency)
{
    std::vector<std::string> out;
    out.push_back(FormatString("Devis « %s » : %zu ligne(s), %zu prix en %zu chapitre(s)%s%s.", estimate.name.c_str(),
                               estimate.LineCount(), estimate.ArticleCount(), estimate.ChapterCount(),
                               estimate.lots.empty() ? "" : " : ", estimate.Scope().c_str()));
    // Labels padded to a common width (in characters), amounts right-aligned after them.
    std::vector<std::pair<std::string, double>> amounts;
    for (const EstimateLot& lot : estimate.lots) {
        amounts.emplace_back(lot.number + " " + lot.title, lot.total);
        for (const EstimateChapter& chapter : lot.chapters)
            amounts.emplace_back("  " + chapter.number + " " + chapter.title, chapter.subtotal);
    }
    std::size_t width = CharCount("Total TTC");
    for (const auto& [label, amount] : amounts)
        width = std::max(width, std::min<std::size_t>(CharCount(label), 60));
    const auto amountLine = [&](const std::string& label, double amount) {
        const std::size_t chars = CharCount(label);
        const std::string padding(chars < width ? width - chars : 0, ' ');
        return FormatString("  %s%s %16s %s", label.c_str(), padding.c_str(), GroupedAmount(amount).c_str(),
                            currency.c_str());
    };
    for (const auto& [label, amount] : amounts)
        out.push_back(amountLine(label, amount));
    out.push_back("  " + std::string(width + 17, '-'));
    out.push_back(amountLine("Total HT", estimate.totalExclTax));
    for (const EstimateTax& tax : estimate.taxes)
        out.push_back(amountLine("TVA " + RateText(tax.rate), tax.tax));
    out.push_back(amountLine("Total TTC", estimate.totalInclTax));
    const std::size_t checked = estimate.CheckedLineCount();
    if (checked == 0)
        out.push_back("  Aucune ligne à vérifier avant envoi.");
    else
        out.push_back(FormatString("  À vérifier avant envoi : %zu ligne(s), voir le classeur de contrôle.", checked));
    for (const std::string& note : estimate.notes)
        out.push_back("  Attention : " + note);
    for (const std::string& warning : estimate.warnings)
        out.push_back("  Attention : " + warning);
    return out;
}

} // namespace metre
