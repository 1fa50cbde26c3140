// Plan benchmark: the plan of the example, of a medium and of the large generated drawing,
// read included, as a PNG sheet (A3, 150 dots per inch) and as PLOT's three files, beside
// ezdxf's drawing add-on drawing the same files with matplotlib to a PNG of the same size,
// in its own process. Times are the processes' CPU times, which a machine shared with
// other work leaves as they are; memory is the peak resident size of a fresh process that
// reads the drawing and draws its PNG, each side measured alike.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "ratio_reporter.hpp"
#include "velhost/dbase.h"
#include "velhost/plan.h"

namespace fs = std::filesystem;

namespace {

const char* const kFiles[] = {VEL_EXAMPLE_DXF, VEL_BENCH_MEDIUM_DXF, VEL_BENCH_DXF};
const char* const kNames[] = {"exemple", "moyen", "grand"};
std::string g_self;

// Reads the drawing and draws its PNG; false with the reason printed.
bool DrawPng(const char* file, std::string& png)
{
    std::unique_ptr<AcDbDatabase> db;
    if (const VelResult read = velOpenDrawing(file, db); !read) {
        std::fprintf(stderr, "%s\n", read.description().c_str());
        return false;
    }
    if (const VelResult drawn = velPlanPng(*db, VelPlanOptions{}, png); !drawn) {
        std::fprintf(stderr, "%s\n", drawn.description().c_str());
        return false;
    }
    return true;
}

// CPU seconds of this process so far.
double CpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Runs a command and reads the two numbers it prints; false when it fails.
bool Measure(const std::string& command, double& first, double& second)
{
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return false;
    const bool read = std::fscanf(pipe, "%lf %lf", &first, &second) == 2;
    return pclose(pipe) == 0 && read;
}

// Peak resident megabytes of a fresh process reading a drawing and drawing its PNG.
double OwnPeak(int which)
{
    double seconds = 0, peak = 0;
    if (!Measure("'" + g_self + "' --pic-memoire " + std::to_string(which), seconds, peak))
        return 0;
    return peak;
}

void BM_PlanPng(benchmark::State& state)
{
    const int which = static_cast<int>(state.range(0));
    std::string png;
    for (auto _ : state) {
        const double start = CpuSeconds();
        if (!DrawPng(kFiles[which], png)) {
            state.SkipWithError("plan impossible");
            return;
        }
        benchmark::DoNotOptimize(png.data());
        state.SetIterationTime(CpuSeconds() - start);
    }
    state.SetLabel(kNames[which]);
    state.counters["pic_Mo"] = OwnPeak(which);
}
BENCHMARK(BM_PlanPng)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

void BM_PlanFiles(benchmark::State& state)
{
    const int which = static_cast<int>(state.range(0));
    const fs::path folder = fs::temp_directory_path() / ("velhost_plan_bench_" + std::to_string(getpid()));
    fs::create_directories(folder);
    for (auto _ : state) {
        const double start = CpuSeconds();
        std::unique_ptr<AcDbDatabase> db;
        VelPlanReport report;
        if (!velOpenDrawing(kFiles[which], db) ||
            !velWritePlan(*db, (folder / "plan.dxf").string(), VelPlanOptions{}, report)) {
            state.SkipWithError("plan impossible");
            break;
        }
        state.SetIterationTime(CpuSeconds() - start);
        for (const std::string& file : {report.pdf, report.svg, report.png})
            fs::remove(file);
    }
    fs::remove_all(folder);
    state.SetLabel(std::string(kNames[which]) + " : PDF, SVG et PNG");
}
BENCHMARK(BM_PlanFiles)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

// ezdxf in its own process, its CPU time measured by itself; once per drawing. Its memory
// grows with the drawing (beyond 18 GB, unfinished after 45 minutes, on the large one): it
// is held to 16 GB of address space and 30 minutes of computing, so that a machine shared
// with others is not driven out of memory and the benchmark ends.
constexpr const char* kEzdxfLimit = "ulimit -v 16777216 && ulimit -t 1800 && ";

void BM_EzdxfPng(benchmark::State& state)
{
    const int which = static_cast<int>(state.range(0));
    static std::map<int, std::pair<double, double>> measured;
    if (measured.count(which) == 0) {
        const fs::path png = fs::temp_directory_path() / ("ezdxf_plan_" + std::to_string(getpid()) + ".png");
        double seconds = 0, peak = 0;
        const bool ok = Measure(std::string(kEzdxfLimit) + "/usr/bin/python3 " + VEL_EZDXF_PLAN_TIME + " '" +
                                    kFiles[which] + "' '" + png.string() + "'",
                                seconds, peak);
        fs::remove(png);
        if (!ok) {
            state.SkipWithError("ezdxf n'a pas répondu : python3-ezdxf et python3-matplotlib absents, ou plus de 16 Go "
                                "ou de 30 minutes de calcul");
            return;
        }
        measured[which] = {seconds, peak};
    }
    for (auto _ : state)
        state.SetIterationTime(measured[which].first);
    state.SetLabel(kNames[which]);
    state.counters["pic_Mo"] = measured[which].second;
}
BENCHMARK(BM_EzdxfPng)->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    g_self = fs::read_symlink("/proc/self/exe").string();
    if (argc == 3 && std::strcmp(argv[1], "--pic-memoire") == 0) {
        std::string png;
        const int which = std::clamp(std::atoi(argv[2]), 0, 2);
        if (!DrawPng(kFiles[which], png))
            return 1;
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("0 %.1f\n", usage.ru_maxrss / 1024.0);
        return 0;
    }
    return RunWithRatios(argc, argv,
                         {{"ezdxf / velhost, exemple", "BM_EzdxfPng/0/iterations:1/manual_time",
                           "BM_PlanPng/0/min_time:2.000/manual_time"},
                          {"ezdxf / velhost, dessin moyen", "BM_EzdxfPng/1/iterations:1/manual_time",
                           "BM_PlanPng/1/min_time:2.000/manual_time"},
                          {"ezdxf / velhost, grand dessin", "BM_EzdxfPng/2/iterations:1/manual_time",
                           "BM_PlanPng/2/min_time:2.000/manual_time"}},
                         true);
}
