// Take-off by layer and block on the large benchmark drawing (450,000 entities, 74 MB),
// with a rule on every layer: pipes and manholes of two networks (the manholes' model from
// the nearest text), kerbs and a surface rule on the road layer (whose open polylines it
// refuses), a rule on the texts' layer and one on layer 0. Against reading the drawing's
// entities alone, which every take-off does first:
//   - preview: matching, measuring, the text search and the report, nothing written;
//   - first run: the same, then the XData of some 225,000 entities and the records written;
//   - second run: everything found up to date, nothing written.
#include "takeoff.hpp"

#include "ratio_reporter.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "velhost/dbase.h"
#include "velhost/entities.h"

using namespace network::takeoff;

namespace {

const std::string kFile = VEL_BENCH_DXF;

const char* const kRules = R"(
[Canalisations EP]
calque = RESEAU_EP
nature = canalisation
reseau = EP
modele = PVC 315
profondeur = 1.30
[Regards EP]
calque = RESEAU_EP
nature = regard
reseau = EP
modele = {texte}
texte_calque = TEXTE
texte_distance = 15
[Canalisations EU]
calque = reseau_eu
nature = canalisation
reseau = EU
modele = PVC 200
profondeur = 2.10 - z
[Regards EU]
calque = RESEAU_E?
nature = regard
reseau = EU
modele = Regard 1000
[Bordures]
calque = VOIRIE
nature = bordure
projet = Voirie
materiau = Bordure T2
[Chaussée]
calque = VOIRIE
nature = surface
projet = Voirie
materiau = BBSG 0/10
[Textes]
calque = TEXTE
nature = surface
projet = Voirie
materiau = Enrobé
[Calque 0]
calque = 0
nature = bordure
projet = Voirie
materiau = Caniveau CC1
)";

std::unique_ptr<AcDbDatabase> Open(benchmark::State& state)
{
    std::unique_ptr<AcDbDatabase> database;
    if (const VelResult read = velOpenDrawing(kFile, database); !read) {
        state.SkipWithError(read.description().c_str());
        return nullptr;
    }
    return database;
}

const Rules& TheRules()
{
    static const Rules rules = [] {
        Rules parsed;
        std::string error;
        if (!ParseRules(kRules, "banc.regles", parsed, error))
            std::abort();
        return parsed;
    }();
    return rules;
}

void Check(benchmark::State& state, bool ok, const TakeoffReport& report)
{
    if (!ok)
        state.SkipWithError(report.error.c_str());
    state.counters["entités_renseignées"] = static_cast<double>(report.tagged);
    state.counters["déjà_à_jour"] = static_cast<double>(report.unchanged);
}

void BM_ReadEntities(benchmark::State& state)
{
    const auto database = Open(state);
    if (!database)
        return;
    for (auto _ : state) {
        const std::vector<VelEntity> entities = velReadEntities(*database);
        benchmark::DoNotOptimize(entities.data());
    }
}
BENCHMARK(BM_ReadEntities)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_TakeoffPreview(benchmark::State& state)
{
    const auto database = Open(state);
    if (!database)
        return;
    TakeoffReport report;
    bool ok = true;
    for (auto _ : state)
        ok = RunTakeoff(*database, TheRules(), Mode::Preview, report) && ok;
    Check(state, ok, report);
}
BENCHMARK(BM_TakeoffPreview)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_TakeoffFirstRun(benchmark::State& state)
{
    TakeoffReport report;
    bool ok = true;
    for (auto _ : state) {
        state.PauseTiming();
        auto database = Open(state);
        state.ResumeTiming();
        if (!database)
            return;
        ok = RunTakeoff(*database, TheRules(), Mode::Apply, report) && ok;
        state.PauseTiming();
        database.reset();
        state.ResumeTiming();
    }
    Check(state, ok, report);
}
BENCHMARK(BM_TakeoffFirstRun)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_TakeoffSecondRun(benchmark::State& state)
{
    const auto database = Open(state);
    if (!database)
        return;
    TakeoffReport report;
    bool ok = RunTakeoff(*database, TheRules(), Mode::Apply, report);
    for (auto _ : state)
        ok = RunTakeoff(*database, TheRules(), Mode::Apply, report) && ok;
    Check(state, ok, report);
}
BENCHMARK(BM_TakeoffSecondRun)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter({
        {"aperçu / lecture des entités", "BM_TakeoffPreview/iterations:3/real_time",
         "BM_ReadEntities/iterations:3/real_time"},
        {"premier métré / lecture des entités", "BM_TakeoffFirstRun/iterations:3/real_time",
         "BM_ReadEntities/iterations:3/real_time"},
        {"second métré / lecture des entités", "BM_TakeoffSecondRun/iterations:3/real_time",
         "BM_ReadEntities/iterations:3/real_time"},
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
