// The article filter: from the checked projects and their quantity tables, the articles
// an estimate can hold with their quantities (filter entries), their levels in the
// article tree, and the estimate lines of each article. The filter is kept between
// clicks: what each project brings is remembered, so that a click counts what the
// clicked project brings, not what all of them do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "schedule/schedule_store.hpp"
#include "text/key_index.hpp"
#include "ui/project_discovery.hpp"
#include "zodevi/assoc_line.h"

namespace zodevi {

// Pseudo-projects: the lump sums of no project group, and the non-graphic road articles
// that any checked road, Korvane project or platform brings.
inline constexpr const char* kLumpSumProject = "**Forfait";
inline constexpr const char* kRoadLumpSumProject = "**Voirie";

// One project counted by an entry, with the entry's quantity in it. Kept small: a count
// over thousands of projects writes millions of bytes of them.
struct CZodEVIEntryProject {
    std::string_view name; // held by the entry array

    int kind = 0;
    std::uint32_t id = 0; // the project's number in its entry array
    double quantity = 0;
    // Where the project's first quantity came in the filter's walk: the bringer's number
    // (high word), then the rank of the quantity in what it brings.
    std::uint64_t order = 0;
};

// One article of the filter. A project is known by its kind and its name together: a
// road and a platform both named "Parking" are two projects.
class CZodEVIFilterEntry {
    friend class CZodEVIArticleFilter;

public:
    // Category levels under which the article is shown.
    std::vector<std::string> levels;
    // The schedule's article, not owned.
    CZodEVIArticle* article = nullptr;
    // The projects in the order they were first added; none when no checked project
    // brings the article any more (the entry stays, out of the tree, for when one does).
    std::vector<CZodEVIEntryProject> projects;

private:
    friend class CZodEVIFilterEntryArray;
    // What each bringer of a project that several bring (a pseudo-project) gave, in walk
    // order: the first places the project, the last gives its quantity.
    struct Holder {
        std::uint32_t bringer;
        std::uint32_t rank;
        double quantity;
    };
    std::unordered_map<std::size_t, std::vector<Holder>> holders_;
    std::uint64_t changeMark_ = 0;
    std::uint32_t workMark_ = 0; // the last bringer whose quantities reached it
    std::uint32_t incoming_ = 0; // quantities about to be inserted at once
};

// The entries of one rebuild, owned, with what finds them fast: by article and project
// when adding, by level path when filling the tree.
class CZodEVIFilterEntryArray {
public:
    // One place of the article tree: its sublevels in the order of first appearance (each
    // once, ignoring case) with the node under each, and the entries whose levels are
    // exactly its path, in order.
    struct LevelNode {
        std::vector<std::string> subLevels;
        std::vector<std::size_t> children;
        std::vector<CZodEVIFilterEntry*> entries;
    };

    // Every entry made, those left without project included.
    std::size_t GetSize() const { return entries_.size(); }
    const CZodEVIFilterEntry& operator[](std::size_t i) const { return *entries_[i]; }
    CZodEVIFilterEntry* FindByArticle(const CZodEVIArticle* article) const;

    // The node of a level path (levels compared ignoring case), the root for an empty
    // one; null when nothing lies there. Entries without project lie nowhere.
    const LevelNode* NodeOf(const std::vector<std::string>& path) const;
    const LevelNode& Node(std::size_t index) const;
    const std::vector<std::string>& SubLevels(const std::vector<std::string>& path) const;
    const std::vector<CZodEVIFilterEntry*>& EntriesAt(const std::vector<std::string>& path) const;

    // A project's number in this array, for adding many quantities of one project.
    std::size_t ProjectId(int kind, const std::string& name);
    // AddArticleQuantity for a project already numbered.
    void Add(CZodEVIArticle* article, std::size_t projectId, double quantity);

    // What the filter's walk brings, bringer by bringer (a project, or the lump sums of a
    // kind; numbered from 1 in walk order, 0 being AddArticleQuantity's). Each quantity is
    // remembered with its place, so that a bringer can be taken out again or put back
    // between others and the entries stay what a walk of the bringers in order gives:
    // each project placed by its first quantity, valued by its last.
    //
    // The number of a project that only one bringer brings (`shared` false), or that
    // several may bring, which the array then follows bringer by bringer. A project
    // first numbered as shared stays so.
    std::size_t ProjectId(int kind, const std::string& name, bool shared);
    // The entry of an article, made without project when it has none.
    CZodEVIFilterEntry& EntryOf(CZodEVIArticle* article);
    // Room for the entries of so many articles.
    void Reserve(std::size_t articles) { byArticle_.reserve(articles); }
    // One quantity of a bringer, at its rank in what the bringer brings; a bringer
    // brings one quantity per entry and project (a second one replaces the first).
    void Insert(CZodEVIFilterEntry& entry, std::uint32_t bringer, std::uint32_t rank, std::size_t project,
                double quantity);
    // Takes a quantity of a bringer back.
    void Erase(CZodEVIFilterEntry& entry, std::uint32_t bringer, std::uint32_t rank, std::size_t project);
    // The entries whose projects changed since the last call, each once, with whether it
    // had projects before.
    void TakeChanges(std::vector<std::pair<CZodEVIFilterEntry*, bool>>& changes);

private:
    friend void SortEntries(CZodEVIFilterEntryArray&, const std::unordered_map<const CZodEVIArticle*, std::size_t>&);
    void IndexLevels() const;
    void NoteChange(CZodEVIFilterEntry& entry);
    // Moves the project placed at `from` to its place for `to`.
    static void MoveProject(CZodEVIFilterEntry& entry, std::uint64_t from, std::uint64_t to);

    struct ProjectInfo {
        std::string name;
        int kind;
        bool shared;
    };

    std::vector<std::unique_ptr<CZodEVIFilterEntry>> entries_;
    std::unordered_map<const CZodEVIArticle*, CZodEVIFilterEntry*> byArticle_;
    // What each project number stands for (where the entries' projects find their
    // names), and the numbers by kind and name, or by "<kind>\t<name>" for other kinds.
    std::deque<ProjectInfo> projects_;
    KeyIndex<std::size_t> projectsOfKind_[velproj::kKindCount];
    std::unordered_map<std::string, std::size_t> projectIds_;
    std::uint32_t directRank_ = 0;
    std::uint64_t changeMark_ = 1;
    std::vector<std::pair<CZodEVIFilterEntry*, bool>> changes_;
    // The level tree (node 0 is the root) and each node's child by parent and folded
    // level; built on the first query after a change.
    mutable std::vector<LevelNode> nodes_;
    mutable std::unordered_map<std::string, std::size_t> childOf_;
    mutable bool indexed_ = false;
};

// Articles of a list by quantity key compared without regard to case, each key's
// articles in list order.
class CZodEVIArticleKeyIndex {
public:
    void Build(const CZodEVIArticleList& articles);
    void Build(const CZodEVIGroup& group) { Build(CZodEVIArticleList(group.begin(), group.end())); }
    const CZodEVIArticleList* Find(std::string_view quantityKey) const;

private:
    // Looked up by any view of a text, without making a string of it.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };
    std::unordered_map<std::string, CZodEVIArticleList, TextHash, std::equal_to<>> byKey_;
    // A key as some article spells it, to its articles: most keys are found without
    // folding them.
    std::unordered_map<std::string, CZodEVIArticleList*, TextHash, std::equal_to<>> bySpelling_;
};

// The category levels of a tree path: the levels before the code and designation,
// without the nature levels "Linéaire", "Ponctuel" and "Non Graphique"; none when the
// path starts with the separator.
std::vector<std::string> FilterLevels(const std::string& treePath);

// Adds (or replaces) the quantity of an article in a project.
void AddArticleQuantity(CZodEVIFilterEntryArray& entries, CZodEVIArticle* article, const std::string& project,
                        double quantity, int kind);

// Orders the entries as the schedule orders their articles (articles it does not hold
// first), keeping the order of equals.
void SortEntries(CZodEVIFilterEntryArray& entries,
                 const std::unordered_map<const CZodEVIArticle*, std::size_t>& positions);

int ListSubLevels(const CZodEVIFilterEntryArray& entries, const std::vector<std::string>& path,
                  std::vector<std::string>& out, bool sort);
int ListArticlesAt(const CZodEVIFilterEntryArray& entries, const std::vector<std::string>& path,
                   std::vector<std::string>& out, bool sort);

// The total of an entry's quantities, added in the order of its projects.
double EntryTotal(const CZodEVIFilterEntry& entry);

// The estimate lines of one entry: one line with the sum of its quantities, or one line
// per project. Each line also carries its projects with their kinds (assocText1).
bool BuildLines(const CZodEVIFilterEntry& entry, std::vector<std::unique_ptr<CZodEVIAssocLine>>& lines, double& total,
                const CZodEVIArticle*& article, bool perProject);

// Which names of a project group are checked: name -> the project's own name, or for a
// network project the network's name. The filter asks it once per project at each
// count: the names lie in one table with their values beside, not node by node.
class CZodEVINameMap {
public:
    using Item = std::pair<std::string, std::string>;
    using const_iterator = std::vector<Item>::const_iterator;

    std::string& operator[](const std::string& name)
    {
        if (const std::uint32_t* at = index_.Find(name))
            return items_[*at].second;
        index_.Insert(name, static_cast<std::uint32_t>(items_.size()));
        return items_.emplace_back(name, std::string()).second;
    }
    const_iterator find(const std::string& name) const
    {
        const std::uint32_t* at = index_.Find(name);
        return at == nullptr ? items_.end() : items_.begin() + *at;
    }
    const_iterator end() const { return items_.end(); }
    std::size_t count(const std::string& name) const { return index_.Find(name) != nullptr ? 1 : 0; }
    // Removes a name; answers how many were removed (0 or 1). The last item takes its place.
    std::size_t erase(const std::string& name)
    {
        const std::uint32_t* found = index_.Find(name);
        if (found == nullptr)
            return 0;
        const std::uint32_t at = *found;
        index_.Erase(name);
        if (at + 1 != items_.size()) {
            items_[at] = std::move(items_.back());
            *index_.Find(items_[at].first) = at;
        }
        items_.pop_back();
        return 1;
    }
    void reserve(std::size_t names)
    {
        index_.Reserve(names);
        items_.reserve(names);
    }
    bool empty() const { return items_.empty(); }
    std::size_t size() const { return items_.size(); }

private:
    KeyIndex<std::uint32_t> index_; // items_ by name
    std::vector<Item> items_;       // in no useful order
};

// The checked names of each project kind (velproj::ProjectKind).
struct CZodEVICheckedProjects {
    CZodEVINameMap byKind[velproj::kKindCount];
    CZodEVINameMap& operator[](int kind) { return byKind[kind]; }
    const CZodEVINameMap& operator[](int kind) const { return byKind[kind]; }
};

// What the filter reads: the schedule's lists, the drawing's projects and the checks.
struct CZodEVIFilterInputs {
    const std::vector<std::pair<std::string, CZodEVIGroup*>>* networkGroups = nullptr;
    const std::vector<std::pair<std::string, CZodEVIArticleKeyIndex>>* networkKeys = nullptr;
    const CZodEVIArticleList* roadArticles = nullptr;
    const CZodEVIArticleKeyIndex* roadKeys = nullptr;
    const CZodEVIArticleList* lumpSumArticles = nullptr;
    const CZodEVIProjectMaps* projects = nullptr;
    const CZodEVICheckedProjects* checked = nullptr;
};

// The filter's walk over the checked projects, kept from click to click. The bringers,
// in walk order: the projects of each group in kShownKinds' order (each in its map's
// order), the road lump sums (while a road, Korvane project or platform is checked)
// coming just before the network projects (each with its network's lump sums), then the
// lump sums of no project group. What a
// bringer brings is worked out the first time it counts, and kept.
class CZodEVIArticleFilter {
public:
    // The walk over these inputs (kept by pointer, the checked-names maps read at each
    // update), nothing counted yet.
    void Reset(const CZodEVIFilterInputs& inputs);
    // Counts what the checks say, for every project.
    void Update();
    // The same for one project whose check may have changed (kind a velproj::ProjectKind).
    void Update(int kind, const std::string& name);
    CZodEVIFilterEntryArray& Entries() { return entries_; }

private:
    struct Quantity {
        CZodEVIFilterEntry* entry;
        std::uint32_t project;
        std::uint32_t rank;
        double quantity;
    };
    struct Bringer {
        int kind = velproj::kKindLumpSum; // the project's kind
        std::string name;
        const velproj::QuantityTable* table = nullptr;
        std::string network; // a network project's network, as counted
        bool counted = false;
        bool known = false; // `quantities` worked out
        std::vector<Quantity> quantities;
    };

    // Whether a bringer counts now, and for a network project its network.
    bool Wanted(std::uint32_t bringer, std::string& network) const;
    void Apply(std::uint32_t bringer);
    void Work(std::uint32_t bringer);
    void Count(std::uint32_t bringer, bool counted);

    CZodEVIFilterInputs in_;
    CZodEVIFilterEntryArray entries_;
    std::vector<Bringer> bringers_; // [0] unused: AddArticleQuantity's number; never moved
    std::uint32_t roadLumpSums_ = 0;
    std::uint32_t lumpSums_ = 0;
    std::size_t roadProjectsCounted_ = 0;
    // Project bringers by kind and name; network groups by name, with their lump sums.
    std::unordered_map<std::string_view, std::uint32_t> bringerOf_[velproj::kKindCount];
    std::unordered_map<std::string, std::size_t> groupOf_;
    std::vector<CZodEVIArticleList> groupLumpSums_;
    // While the first count walks the bringers: those whose quantities are still to insert.
    std::vector<std::uint32_t>* pending_ = nullptr;
};

// The entries of the checked projects, lump sums last, not yet sorted.
void CollectEntries(const CZodEVIFilterInputs& inputs, CZodEVIFilterEntryArray& entries);

// "12.50 €/m³" (or "12.50 €" without a unit), and "7.50 m³" (or "7.50").
std::string PriceColumnText(const CZodEVIArticle& article, const std::string& currency);
std::string QuantityColumnText(double total, const std::string& unit);

} // namespace zodevi
