// The estimate command as a user waits on it, on generated projects (vrd_generator.hpp)
// of 1,000 and 10,000 projects with schedules of 1,000 and 100,000 articles: from the
// command to the open quantities dialog (the network module records the networks'
// quantities, the dialog finds the projects, asks the network module for each network's
// projects and fills both trees), and one click on a network project's check box, with
// the growth from 1,000 to 10,000 projects.
#include "ui/quantities_dialog.hpp"

#include "network_records.hpp"
#include "ratio_reporter.hpp"
#include "vrd_generator.hpp"

#include "velhost/documents.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <utility>

using namespace zodevi;

namespace {

// One generated project open as the current drawing, with its schedule; the last one
// made is kept for the next benchmark of the same size.
struct Project {
    Project(int projects, int articles) : plan(articles)
    {
        vrd_bench::FillSchedule(bdr, plan);
        std::unique_ptr<AcDbDatabase> made = vrd_bench::MakeDrawing(projects, plan, error);
        if (!made)
            return;
        db = made.get();
        document = acDocManagerPtr()->createDocument(std::move(made), "");
    }
    ~Project()
    {
        if (document != nullptr)
            acDocManagerPtr()->closeDocument(document);
    }
    Project(const Project&) = delete;
    Project& operator=(const Project&) = delete;

    CZodEVIDialogLinks Links() const
    {
        CZodEVIDialogLinks links;
        AcDbDatabase* database = db;
        links.projectsOfNetwork = [database](std::string& network, std::vector<std::string>& projects) {
            return network::ProjectsOfNetwork(database, &network, &projects);
        };
        return links;
    }

    vrd_bench::SchedulePlan plan;
    CZodEVIBdr bdr;
    AcDbDatabase* db = nullptr;
    AcApDocument* document = nullptr;
    std::string error;
};

Project& ProjectOf(int projects, int articles)
{
    static std::unique_ptr<Project> current;
    static std::pair<int, int> size;
    if (!current || size != std::make_pair(projects, articles)) {
        current.reset();
        current = std::make_unique<Project>(projects, articles);
        size = {projects, articles};
    }
    return *current;
}

// What ZodEVICreate does up to the dialog's first line: the network module records the
// networks' quantities, then the dialog opens.
std::unique_ptr<DlgMetExpArt> OpenDialog(Project& project, bool& opened)
{
    network::RecordReport report;
    std::vector<std::string> warnings;
    opened = network::WriteNetworkQuantities(*project.db, report, warnings) == 0;
    auto dialog = std::make_unique<DlgMetExpArt>(nullptr, &project.bdr, project.Links());
    opened = dialog->StartModal() && opened;
    return dialog;
}

void BM_DialogOpen(benchmark::State& state)
{
    Project& project = ProjectOf(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    if (!project.error.empty()) {
        state.SkipWithError(project.error.c_str());
        return;
    }
    std::size_t projects = 0, items = 0;
    for (auto _ : state) {
        bool opened = false;
        std::unique_ptr<DlgMetExpArt> dialog = OpenDialog(project, opened);
        state.PauseTiming();
        if (!opened) {
            state.SkipWithError("le dialogue ne s'ouvre pas");
            break;
        }
        projects = dialog->m_treeProjects.GetCount();
        items = dialog->m_treeArticles.GetCount();
        dialog.reset();
        state.ResumeTiming();
    }
    state.counters["projets"] = static_cast<double>(projects);
    state.counters["articles_arbre"] = static_cast<double>(items);
}

// A click on the box of a project in the middle of its group, unchecking it, then
// checking it again: a network project of EP (its own articles and the network's lump
// sums), or a road project (whose five shared keys count in 5,000 projects' articles).
void BM_ProjectClick(benchmark::State& state)
{
    Project& project = ProjectOf(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    if (!project.error.empty()) {
        state.SkipWithError(project.error.c_str());
        return;
    }
    const char* groupText = state.range(2) == 0 ? "EP" : "Projets routiers";
    bool opened = false;
    std::unique_ptr<DlgMetExpArt> dialog = OpenDialog(project, opened);
    SECTreeCtrl& tree = dialog->m_treeProjects;
    HTREEITEM group = tree.GetRootItem();
    while (group != nullptr && tree.GetItemText(group) != groupText)
        group = tree.GetNextSiblingItem(group);
    std::size_t children = 0;
    for (HTREEITEM child = tree.GetChildItem(group); child != nullptr; child = tree.GetNextSiblingItem(child))
        ++children;
    HTREEITEM target = tree.GetChildItem(group);
    for (std::size_t i = 0; target != nullptr && i < children / 2; ++i)
        target = tree.GetNextSiblingItem(target);
    CRect box;
    if (!opened || target == nullptr || !tree.GetItemRect(target, box, VelTreePart::kImage)) {
        state.SkipWithError("pas de projet à cliquer");
        return;
    }
    for (auto _ : state)
        dialog->Click(IDC_TREE_PROJECTS, {box.x, box.y});
    state.SetLabel(groupText);
    state.counters["articles_arbre"] = static_cast<double>(dialog->m_treeArticles.GetCount());
}

constexpr int kSmall = 1000;
constexpr int kLarge = 10000;
constexpr int kFewArticles = 1000;
constexpr int kManyArticles = 100000;

BENCHMARK(BM_DialogOpen)
    ->ArgsProduct({{kSmall, kLarge}, {kFewArticles, kManyArticles}})
    ->ArgNames({"projets", "articles"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProjectClick)
    ->ArgsProduct({{kSmall, kLarge}, {kFewArticles, kManyArticles}, {0, 1}})
    ->ArgNames({"projets", "articles", "routier"})
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    std::vector<RatioReporter::Ratio> ratios;
    for (int articles : {kFewArticles, kManyArticles}) {
        const auto open = [&](int projects) {
            return FormatString("BM_DialogOpen/projets:%d/articles:%d", projects, articles);
        };
        ratios.push_back(
            {FormatString("ouverture, %d articles, 10k / 1k projets", articles), open(kLarge), open(kSmall)});
        for (int road : {0, 1}) {
            const auto click = [&](int projects) {
                return FormatString("BM_ProjectClick/projets:%d/articles:%d/routier:%d", projects, articles, road);
            };
            ratios.push_back(
                {FormatString("clic %s, %d articles, 10k / 1k projets", road ? "routier" : "réseau", articles),
                 click(kLarge), click(kSmall)});
        }
    }
    return RunWithRatios(argc, argv, std::move(ratios));
}
