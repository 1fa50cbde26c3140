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
#include "workbook_tape.hpp"

#include "text/text.hpp"
#include "velhost/dbase.h"
#include "velhost/documents.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <zip.h>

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

// The workbook library alone writing what valider has it write: every call valider made
// to it, kept on a tape and played back, so that only the building of the documents
// differs between the two.
struct BareLibrary {
    WorkbookTape tape;
    int played = 0;

    explicit BareLibrary(Lines& made)
    {
        tape.Record();
        Valider(made);
        tape.Stop();
    }

    void Play()
    {
        int workbook = 0;
        tape.Play([&](const std::string&) { return (Folder() / FormatString("bare %d.xlsx", workbook++)).string(); });
        ++played;
    }

    // Whether the played workbooks hold the very same parts, byte for byte, as valider's
    // (the creation time of the document's properties aside).
    std::string Difference() const
    {
        const metre::EstimatePaths paths = Paths("Devis");
        int workbook = 0;
        for (const std::string* ours : {&paths.client, &paths.control}) {
            const std::string bare = (Folder() / FormatString("bare %d.xlsx", workbook++)).string();
            const std::string difference = PartsDiffer(*ours, bare);
            if (!difference.empty())
                return difference;
        }
        return {};
    }

    static std::string PartsDiffer(const std::string& ours, const std::string& bare)
    {
        int error = 0;
        zip_t* a = zip_open(ours.c_str(), ZIP_RDONLY, &error);
        zip_t* b = zip_open(bare.c_str(), ZIP_RDONLY, &error);
        std::string difference;
        if (a == nullptr || b == nullptr)
            difference = "classeur illisible : " + (a == nullptr ? ours : bare);
        else if (zip_get_num_entries(a, 0) != zip_get_num_entries(b, 0))
            difference = "nombre de parties différent : " + ours;
        for (zip_int64_t i = 0; difference.empty() && i < zip_get_num_entries(a, 0); ++i) {
            zip_stat_t sa, sb;
            zip_stat_index(a, static_cast<zip_uint64_t>(i), 0, &sa);
            if (zip_stat(b, sa.name, 0, &sb) != 0)
                difference = FormatString("partie %s absente de %s", sa.name, bare.c_str());
            else if (std::string(sa.name) != "docProps/core.xml" && (sa.crc != sb.crc || sa.size != sb.size))
                difference = FormatString("partie %s différente entre %s et %s", sa.name, ours.c_str(), bare.c_str());
        }
        if (a != nullptr)
            zip_discard(a);
        if (b != nullptr)
            zip_discard(b);
        return difference;
    }
};

void TimeBareLibrary(benchmark::State& state, bool detail)
{
    Lines made = MakeLines(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), detail);
    BareLibrary bare(made);
    for (auto _ : state)
        bare.Play();
    if (const std::string difference = bare.Difference(); !difference.empty())
        state.SkipWithError(difference.c_str());
    state.counters["appels"] = static_cast<double>(bare.tape.Size());
}

// Articles and projects of the larger sizes: about 16,000 and 163,000 lines (1,000 lines, quicker,
// are repeated more for a steady median).
void Sizes(benchmark::internal::Benchmark* b)
{
    b->Args({160, 100})->Args({163, 1000});
}

void BM_ValiderDetail(benchmark::State& state)
{
    Lines made = MakeLines(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), true);
    for (auto _ : state)
        Valider(made);
    state.counters["lignes"] = static_cast<double>(made.lines.size());
}
BENCHMARK(BM_ValiderDetail)->Args({100, 10})->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(15);
BENCHMARK(BM_ValiderDetail)->Apply(Sizes)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

void BM_BareDetail(benchmark::State& state)
{
    TimeBareLibrary(state, true);
}
BENCHMARK(BM_BareDetail)->Args({100, 10})->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(15);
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
    TimeBareLibrary(state, false);
}
BENCHMARK(BM_BareSum)->Apply(SumSizes)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

// The peak memory of valider per line, above that of the lines themselves. Each peak is
// that of a fresh run of this program (the option below), read from its own memory
// accounting: a child forked from the benchmark would start with the benchmark's memory,
// whose freed parts valider would reuse unseen.
constexpr const char* kPeakOption = "--pic-memoire";

long PeakKilobytes(int articles, int projects, bool valider)
{
    char self[4096] = {};
    if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
        return -1;
    const std::string command =
        FormatString("'%s' %s %d %d %d", self, kPeakOption, articles, projects, valider ? 1 : 0);
    FILE* run = ::popen(command.c_str(), "r");
    if (run == nullptr)
        return -1;
    long peak = -1;
    if (std::fscanf(run, "%ld", &peak) != 1)
        peak = -1;
    ::pclose(run);
    return peak;
}

// The run behind `PeakKilobytes`: makes the lines, validates them if asked, and prints its
// peak resident memory in kilobytes.
int PeakRun(int articles, int projects, bool valider)
{
    Lines made = MakeLines(articles, projects, true);
    if (valider)
        Valider(made);
    FILE* status = std::fopen("/proc/self/status", "r");
    char line[256];
    long peak = -1;
    while (status != nullptr && std::fgets(line, sizeof line, status) != nullptr)
        if (std::sscanf(line, "VmHWM: %ld", &peak) == 1)
            break;
    if (status != nullptr)
        std::fclose(status);
    std::printf("%ld\n", peak);
    return peak < 0 ? 1 : 0;
}

void BM_ValiderMemory(benchmark::State& state)
{
    const int articles = static_cast<int>(state.range(0)), projects = static_cast<int>(state.range(1));
    long above = 0;
    for (auto _ : state) {
        const long with = PeakKilobytes(articles, projects, true), without = PeakKilobytes(articles, projects, false);
        if (with < 0 || without < 0) {
            state.SkipWithError("mesure de la mémoire impossible");
            return;
        }
        above = with - without;
    }
    state.counters["Ko_par_ligne"] = static_cast<double>(above) / (articles * projects);
    state.counters["Mo_au_dessus"] = static_cast<double>(above) / 1024;
}
BENCHMARK(BM_ValiderMemory)
    ->Args({10, 100})
    ->Args({160, 100})
    ->Args({160, 300})
    ->Args({163, 1000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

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
    if (argc == 5 && std::string(argv[1]) == kPeakOption)
        return PeakRun(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]) != 0);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter({
        {"valider / bibliothèque seule, 1 000 lignes", "BM_ValiderDetail/100/10/iterations:1/repeats:15",
         "BM_BareDetail/100/10/iterations:1/repeats:15"},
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
