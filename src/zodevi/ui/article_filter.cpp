// The article filter's entries, levels and lines, and its walk over the checked projects.
// Entries are found through indexes (by article, by project, by level path), and each
// entry's projects are kept in walk order as quantities come and go, so that a click
// costs what the clicked project brings.
#include "ui/article_filter.hpp"

#include <algorithm>
#include <charconv>
#include <numeric>

#include "text/text.hpp"

namespace zodevi {

// The filter's project kinds go on the estimate lines as they are.
static_assert(int{velproj::kKindLumpSum} == kProjectLumpSum && int{velproj::kKindPlatform} == kProjectPlatform &&
              int{velproj::kKindRoad} == kProjectRoad && int{velproj::kKindNetwork} == kProjectNetwork &&
              int{velproj::kKindKorvane} == kProjectKorvane);

namespace {

bool IsDroppedLevel(std::string_view level)
{
    // Case folding keeps a letter's UTF-8 length, so a level of another length is
    // none of them: most levels are told apart without folding.
    for (const int nature : {kNatureLinear, kNaturePoint, kNatureNonGraphic}) {
        const std::string_view name = kNatureLevelNames[nature - 1];
        if (level.size() == name.size() && EqualsNoCase(level, name))
            return true;
    }
    return false;
}

// The key of a node's child: the parent's number, then the folded level.
std::string ChildKey(std::size_t parent, std::string_view folded)
{
    std::string key(reinterpret_cast<const char*>(&parent), sizeof parent);
    key += folded;
    return key;
}

const std::vector<std::string> kNoLevels;
const std::vector<CZodEVIFilterEntry*> kNoEntries;
constexpr std::uintptr_t kCacheLine = 64;

} // namespace

CZodEVIFilterEntry* CZodEVIFilterEntryArray::FindByArticle(const CZodEVIArticle* article) const
{
    const auto found = byArticle_.find(article);
    return found == byArticle_.end() ? nullptr : found->second;
}

void CZodEVIFilterEntryArray::IndexLevels() const
{
    nodes_.assign(1, LevelNode());
    childOf_.clear();
    // Entries come in schedule order, so neighbours mostly share their first levels:
    // those are taken from the previous entry's walk without folding them again.
    const CZodEVIFilterEntry* previous = nullptr;
    std::vector<std::size_t> previousWalk, walk;
    for (const auto& entry : entries_) {
        if (entry->projects.empty())
            continue;
        walk.assign(1, 0);
        bool same = previous != nullptr;
        for (std::size_t depth = 0; depth < entry->levels.size(); ++depth) {
            const std::string& level = entry->levels[depth];
            same = same && depth < previous->levels.size() && previous->levels[depth] == level;
            if (same) {
                walk.push_back(previousWalk[depth + 1]);
                continue;
            }
            const std::size_t parent = walk.back();
            const auto [child, added] = childOf_.try_emplace(ChildKey(parent, FoldCase(level)), nodes_.size());
            if (added) {
                nodes_[parent].subLevels.push_back(level);
                nodes_[parent].children.push_back(child->second);
                nodes_.emplace_back();
            }
            walk.push_back(child->second);
        }
        nodes_[walk.back()].entries.push_back(entry.get());
        previous = entry.get();
        previousWalk.swap(walk);
    }
    indexed_ = true;
}

const CZodEVIFilterEntryArray::LevelNode* CZodEVIFilterEntryArray::NodeOf(const std::vector<std::string>& path) const
{
    if (!indexed_)
        IndexLevels();
    std::size_t node = 0;
    for (const std::string& level : path) {
        const auto child = childOf_.find(ChildKey(node, FoldCase(level)));
        if (child == childOf_.end())
            return nullptr;
        node = child->second;
    }
    return &nodes_[node];
}

const CZodEVIFilterEntryArray::LevelNode& CZodEVIFilterEntryArray::Node(std::size_t index) const
{
    if (!indexed_)
        IndexLevels();
    return nodes_.at(index);
}

const std::vector<std::string>& CZodEVIFilterEntryArray::SubLevels(const std::vector<std::string>& path) const
{
    const LevelNode* node = NodeOf(path);
    return node ? node->subLevels : kNoLevels;
}

const std::vector<CZodEVIFilterEntry*>& CZodEVIFilterEntryArray::EntriesAt(const std::vector<std::string>& path) const
{
    const LevelNode* node = NodeOf(path);
    return node ? node->entries : kNoEntries;
}

std::size_t CZodEVIFilterEntryArray::ProjectId(int kind, const std::string& name)
{
    return ProjectId(kind, name, true);
}

std::size_t CZodEVIFilterEntryArray::ProjectId(int kind, const std::string& name, bool shared)
{
    // Kinds of projects by name, looked up without making a key; any other in the general map.
    if (kind >= 0 && kind < static_cast<int>(std::size(projectsOfKind_))) {
        auto& ids = projectsOfKind_[kind];
        if (const std::size_t* found = ids.Find(name))
            return *found;
        projects_.push_back({name, kind, shared});
        ids.Insert(name, projects_.size() - 1);
        return projects_.size() - 1;
    }
    std::string key = FormatInt(kind);
    key += '\t';
    key += name;
    const auto [found, added] = projectIds_.try_emplace(std::move(key), projects_.size());
    if (added)
        projects_.push_back({name, kind, shared});
    return found->second;
}

CZodEVIFilterEntry& CZodEVIFilterEntryArray::EntryOf(CZodEVIArticle* article)
{
    const auto [found, added] = byArticle_.try_emplace(article, nullptr);
    if (added) {
        auto entry = std::make_unique<CZodEVIFilterEntry>();
        entry->levels = FilterLevels(article->treePath);
        entry->article = article;
        found->second = entry.get();
        entries_.push_back(std::move(entry));
    }
    return *found->second;
}

void CZodEVIFilterEntryArray::Add(CZodEVIArticle* article, std::size_t projectId, double quantity)
{
    if (article != nullptr)
        Insert(EntryOf(article), 0, ++directRank_, projectId, quantity);
}

namespace {

std::uint64_t OrderOf(std::uint32_t bringer, std::uint32_t rank)
{
    return (std::uint64_t{bringer} << 32) | rank;
}

// Where a project placed at `order` stands, or would.
std::vector<CZodEVIEntryProject>::iterator PlaceOf(std::vector<CZodEVIEntryProject>& projects, std::uint64_t order)
{
    // Quantities mostly come in walk order: the place is then the end.
    if (projects.empty() || projects.back().order < order)
        return projects.end();
    return std::lower_bound(projects.begin(), projects.end(), order,
                            [](const CZodEVIEntryProject& p, std::uint64_t o) { return p.order < o; });
}

CZodEVIEntryProject* ProjectAt(std::vector<CZodEVIEntryProject>& projects, std::uint64_t order)
{
    const auto found = PlaceOf(projects, order);
    return found != projects.end() && found->order == order ? &*found : nullptr;
}

} // namespace

void CZodEVIFilterEntryArray::NoteChange(CZodEVIFilterEntry& entry)
{
    if (entry.changeMark_ == changeMark_)
        return;
    entry.changeMark_ = changeMark_;
    changes_.emplace_back(&entry, !entry.projects.empty());
}

void CZodEVIFilterEntryArray::TakeChanges(std::vector<std::pair<CZodEVIFilterEntry*, bool>>& changes)
{
    changes.clear();
    changes.swap(changes_);
    ++changeMark_;
}

void CZodEVIFilterEntryArray::MoveProject(CZodEVIFilterEntry& entry, std::uint64_t from, std::uint64_t to)
{
    auto& projects = entry.projects;
    const auto at = PlaceOf(projects, from);
    if (at == projects.end() || at->order != from)
        return;
    CZodEVIEntryProject moved = std::move(*at);
    projects.erase(at);
    moved.order = to;
    projects.insert(PlaceOf(projects, to), std::move(moved));
}

void CZodEVIFilterEntryArray::Insert(CZodEVIFilterEntry& entry, std::uint32_t bringer, std::uint32_t rank,
                                     std::size_t project, double quantity)
{
    NoteChange(entry);
    if (entry.projects.empty())
        indexed_ = false;
    const std::uint64_t order = OrderOf(bringer, rank);
    const ProjectInfo& info = projects_[project];
    auto& projects = entry.projects;
    if (!info.shared) {
        projects.insert(PlaceOf(projects, order),
                        {info.name, info.kind, static_cast<std::uint32_t>(project), quantity, order});
        return;
    }
    auto& holders = entry.holders_[project];
    const auto at =
        std::lower_bound(holders.begin(), holders.end(), bringer,
                         [](const CZodEVIFilterEntry::Holder& h, std::uint32_t b) { return h.bringer < b; });
    if (holders.empty()) {
        holders.push_back({bringer, rank, quantity});
        projects.insert(PlaceOf(projects, order),
                        {info.name, info.kind, static_cast<std::uint32_t>(project), quantity, order});
        return;
    }
    const std::uint64_t placed = OrderOf(holders.front().bringer, holders.front().rank);
    if (at != holders.end() && at->bringer == bringer) {
        // A second quantity of one bringer replaces its first, keeping its place.
        at->quantity = quantity;
        if (at + 1 == holders.end())
            if (CZodEVIEntryProject* shown = ProjectAt(projects, placed))
                shown->quantity = quantity;
        return;
    }
    const bool last = at == holders.end();
    holders.insert(at, {bringer, rank, quantity});
    if (order < placed)
        MoveProject(entry, placed, order);
    if (last)
        if (CZodEVIEntryProject* shown = ProjectAt(projects, std::min(order, placed)))
            shown->quantity = quantity;
}

void CZodEVIFilterEntryArray::Erase(CZodEVIFilterEntry& entry, std::uint32_t bringer, std::uint32_t rank,
                                    std::size_t project)
{
    NoteChange(entry);
    const std::uint64_t order = OrderOf(bringer, rank);
    auto& projects = entry.projects;
    if (!projects_[project].shared) {
        const auto at = PlaceOf(projects, order);
        if (at != projects.end() && at->order == order)
            projects.erase(at);
    } else {
        const auto found = entry.holders_.find(project);
        if (found == entry.holders_.end())
            return;
        auto& holders = found->second;
        const auto at =
            std::lower_bound(holders.begin(), holders.end(), bringer,
                             [](const CZodEVIFilterEntry::Holder& h, std::uint32_t b) { return h.bringer < b; });
        if (at == holders.end() || at->bringer != bringer)
            return;
        const std::uint64_t placed = OrderOf(holders.front().bringer, holders.front().rank);
        const bool last = at + 1 == holders.end();
        holders.erase(at);
        if (holders.empty()) {
            entry.holders_.erase(found);
            if (const auto shown = PlaceOf(projects, placed); shown != projects.end() && shown->order == placed)
                projects.erase(shown);
        } else {
            const std::uint64_t first = OrderOf(holders.front().bringer, holders.front().rank);
            if (first != placed)
                MoveProject(entry, placed, first);
            if (last)
                if (CZodEVIEntryProject* shown = ProjectAt(projects, first))
                    shown->quantity = holders.back().quantity;
        }
    }
    if (projects.empty())
        indexed_ = false;
}

void CZodEVIArticleKeyIndex::Build(const CZodEVIArticleList& articles)
{
    byKey_.clear();
    bySpelling_.clear();
    byKey_.reserve(articles.size());
    bySpelling_.reserve(articles.size());
    // Values of an unordered map stay where they are as it grows.
    for (CZodEVIArticle* article : articles) {
        const auto spelled = bySpelling_.find(article->quantityKey);
        CZodEVIArticleList& list =
            spelled != bySpelling_.end() ? *spelled->second : byKey_[FoldCase(article->quantityKey)];
        list.push_back(article);
        if (spelled == bySpelling_.end())
            bySpelling_.emplace(article->quantityKey, &list);
    }
}

const CZodEVIArticleList* CZodEVIArticleKeyIndex::Find(std::string_view quantityKey) const
{
    if (const auto spelled = bySpelling_.find(quantityKey); spelled != bySpelling_.end())
        return spelled->second;
    const auto found = byKey_.find(FoldCase(quantityKey));
    return found == byKey_.end() ? nullptr : &found->second;
}

std::vector<std::string> FilterLevels(const std::string& treePath)
{
    std::vector<std::string> levels;
    levels.reserve(6);
    std::size_t start = 0;
    for (;;) {
        const std::size_t separator = treePath.find(kTreeSeparator, start);
        if (separator == std::string::npos || separator == start)
            return levels;
        const std::string_view level = std::string_view(treePath).substr(start, separator - start);
        if (!IsDroppedLevel(level))
            levels.emplace_back(level);
        start = separator + kTreeSeparator.size();
    }
}

void AddArticleQuantity(CZodEVIFilterEntryArray& entries, CZodEVIArticle* article, const std::string& project,
                        double quantity, int kind)
{
    if (article != nullptr)
        entries.Add(article, entries.ProjectId(kind, project), quantity);
}

void SortEntries(CZodEVIFilterEntryArray& entries,
                 const std::unordered_map<const CZodEVIArticle*, std::size_t>& positions)
{
    // Full-width positions, and entries the schedule does not hold first: the order a
    // pass of adjacent swaps would give, in O(n log n). Equals keep the order in which
    // the walk met them first, whatever order the entries were made in.
    struct Keyed {
        long long position;
        std::uint64_t first;
        std::unique_ptr<CZodEVIFilterEntry> entry;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(entries.entries_.size());
    for (auto& entry : entries.entries_) {
        const auto found = positions.find(entry->article);
        const std::uint64_t first = entry->projects.empty() ? UINT64_MAX : entry->projects.front().order;
        keyed.push_back(
            {found == positions.end() ? -1 : static_cast<long long>(found->second), first, std::move(entry)});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        return a.position != b.position ? a.position < b.position : a.first < b.first;
    });
    for (std::size_t i = 0; i < keyed.size(); ++i)
        entries.entries_[i] = std::move(keyed[i].entry);
    entries.indexed_ = false;
}

int ListSubLevels(const CZodEVIFilterEntryArray& entries, const std::vector<std::string>& path,
                  std::vector<std::string>& out, bool sort)
{
    out = entries.SubLevels(path);
    if (sort)
        SortStrings(out, false);
    return static_cast<int>(out.size());
}

int ListArticlesAt(const CZodEVIFilterEntryArray& entries, const std::vector<std::string>& path,
                   std::vector<std::string>& out, bool sort)
{
    out.clear();
    for (const CZodEVIFilterEntry* entry : entries.EntriesAt(path))
        if (entry->article != nullptr)
            out.push_back(entry->article->designation);
    if (sort)
        SortStrings(out, false);
    return static_cast<int>(out.size());
}

double EntryTotal(const CZodEVIFilterEntry& entry)
{
    double total = 0;
    for (const CZodEVIEntryProject& project : entry.projects)
        total += project.quantity;
    return total;
}

bool BuildLines(const CZodEVIFilterEntry& entry, std::vector<std::unique_ptr<CZodEVIAssocLine>>& lines, double& total,
                const CZodEVIArticle*& article, bool perProject)
{
    lines.clear();
    total = 0;
    article = nullptr;
    const CZodEVIArticle* source = entry.article;
    if (source == nullptr || entry.projects.empty())
        return false;
    const auto makeLine = [&](const std::vector<CZodEVILineProject>& projects) {
        auto line = std::make_unique<CZodEVIAssocLine>();
        line->lineKind = source->nature == kNatureNonGraphic ? kLineKindLumpSum : kLineKindQuantity;
        line->quantityKey = source->quantityKey;
        line->articleNature = source->nature;
        line->description = source->description;
        line->treePath = source->treePath;
        line->metreText3 = source->metreText3;
        line->unit = source->unit;
        line->unitPrice = source->unitPrice;
        // The tax rate of the schedule in use, which the metre module would otherwise look
        // for in a file that may hold another version; and the article's group key, which
        // names its network.
        line->assocReal1 = source->taxRate;
        line->assocText2 = source->groupKey;
        bool plain = true;
        for (const CZodEVILineProject& project : projects) {
            if (&project != &projects.front())
                line->projects += ',';
            line->projects += project.name;
            plain = plain && project.name.find('\n') == std::string_view::npos;
        }
        line->projectKind = projects.empty() ? 0 : projects.back().kind;
        // A name holding a line break cannot be carried one per line: such a line goes
        // without, and the metre module falls back on `projects` and `projectKind`.
        if (plain)
            line->assocText1 = EncodeLineProjects(projects);
        return line;
    };
    if (perProject) {
        for (const CZodEVIEntryProject& project : entry.projects) {
            auto line = makeLine({{std::string(project.name), project.kind}});
            line->label = FormatString("%s (%s)", source->designation.c_str(), std::string(project.name).c_str());
            lines.push_back(std::move(line));
        }
    } else {
        std::vector<CZodEVILineProject> projects;
        for (const CZodEVIEntryProject& project : entry.projects)
            projects.push_back({std::string(project.name), project.kind});
        auto line = makeLine(projects);
        line->label = source->designation;
        lines.push_back(std::move(line));
    }
    total = EntryTotal(entry);
    article = source;
    return !lines.empty();
}

void CZodEVIArticleFilter::Reset(const CZodEVIFilterInputs& inputs)
{
    in_ = inputs;
    entries_ = CZodEVIFilterEntryArray();
    bringers_.clear();
    for (auto& bringers : bringerOf_)
        bringers.clear();
    groupOf_.clear();
    groupLumpSums_.clear();
    roadProjectsCounted_ = 0;
    // The pseudo-projects first: a project of the same kind and name is the same project,
    // which several bringers bring.
    entries_.ProjectId(velproj::kKindLumpSum, kLumpSumProject, true);
    entries_.ProjectId(velproj::kKindPlatform, kRoadLumpSumProject, true);
    std::size_t articles =
        (in_.roadArticles ? in_.roadArticles->size() : 0) + (in_.lumpSumArticles ? in_.lumpSumArticles->size() : 0);
    if (in_.networkGroups != nullptr)
        for (const auto& [network, group] : *in_.networkGroups) {
            articles += group->size();
            if (!groupOf_.try_emplace(network, groupLumpSums_.size()).second)
                continue;
            entries_.ProjectId(velproj::kKindNetwork, network, true);
            // A network's lump sums, listed once for all its projects.
            CZodEVIArticleList& lumpSums = groupLumpSums_.emplace_back();
            for (CZodEVIArticle* article : *group)
                if (article != nullptr && article->nature == kNatureNonGraphic)
                    lumpSums.push_back(article);
        }
    entries_.Reserve(articles);
    // The bringers stay where they are made: the names they are found by point into them.
    std::size_t count = 3;
    if (in_.projects != nullptr)
        for (const velproj::ProjectKind kind : kShownKinds)
            count += in_.projects->OfKind(kind)->Size();
    bringers_.reserve(count);
    bringers_.emplace_back();
    for (const velproj::ProjectKind kind : kShownKinds) {
        if (kind == velproj::kKindNetwork) {
            roadLumpSums_ = static_cast<std::uint32_t>(bringers_.size());
            bringers_.emplace_back();
            if (in_.networkGroups == nullptr)
                continue;
        }
        if (in_.projects == nullptr)
            continue;
        const CZodEVIProjectMap& projects = *in_.projects->OfKind(kind);
        bringerOf_[kind].reserve(projects.Size());
        for (const auto& [name, table] : projects) {
            Bringer& bringer = bringers_.emplace_back();
            bringer.kind = kind;
            bringer.name = name;
            bringer.table = table.get();
            bringerOf_[kind].emplace(bringer.name, static_cast<std::uint32_t>(bringers_.size() - 1));
        }
    }
    lumpSums_ = static_cast<std::uint32_t>(bringers_.size());
    bringers_.emplace_back();
}

bool CZodEVIArticleFilter::Wanted(std::uint32_t index, std::string& network) const
{
    const Bringer& bringer = bringers_[index];
    if (index == lumpSums_)
        return in_.lumpSumArticles != nullptr;
    if (index == roadLumpSums_)
        return roadProjectsCounted_ > 0 && in_.roadArticles != nullptr;
    const CZodEVINameMap* checked = in_.checked != nullptr ? &(*in_.checked)[bringer.kind] : nullptr;
    if (bringer.kind != velproj::kKindNetwork)
        return checked != nullptr && checked->count(bringer.name) != 0;
    // The general network counts whether or not it is checked.
    if (EqualsNoCase(bringer.name, kGeneralNetworkName)) {
        network = kGeneralNetworkName;
    } else {
        if (checked == nullptr)
            return false;
        const auto found = checked->find(bringer.name);
        if (found == checked->end())
            return false;
        network = found->second;
    }
    return groupOf_.count(network) != 0;
}

void CZodEVIArticleFilter::Work(std::uint32_t index)
{
    Bringer& bringer = bringers_[index];
    auto& quantities = bringer.quantities;
    quantities.clear();
    std::uint32_t rank = 0;
    bool repeated = false; // an entry reached twice, maybe for one project
    const auto add = [&](CZodEVIArticle* article, std::size_t project, double quantity) {
        if (article == nullptr)
            return;
        CZodEVIFilterEntry& entry = entries_.EntryOf(article);
        repeated = repeated || entry.workMark_ == index;
        entry.workMark_ = index;
        quantities.push_back({&entry, static_cast<std::uint32_t>(project), rank++, quantity});
    };
    const auto addTable = [&](const CZodEVIArticleKeyIndex* keys, std::size_t project) {
        if (keys != nullptr)
            for (const auto& [key, quantity] : bringer.table->Entries())
                if (const CZodEVIArticleList* matching = keys->Find(key))
                    for (CZodEVIArticle* article : *matching)
                        add(article, project, quantity);
    };
    if (index == lumpSums_) {
        const std::size_t project = entries_.ProjectId(velproj::kKindLumpSum, kLumpSumProject, true);
        for (CZodEVIArticle* article : *in_.lumpSumArticles)
            add(article, project, 1.0);
    } else if (index == roadLumpSums_) {
        const std::size_t project = entries_.ProjectId(velproj::kKindPlatform, kRoadLumpSumProject, true);
        for (CZodEVIArticle* article : *in_.roadArticles)
            if (article != nullptr && article->nature == kNatureNonGraphic)
                add(article, project, 1.0);
    } else if (bringer.kind != velproj::kKindNetwork) {
        quantities.reserve(bringer.table->size());
        addTable(in_.roadKeys, entries_.ProjectId(bringer.kind, bringer.name, false));
    } else {
        const std::size_t group = groupOf_.at(bringer.network);
        quantities.reserve(bringer.table->size() + groupLumpSums_[group].size());
        addTable(in_.networkKeys != nullptr && group < in_.networkKeys->size() ? &(*in_.networkKeys)[group].second
                                                                               : nullptr,
                 entries_.ProjectId(velproj::kKindNetwork, bringer.name, false));
        const std::size_t lumpSum = entries_.ProjectId(velproj::kKindNetwork, bringer.network, true);
        for (CZodEVIArticle* article : groupLumpSums_[group])
            add(article, lumpSum, 1.0);
    }
    // One quantity per entry and project: the first one's place, the last one's value (a
    // second key of a table that matches the same article replaces the first).
    if (repeated) {
        std::vector<std::uint32_t> sorted(quantities.size());
        std::iota(sorted.begin(), sorted.end(), 0u);
        std::sort(sorted.begin(), sorted.end(), [&](std::uint32_t a, std::uint32_t b) {
            const Quantity& x = quantities[a];
            const Quantity& y = quantities[b];
            return x.entry != y.entry       ? std::less<>()(x.entry, y.entry)
                   : x.project != y.project ? x.project < y.project
                                            : a < b;
        });
        repeated = false;
        for (std::size_t i = 1; i < sorted.size(); ++i) {
            Quantity& previous = quantities[sorted[i - 1]];
            Quantity& current = quantities[sorted[i]];
            if (previous.entry == current.entry && previous.project == current.project) {
                current.rank = previous.rank; // the first one's place goes on with the run
                previous.entry = nullptr;
                repeated = true;
            }
        }
        if (repeated)
            std::erase_if(quantities, [](const Quantity& q) { return q.entry == nullptr; });
        // Back in walk order by the place each one keeps.
        if (repeated)
            std::stable_sort(quantities.begin(), quantities.end(),
                             [](const Quantity& a, const Quantity& b) { return a.rank < b.rank; });
    }
    bringer.known = true;
}

void CZodEVIArticleFilter::Count(std::uint32_t index, bool counted)
{
    Bringer& bringer = bringers_[index];
    if (counted && !bringer.known)
        Work(index);
    if (counted && pending_ != nullptr) {
        pending_->push_back(index);
        // Counted now, while the quantities just worked out are still in the cache.
        for (const Quantity& q : bringer.quantities)
            ++q.entry->incoming_;
    } else
        for (const Quantity& q : bringer.quantities) {
            if (counted)
                entries_.Insert(*q.entry, index, q.rank, q.project, q.quantity);
            else
                entries_.Erase(*q.entry, index, q.rank, q.project);
        }
    bringer.counted = counted;
    if (bringer.kind == velproj::kKindLumpSum || bringer.kind == velproj::kKindNetwork)
        return;
    roadProjectsCounted_ = counted ? roadProjectsCounted_ + 1 : roadProjectsCounted_ - 1;
}

void CZodEVIArticleFilter::Apply(std::uint32_t index)
{
    std::string network;
    const bool wanted = Wanted(index, network);
    Bringer& bringer = bringers_[index];
    if (bringer.counted && (!wanted || bringer.network != network))
        Count(index, false);
    if (!wanted || bringer.counted)
        return;
    if (bringer.network != network) {
        bringer.network = std::move(network);
        bringer.known = false;
    }
    Count(index, true);
}

void CZodEVIArticleFilter::Update()
{
    // In walk order, so that every quantity comes after those already counted; the road
    // lump sums after the road projects whose checks they follow.
    //
    // When nothing counts yet (the first count), the quantities are inserted only once the
    // walk knows them all, in the same order, each entry's list made to its size first:
    // growing thousands of lists one project at a time is most of the cost with many
    // projects.
    const bool first = std::none_of(bringers_.begin(), bringers_.end(), [](const Bringer& b) { return b.counted; });
    std::vector<std::uint32_t> pending;
    if (first)
        pending_ = &pending;
    for (std::uint32_t index = 1; index < bringers_.size(); ++index)
        Apply(index);
    pending_ = nullptr;
    if (pending.empty())
        return;
    for (const std::uint32_t index : pending)
        for (const Quantity& q : bringers_[index].quantities) {
            if (q.entry->incoming_ != 0) {
                q.entry->projects.reserve(q.entry->projects.size() + q.entry->incoming_);
                q.entry->incoming_ = 0;
            }
            entries_.Insert(*q.entry, index, q.rank, q.project, q.quantity);
            // Each list fills from its start, a bringer or two between writes, and at
            // thousands of projects the lists lie out of the cache: asking now for the line
            // the list reaches next spares the next write the wait for memory.
            const auto next =
                reinterpret_cast<std::uintptr_t>(q.entry->projects.data() + q.entry->projects.size()) + 2 * kCacheLine;
            __builtin_prefetch(reinterpret_cast<const void*>(next), 1);
        }
}

void CZodEVIArticleFilter::Update(int kind, const std::string& name)
{
    if (kind < 1 || kind >= static_cast<int>(std::size(bringerOf_)))
        return;
    const auto found = bringerOf_[kind].find(name);
    if (found == bringerOf_[kind].end())
        return;
    Apply(found->second);
    if (kind != velproj::kKindNetwork)
        Apply(roadLumpSums_);
}

void CollectEntries(const CZodEVIFilterInputs& in, CZodEVIFilterEntryArray& entries)
{
    CZodEVIArticleFilter filter;
    filter.Reset(in);
    filter.Update();
    entries = std::move(filter.Entries());
}

namespace {

// "%.2f" without printf: every leaf of a rebuild formats two of them. The same digits
// (both round the exact binary value), never a decimal comma.
std::string TwoDecimals(double value)
{
    char text[400];
    const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 2);
    return written.ec == std::errc() ? std::string(text, written.ptr) : FormatString("%.2f", value);
}

} // namespace

std::string PriceColumnText(const CZodEVIArticle& article, const std::string& currency)
{
    std::string text = TwoDecimals(article.unitPrice) + " " + currency;
    if (!article.unit.empty())
        text += "/" + article.unit;
    return text;
}

std::string QuantityColumnText(double total, const std::string& unit)
{
    return unit.empty() ? TwoDecimals(total) : TwoDecimals(total) + " " + unit;
}

} // namespace zodevi
