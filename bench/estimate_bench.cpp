// Valider: the metre module building an estimate from the dialog's lines and writing its
// client workbook, control workbook and CSV, against the workbook library alone writing
// the same cells; one line per project (detail mode) and one per article (sum mode), from
// 1,000 to 163,000 lines; the peak memory per line; a small estimate beside a schedule of
// 100,000 articles.
#include "estimate.hpp"
#include "estimate_files.hpp"
#include "metre_services.hpp"
#include "ratio_reporter.hpp"
#include "schedule_file.hpp"

#include "text/text.hpp"
#include "velhost/dbase.h"
#include "velhost/documents.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <filesystem>
#include <memory>

namespace {

namespace fs = std::filesystem;

// A folder of the benchmark's own, removed at exit.
const fs::path& Folder()
{
    static const struct Made {
        fs::path path = fs::temp_directory_path() / ("velhost_bench_estimate_" + std::to_string(::getpid()));
        Made() { fs::create_directories(path); }
        ~Made()
        {
            std::error_code error;
            fs::remove_all(path, error);
        }
    } folder;
    return folder.path;
}

// `articles` network articles counted in `projects` projects of one network: one line per
// article and project (detail), or one per article summing every project (sum).
struct Lines {
    metre::ProjectTables tables;
    std::vector<CZodEVIAssocLine> lines;
    std::vector<CZodEVIAssocLine*> Pointers()
    {
        std::vector<CZodEVIAssocLine*> out;
        for (CZodEVIAssocLine& line : lines)
            out.push_back(&line);
        return out;
    }
};

Lines MakeLines(int articles, int projects, bool detail)
{
    Lines made;
    std::vector<std::string> keys;
    for (int a = 0; a < articles; ++a)
        keys.push_back(FormatString("\"RSX_TUY_LIN_3D_PVC %d\"", 100 + a));
    for (int p = 0; p < projects; ++p) {
        velproj::QuantityTable table;
        for (int a = 0; a < articles; ++a)
            table.Set(keys[static_cast<std::size_t>(a)], 10 + (p * 7 + a * 13) % 1000 / 7.0);
        made.tables.Add(kProjectNetwork, FormatString("EU Lotissement tranche %d", p), std::move(table));
    }
    for (int a = 0; a < articles; ++a) {
        const std::string designation = FormatString("Fourniture et pose des canalisations PVC %d", 100 + a);
        CZodEVIAssocLine line;
        line.lineKind = kLineKindQuantity;
        line.quantityKey = keys[static_cast<std::size_t>(a)];
        line.articleNature = 2;
        line.treePath =
            FormatString("EU\\\\Canalisation EU %d\\\\Linéaire\\\\EU-%03d - %s", a / 20, a + 1, designation.c_str());
        line.unit = "ml";
        line.unitPrice = 30 + a % 50;
        line.assocReal1 = 20;
        line.projectKind = kProjectNetwork;
        std::vector<CZodEVILineProject> all;
        for (int p = 0; p < projects; ++p)
            all.push_back({FormatString("EU Lotissement tranche %d", p), kProjectNetwork});
        if (detail) {
            for (const CZodEVILineProject& project : all) {
                line.label = designation + " (" + project.name + ")";
                line.projects = project.name;
                line.assocText1 = EncodeLineProjects({project});
                made.lines.push_back(line);
            }
        } else {
            line.label = designation;
            line.assocText1 = EncodeLineProjects(all);
            for (const CZodEVILineProject& project : all)
                line.projects += (line.projects.empty() ? "" : ",") + project.name;
            made.lines.push_back(line);
        }
    }
    return made;
}

metre::EstimatePaths Paths(const std::string& name)
{
    return {(Folder() / (name + ".xlsx")).string(), (Folder() / (name + " - contrôle.xlsx")).string(),
            (Folder() / (name + ".csv")).string()};
}

// What valider costs in the metre module: the estimate built from the lines and its three
// files written, read back and put in place.
void Valider(Lines& made)
{
    const metre::Estimate estimate = metre::BuildEstimate("Devis", made.Pointers(), made.tables, {});
    bool workbooks = true;
    const VelResult written = metre::WriteEstimateFiles(
        Paths("Devis"), estimate, "€", [] { return VelResult(); }, workbooks);
    if (!written)
        std::fprintf(stderr, "%s\n", written.description().c_str());
}

// The workbook library alone writing the cells the two workbooks hold, with their formats
// and links, without row heights, wrapping, pages or checks: what the documents cost at
// the least.
void BareLibrary(const metre::Estimate& estimate)
{
    const std::string folder = Folder().string();
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = const_cast<char*>(folder.c_str());
    for (const char* file : {"bare.xlsx", "bare - contrôle.xlsx"}) {
        lxw_workbook* workbook = workbook_new_opt((Folder() / file).string().c_str(), &options);
        const auto format = [&](const char* number) {
            lxw_format* made = workbook_add_format(workbook);
            format_set_align(made, LXW_ALIGN_VERTICAL_TOP);
            format_set_text_wrap(made);
            if (number != nullptr)
                format_set_num_format(made, number);
            return made;
        };
        lxw_format* text = format(nullptr);
        lxw_format* quantity = format("[$-40C]#,##0.00");
        lxw_format* money = format("[$-40C]#,##0.00\\ \"€\"");
        const bool client = file == std::string("bare.xlsx");
        std::vector<lxw_worksheet*> sheets;
        for (const char* name : client ? std::vector<const char*>{"DQE", "Récapitulatif", "BPU", "DQE à compléter"}
                                       : std::vector<const char*>{"À vérifier", "Origine des quantités"})
            sheets.push_back(workbook_add_worksheet(workbook, name));
        std::vector<lxw_row_t> rows(sheets.size(), 0);
        const auto put = [&](std::size_t s, lxw_row_t r, lxw_col_t c, const std::string& value) {
            worksheet_write_string(sheets[s], r, c, value.c_str(), text);
        };
        for (const metre::EstimateLot& lot : estimate.lots)
            for (const metre::EstimateChapter& chapter : lot.chapters) {
                for (std::size_t s = 0; s < sheets.size(); ++s)
                    put(s, rows[s]++, 0, chapter.title);
                for (const metre::EstimateArticle& article : chapter.articles) {
                    for (std::size_t s = 0; s < sheets.size() && client; ++s) {
                        if (s == 1)
                            continue;
                        const lxw_row_t r = rows[s]++;
                        put(s, r, 0, article.number);
                        put(s, r, 1, article.code);
                        put(s, r, 2, article.designation);
                        put(s, r, 3, article.unit);
                        worksheet_write_number(sheets[s], r, 5, article.unitPrice, money);
                    }
                    if (client)
                        put(2, rows[2]++, 2, "Quarante-cinq euros");
                    for (const metre::EstimateLine& line : article.lines) {
                        if (client) {
                            for (std::size_t s : {std::size_t{0}, std::size_t{3}}) {
                                const lxw_row_t r = rows[s]++;
                                put(s, r, 2, "– " + line.project);
                                put(s, r, 3, article.unit);
                                worksheet_write_number(sheets[s], r, 4, line.quantity, quantity);
                                worksheet_write_formula_num(sheets[s], r, 6, "=ROUND(E2*F1,2)", money, line.amount);
                            }
                            continue;
                        }
                        if (!line.checks.empty()) {
                            const lxw_row_t r = rows[0]++;
                            put(0, r, 0, article.number);
                            put(0, r, 2, line.label);
                            put(0, r, 3, line.checks.front());
                            worksheet_write_url_opt(sheets[0], r, 4, "external:Devis.xlsx#DQE!A12", nullptr, "ligne 12",
                                                    nullptr);
                        }
                        for (const metre::QuantitySource& source : line.sources) {
                            const lxw_row_t r = rows[1]++;
                            put(1, r, 0, article.number);
                            put(1, r, 1, article.code);
                            put(1, r, 2, line.label);
                            put(1, r, 3, source.project);
                            put(1, r, 4, "Réseau");
                            put(1, r, 5, article.quantityKey);
                            worksheet_write_number(sheets[1], r, 6, source.quantity, quantity);
                            put(1, r, 7, article.unit);
                            put(1, r, 8, "dessin");
                            if (&source == &line.sources.front() && r < 65000)
                                worksheet_write_url_opt(sheets[1], r, 9, "external:Devis.xlsx#DQE!A12", nullptr,
                                                        "ligne 12", nullptr);
                            else
                                put(1, r, 9, "ligne 12");
                        }
                    }
                }
            }
        workbook_close(workbook);
    }
}

// Articles and projects of each size: about 1,000, 16,000 and 163,000 lines.
void Sizes(benchmark::internal::Benchmark* b)
{
    b->Args({100, 10})->Args({160, 100})->Args({163, 1000});
}

void BM_ValiderDetail(benchmark::State& state)
{
    Lines made = MakeLines(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), true);
    for (auto _ : state)
        Valider(made);
    state.counters["lignes"] = static_cast<double>(made.lines.size());
}
BENCHMARK(BM_ValiderDetail)->Apply(Sizes)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

void BM_BareDetail(benchmark::State& state)
{
    Lines made = MakeLines(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), true);
    const metre::Estimate estimate = metre::BuildEstimate("Devis", made.Pointers(), made.tables, {});
    for (auto _ : state)
        BareLibrary(estimate);
}
BENCHMARK(BM_BareDetail)->Apply(Sizes)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

// One line per article summing its projects: the origins sheet holds a row per project.
void SumSizes(benchmark::internal::Benchmark* b)
{
    b->Args({1000, 10})->Args({1000, 100});
}

void BM_ValiderSum(benchmark::State& state)
{
    Lines made = MakeLines(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), false);
    for (auto _ : state)
        Valider(made);
}
BENCHMARK(BM_ValiderSum)->Apply(SumSizes)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

void BM_BareSum(benchmark::State& state)
{
    Lines made = MakeLines(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), false);
    const metre::Estimate estimate = metre::BuildEstimate("Devis", made.Pointers(), made.tables, {});
    for (auto _ : state)
        BareLibrary(estimate);
}
BENCHMARK(BM_BareSum)->Apply(SumSizes)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

// The peak memory of valider per line, above that of the lines themselves: each measured
// in a child process of its own, whose peak the parent reads.
long PeakKilobytes(int articles, int projects, bool valider)
{
    const pid_t child = ::fork();
    if (child == 0) {
        Lines made = MakeLines(articles, projects, true);
        if (valider)
            Valider(made);
        ::_exit(0);
    }
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    return usage.ru_maxrss;
}

void BM_ValiderMemory(benchmark::State& state)
{
    const int articles = static_cast<int>(state.range(0)), projects = static_cast<int>(state.range(1));
    long above = 0;
    for (auto _ : state)
        above = PeakKilobytes(articles, projects, true) - PeakKilobytes(articles, projects, false);
    state.counters["Ko_par_ligne"] = static_cast<double>(above) / (articles * projects);
    state.counters["Mo_au_dessus"] = static_cast<double>(above) / 1024;
}
BENCHMARK(BM_ValiderMemory)->Args({160, 100})->Args({163, 1000})->Unit(benchmark::kMillisecond)->Iterations(1);

// A 150-line estimate made while the schedule in use holds 100,000 articles: the lines
// give their rates, so that the schedule's size costs nothing.
void BM_SmallEstimateBigSchedule(benchmark::State& state)
{
    std::vector<std::unique_ptr<CZodEVIArticle>> articles;
    for (int i = 0; i < 100000; ++i) {
        auto article = std::make_unique<CZodEVIArticle>();
        article->code = FormatString("GC-%05d", i);
        article->treePath = FormatString("Voirie\\\\Chapitre %d\\\\Linéaire\\\\GC-%05d - Article %d", i / 100, i, i);
        articles.push_back(std::move(article));
    }
    std::vector<const CZodEVIArticle*> pointers;
    for (const auto& article : articles)
        pointers.push_back(article.get());
    const std::string schedule = (Folder() / "VelaBordereau.xml").string();
    metre::WriteScheduleFile(schedule, pointers);
    metre::RememberSchedulePath(schedule);
    acDocManager->createDocument(std::make_unique<AcDbDatabase>(), (Folder() / "plan.dxf").string());
    Lines made = MakeLines(15, 10, true);
    std::vector<CZodEVIAssocLine*> lines = made.Pointers();
    for (auto _ : state)
        metre::ShowEstimate("Devis", &lines);
    acDocManager->closeAll();
}
BENCHMARK(BM_SmallEstimateBigSchedule)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter({
        {"valider / bibliothèque seule, 1 000 lignes", "BM_ValiderDetail/100/10/iterations:1/repeats:3",
         "BM_BareDetail/100/10/iterations:1/repeats:3"},
        {"valider / bibliothèque seule, 16 000 lignes", "BM_ValiderDetail/160/100/iterations:1/repeats:3",
         "BM_BareDetail/160/100/iterations:1/repeats:3"},
        {"valider / bibliothèque seule, 163 000 lignes", "BM_ValiderDetail/163/1000/iterations:1/repeats:3",
         "BM_BareDetail/163/1000/iterations:1/repeats:3"},
        {"valider somme / bibliothèque, 10 000 projets-lignes", "BM_ValiderSum/1000/10/iterations:1/repeats:3",
         "BM_BareSum/1000/10/iterations:1/repeats:3"},
        {"valider somme / bibliothèque, 100 000 projets-lignes", "BM_ValiderSum/1000/100/iterations:1/repeats:3",
         "BM_BareSum/1000/100/iterations:1/repeats:3"},
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
}
