// The control workbook, never sent to a client: the lines to check before sending, where
// each line's quantity comes from project by project, the plan of the drawing, and the
// amounts by chapter with their chart. Its links lead to the lines of the client workbook's DQE.
#include "estimate_workbooks.hpp"
#include "workbook_kit.hpp"

#include "text/key_index.hpp"
#include "text/text.hpp"
#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <unordered_map>

namespace metre {

namespace {

constexpr const char* kChecksSheet = "À vérifier";
constexpr const char* kSourcesSheet = "Origine des quantités";
constexpr const char* kSummarySheet = "Synthèse";
constexpr lxw_row_t kSummaryFirstRow = 3;
// A formula's text is 255 characters at the most: the name, "#DQE!A1048576" and the margin.
constexpr std::size_t kLongestLinkName = 230;
constexpr unsigned kNoRow = UINT_MAX;

// French name of a project kind.
std::string ProjectKindName(int kind)
{
    switch (kind) {
    case kProjectLumpSum:
        return "Forfait";
    case kProjectPlatform:
        return "Plate-forme";
    case kProjectRoad:
        return "Projet routier";
    case kProjectNetwork:
        return "Réseau";
    case kProjectKorvane:
        return "Projet Korvane";
    default:
        return FormatString("Type %d", kind);
    }
}

const char* OriginText(QuantitySource::Origin origin)
{
    switch (origin) {
    case QuantitySource::Origin::Pseudo:
        return "forfait";
    case QuantitySource::Origin::Drawing:
        return "dessin";
    case QuantitySource::Origin::NetworkLumpSum:
        return "forfait du réseau";
    case QuantitySource::Origin::MissingProject:
        return "projet absent du dessin";
    case QuantitySource::Origin::MissingKey:
        return "quantité absente du projet";
    }
    return "";
}

// A text as it goes between the quotes of a formula: its quotes doubled.
std::string FormulaText(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        out += c;
        if (c == '"')
            out += c;
    }
    return out;
}

// The height in pixels a PNG gives in its header; 0 for what is no PNG.
double PngHeight(const std::string& png)
{
    if (png.size() < 24 || png.compare(1, 3, "PNG") != 0)
        return 0;
    std::uint32_t height = 0;
    for (std::size_t i = 20; i < 24; ++i)
        height = (height << 8) | static_cast<unsigned char>(png[i]);
    return height;
}

class ControlWriter {
public:
    ControlWriter(const Estimate& estimate, const Formats& f, const LineRows& rows, const std::string& clientName)
        : estimate_(estimate), f_(f), rows_(RowsInLineOrder(estimate, rows)), clientName_(CellText(clientName)),
          linkable_(clientName_.find('#') == std::string::npos && CharCount(clientName_) <= kLongestLinkName),
          linkStart_("=HYPERLINK(\"" + FormulaText(clientName_) + "#" + kQuantitiesSheet + "!")
    {}

    void Checks(lxw_worksheet* sheet)
    {
        PagedSheet paged(sheet, {7, 7, 32, 34, 10});
        const std::size_t count = estimate_.CheckedLineCount();
        std::string title = count == 0 ? "Aucune ligne à vérifier" : FormatString("%zu ligne(s) à vérifier", count);
        if (!estimate_.notes.empty())
            title += FormatString(" et %zu point(s) sur tout le devis", estimate_.notes.size());
        Title(paged, title + " avant d'envoyer le devis « " + estimate_.name + " ».");
        LinkNote(paged, count);
        Headings(paged, {"N°", "Réf.", "Désignation", "À vérifier", "Ligne du DQE"});
        // What concerns the estimate as a whole comes first.
        for (const std::string& note : estimate_.notes) {
            const lxw_row_t row = paged.Add(paged.HeightOf({{note, 3, 3}}));
            WriteText(sheet, row, 2, "Tout le devis", f_.bold);
            WriteText(sheet, row, 3, note, f_.text);
        }
        ForEachLine([&](const EstimateArticle& article, const EstimateLine& line, std::size_t ordinal) {
            if (line.checks.empty())
                return;
            const std::string checks = JoinStrings(line.checks, " ; ");
            const lxw_row_t row = paged.Add(
                paged.HeightOf({{article.number, 0, 0}, {article.code, 1, 1}, {line.label, 2, 2}, {checks, 3, 3}}));
            WriteText(sheet, row, 0, article.number, f_.number);
            WriteText(sheet, row, 1, article.code, f_.number);
            WriteText(sheet, row, 2, line.label, f_.text);
            WriteText(sheet, row, 3, checks, f_.text);
            Link(sheet, row, 4, ordinal, true);
        });
        paged.Finish(Header(kChecksSheet), estimate_.name + " — contrôle");
    }

    void Sources(lxw_worksheet* sheet)
    {
        PagedSheet paged(sheet, {7, 7, 28, 17, 13, 22, 11, 6, 16, 9}, true);
        Title(paged, "Origine des quantités : la quantité de chaque ligne du devis « " + estimate_.name +
                         " », projet par projet.");
        LinkNote(paged, estimate_.LineCount());
        Headings(paged, {"N°", "Réf.", "Désignation", "Projet", "Type de projet", "Clé de quantité", "Quantité",
                         "Unité", "Origine", "Ligne du DQE"});
        ForEachLine([&](const EstimateArticle& article, const EstimateLine& line, std::size_t ordinal) {
            // What every project of the line repeats is measured once.
            const double lineHeight = paged.HeightOf(
                {{article.number, 0, 0}, {article.code, 1, 1}, {line.label, 2, 2}, {article.quantityKey, 5, 5}});
            for (const QuantitySource& source : line.sources) {
                const std::string kind = ProjectKindName(source.kind);
                const lxw_row_t row = paged.Add(std::max(lineHeight, SourceHeight(paged, source, kind)));
                WriteText(sheet, row, 0, article.number, f_.number);
                WriteText(sheet, row, 1, article.code, f_.number);
                WriteText(sheet, row, 2, line.label, f_.text);
                WriteText(sheet, row, 3, source.project, f_.text);
                WriteText(sheet, row, 4, kind, f_.text);
                WriteText(sheet, row, 5, article.quantityKey, f_.text);
                worksheet_write_number(sheet, row, 6, std::isfinite(source.quantity) ? source.quantity : 0,
                                       f_.rawQuantity);
                WriteText(sheet, row, 7, article.unit, f_.centered);
                WriteText(sheet, row, 8, OriginText(source.origin), f_.indented);
                // One link per line of the estimate, on its first project.
                Link(sheet, row, 9, ordinal, &source == &line.sources.front());
            }
        });
        paged.Finish(Header(kSourcesSheet), estimate_.name + " — contrôle");
    }

    // The plan of the drawing, the networks and projects whose quantities are counted, on
    // one landscape page.
    void Plan(lxw_worksheet* sheet)
    {
        PagedSheet paged(sheet, {2, 150}, true);
        Title(paged, "Plan du dessin : ce que les réseaux et les projets comptent.");
        const lxw_row_t row = paged.Add(15);
        if (estimate_.plan.empty()) {
            WriteText(sheet, row, 1,
                      "Plan indisponible : " +
                          (estimate_.planMissing.empty() ? std::string("aucun dessin.") : estimate_.planMissing),
                      f_.text);
        } else {
            lxw_image_options options{};
            // On the one landscape page: about 1,000 pixels across, 600 down at the most.
            const double height = PngHeight(estimate_.plan);
            options.x_scale = options.y_scale = height > 0 ? std::min(0.62, 600 / height) : 0.62;
            options.description = const_cast<char*>("Plan du dessin");
            worksheet_insert_image_buffer_opt(sheet, row, 1,
                                              reinterpret_cast<const unsigned char*>(estimate_.plan.data()),
                                              estimate_.plan.size(), &options);
            // Rows under the picture, so that the printed area holds it.
            for (double covered = 15; covered < height * options.y_scale * 0.75; covered += 15)
                paged.Add(15);
        }
        paged.Finish(Header("Plan"), estimate_.name + " — contrôle");
    }

    // Each lot and chapter with its amount and its share, the chart's data.
    void Summary(lxw_worksheet* sheet)
    {
        PagedSheet paged(sheet, {8, 56, 16, 9});
        Title(paged, "Devis « " + estimate_.name + " » : montants HT par chapitre.");
        Headings(paged, {"N°", "Chapitre", "Montant HT", "Part"});
        for (const EstimateLot& lot : estimate_.lots)
            for (const EstimateChapter& chapter : lot.chapters) {
                const std::string title = lot.title + " / " + chapter.title;
                const lxw_row_t row = paged.Add(paged.HeightOf({{title, 1, 1}}));
                WriteText(sheet, row, 0, chapter.number, f_.number);
                WriteText(sheet, row, 1, title, f_.text);
                worksheet_write_number(sheet, row, 2, chapter.subtotal, f_.money);
                worksheet_write_number(sheet, row, 3,
                                       estimate_.totalExclTax == 0 ? 0 : chapter.subtotal / estimate_.totalExclTax,
                                       f_.share);
            }
        const lxw_row_t row = paged.Add(15);
        WriteText(sheet, row, 1, "Total HT", f_.totalLabel);
        worksheet_write_number(sheet, row, 2, estimate_.totalExclTax, f_.total);
        paged.Finish(Header(kSummarySheet), estimate_.name + " — contrôle");
    }

    void Chart(lxw_workbook* workbook, lxw_chartsheet* sheet, const std::string& currency)
    {
        lxw_chart* chart = workbook_add_chart(workbook, LXW_CHART_BAR);
        lxw_chart_series* series = chart_add_series(chart, nullptr, nullptr);
        const lxw_row_t last = kSummaryFirstRow + static_cast<lxw_row_t>(estimate_.ChapterCount()) - 1;
        chart_series_set_categories(series, kSummarySheet, kSummaryFirstRow, 1, last, 1);
        chart_series_set_values(series, kSummarySheet, kSummaryFirstRow, 2, last, 2);
        chart_title_set_name(chart, CellText("Devis « " + estimate_.name + " » : montant HT par chapitre").c_str());
        chart_legend_set_position(chart, LXW_CHART_LEGEND_NONE);
        // First chapter at the top, as in the estimate.
        chart_axis_set_reverse(chart->y_axis);
        lxw_chart_font small{};
        small.size = 8;
        chart_axis_set_num_font(chart->y_axis, &small);
        std::string symbol = CellText(currency);
        std::erase(symbol, '"');
        chart_axis_set_num_format(chart->x_axis, ("[$-40C]#,##0\\ \"" + symbol + "\"").c_str());
        chartsheet_set_chart(sheet, chart);
        chartsheet_set_paper(sheet, 9);
        chartsheet_set_landscape(sheet);
        chartsheet_set_header(sheet, Header("Graphique").c_str());
        chartsheet_set_footer(sheet, ("&L" + HeaderText(estimate_.name + " — contrôle")).c_str());
    }

private:
    // Each line with its article and its place in this walk.
    template <class Fn>
    void ForEachLine(Fn&& fn) const
    {
        std::size_t ordinal = 0;
        metre::ForEachLine(
            estimate_, [&](const EstimateArticle& article, const EstimateLine& line) { fn(article, line, ordinal++); });
    }

    // The DQE row of each line by its place in the walk, kNoRow for a line the DQE lacks:
    // read straight from `rows` when the DQE wrote the lines in that order, as it does.
    static std::vector<unsigned> RowsInLineOrder(const Estimate& estimate, const LineRows& rows)
    {
        std::vector<const EstimateLine*> lines;
        lines.reserve(rows.size());
        metre::ForEachLine(estimate, [&](const EstimateArticle&, const EstimateLine& line) { lines.push_back(&line); });
        std::vector<unsigned> byOrdinal(lines.size(), kNoRow);
        const bool inOrder = rows.size() == lines.size() &&
                             std::equal(lines.begin(), lines.end(), rows.begin(),
                                        [](const EstimateLine* line, const LineRow& row) { return line == row.line; });
        if (inOrder) {
            for (std::size_t i = 0; i < rows.size(); ++i)
                byOrdinal[i] = rows[i].row;
            return byOrdinal;
        }
        std::unordered_map<const EstimateLine*, std::size_t> ordinals;
        for (std::size_t i = 0; i < lines.size(); ++i)
            ordinals.emplace(lines[i], i);
        for (const LineRow& row : rows)
            if (const auto found = ordinals.find(row.line); found != ordinals.end())
                byOrdinal[found->second] = row.row;
        return byOrdinal;
    }

    std::string Header(const std::string& title) const
    {
        return "&L" + HeaderText(estimate_.operation.operation) + "&C" + HeaderText(title) + "&R" +
               HeaderText(estimate_.date);
    }

    void Title(PagedSheet& paged, const std::string& text) const
    {
        const lxw_row_t row = paged.Add(paged.HeightOf({{text, 0, paged.LastColumn(), 11, FontWeight::Bold}}));
        WriteMerged(paged.Sheet(), row, 0, paged.LastColumn(), text, f_.subtitle);
        paged.Add(6);
    }

    void Headings(PagedSheet& paged, const std::vector<std::string>& names) const
    {
        double height = 0;
        for (std::size_t c = 0; c < names.size(); ++c) {
            const auto column = static_cast<lxw_col_t>(c);
            height = std::max(height, paged.HeightOf({{names[c], column, column, 11, FontWeight::Bold}}));
        }
        const lxw_row_t row = paged.Add(height);
        for (std::size_t c = 0; c < names.size(); ++c)
            WriteText(paged.Sheet(), row, static_cast<lxw_col_t>(c), names[c], f_.heading);
        paged.RepeatLastRows(row);
    }

    // The height a project's own cells need on the origins sheet, worked out once for each
    // project, kind and origin: the same projects come back under every line.
    double SourceHeight(const PagedSheet& paged, const QuantitySource& source, const std::string& kind)
    {
        sourceKey_.assign(source.project).append(1, '\0').append(kind).append(1, '\0');
        sourceKey_ += static_cast<char>('0' + static_cast<int>(source.origin));
        if (const double* known = sourceHeights_.Find(sourceKey_))
            return *known;
        const double height = paged.HeightOf(
            {{source.project, 3, 3}, {kind, 4, 4}, {OriginText(source.origin), 8, 8, 11, FontWeight::Regular, 1}});
        // Bounded, for estimates of ever new projects.
        if (sourceHeights_.Size() < 16384)
            sourceHeights_.Insert(sourceKey_, height);
        return height;
    }

    // Says under the title when the client workbook's name cannot be led to: a formula's
    // text holds 255 characters at the most, and a "#" would be read as the cell's mark.
    void LinkNote(PagedSheet& paged, std::size_t links) const
    {
        if (links == 0 || linkable_)
            return;
        const std::string note =
            "Le nom du classeur client « " + clientName_ +
            " » ne peut pas servir de renvoi (un « # » ou plus de 230 caractères) : les lignes du DQE sont "
            "nommées sans lien.";
        const lxw_row_t row = paged.Add(paged.HeightOf({{note, 0, paged.LastColumn()}}));
        WriteMerged(paged.Sheet(), row, 0, paged.LastColumn(), note, f_.italic);
    }

    // "ligne 12", leading to the line in the client workbook's DQE when `linked`. The link
    // is a HYPERLINK formula, not a hyperlink of the sheet: the workbook library keeps about
    // 2 KB for each of those until the file is closed and writes 65,530 a sheet at the most,
    // while a formula costs its cell alone. Spreadsheets follow both the same way.
    void Link(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t column, std::size_t ordinal, bool linked)
    {
        const unsigned target = rows_[ordinal];
        if (target == kNoRow)
            return;
        char text[24] = "ligne ";
        *std::to_chars(text + 6, text + sizeof text - 1, target + 1ull).ptr = '\0';
        if (!linked || !linkable_) {
            worksheet_write_string(sheet, row, column, text, f_.text);
            return;
        }
        formula_.assign(linkStart_).append(CellName(0, target)).append("\",\"").append(text).append("\")");
        worksheet_write_formula_str(sheet, row, column, formula_.c_str(), f_.link, text);
    }

    const Estimate& estimate_;
    const Formats& f_;
    const std::vector<unsigned> rows_; // by the line's place in ForEachLine
    const std::string clientName_;
    const bool linkable_;
    const std::string linkStart_; // the formula up to the cell's name
    std::string formula_;
    KeyIndex<double> sourceHeights_; // project, kind and origin -> height
    std::string sourceKey_;
};

} // namespace

VelResult WriteControlWorkbook(const std::string& file, const Estimate& estimate, const std::string& currency,
                               const LineRows& rows, const std::string& clientName)
{
    WorkbookFile workbook(file);
    if (workbook.Get() == nullptr)
        return workbook.Close();
    const Formats formats = MakeFormats(workbook.Get(), currency);
    ControlWriter writer(estimate, formats, rows, clientName);
    lxw_worksheet* checks = workbook_add_worksheet(workbook.Get(), kChecksSheet);
    lxw_worksheet* sources = workbook_add_worksheet(workbook.Get(), kSourcesSheet);
    lxw_worksheet* plan = workbook_add_worksheet(workbook.Get(), "Plan");
    lxw_worksheet* summary = workbook_add_worksheet(workbook.Get(), kSummarySheet);
    // A chart needs data: an estimate without lines has none.
    lxw_chartsheet* chart = estimate.lots.empty() ? nullptr : workbook_add_chartsheet(workbook.Get(), "Graphique");
    writer.Checks(checks);
    writer.Sources(sources);
    writer.Plan(plan);
    writer.Summary(summary);
    if (chart != nullptr)
        writer.Chart(workbook.Get(), chart, currency);
    return workbook.Close();
}

} // namespace metre
