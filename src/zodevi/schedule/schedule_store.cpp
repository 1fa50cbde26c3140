// The price schedule store: numbering, codes, searches, groups and the model search for
// articles added by hand.
#include "schedule/schedule_store.hpp"

#include "schedule/catalogue.hpp"
#include "text/text.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <unordered_set>

namespace zodevi {

namespace {

// True only for a non-empty path naming a regular file; the error_code overload turns a failed
// filesystem query into false instead of an exception.
bool IsExistingFile(const std::string& path)
{
    std::error_code error;
    return !path.empty() && std::filesystem::is_regular_file(path, error);
}

} // namespace

// Without an environment only the bare file name is returned. Otherwise the order is the stored
// parameter if it names an existing file, then the first non-empty FindDataFile result over the
// codes in the order listed, then a path in DataFolder(1) that need not exist.
std::string ResolveDefaultBdrPath(CZodEVIBdrEnvironment* environment)
{
    if (environment == nullptr)
        return kBdrFileName;
    const std::string stored =
        environment->ReadParameter(environment->ParameterFile(), kBdrParameterSection, kBdrParameterKey, "");
    if (IsExistingFile(stored))
        return stored;
    for (int code : {4, 7, 0x27, 0x37}) {
        std::string found = environment->FindDataFile(kBdrFileName, code);
        if (!found.empty())
            return found;
    }
    return environment->DataFolder(1) + kBdrFileName;
}

CZodEVIBdr::CZodEVIBdr(CZodEVIBdrLinks links) : links(links)
{
    // Numbering starts at 1 and the catalogue is filled here, so a new store is usable before any
    // read.
    path = ResolveDefaultBdrPath(links.environment);
    nextNumber = 1;
    FillStandardCatalogue(catalogue);
}

CZodEVIBdr::~CZodEVIBdr()
{
    Clear();
}

// Groups hold raw pointers into the articles, so they are emptied before the articles that own
// them are destroyed; the cached highest number becomes unknown and is recounted on the next
// NextFreeNumber.
void CZodEVIBdr::Clear()
{
    nextNumber = 1;
    groups.Clear();
    articles.clear();
    networkIndexes.Clear();
    ForgetHighestNumber();
}

CZodEVIBdrMetre& CZodEVIBdr::Metre() const
{
    // With no metre link, MissingBdrMetre is returned, so callers always get a reference.
    return links.metre != nullptr ? *links.metre : MissingBdrMetre();
}

int CZodEVIBdr::NextFreeNumber() const
{
    // The highest number is cached lazily and recounted only after ForgetHighestNumber; with no
    // articles it stays INT_MIN, which always takes the fast path below.
    if (!highestNumberKnown) {
        highestNumber = INT_MIN;
        for (const auto& article : articles)
            highestNumber = std::max(highestNumber, article->number);
        highestNumberKnown = true;
    }
    // Usually every number is below the counter.
    if (highestNumber < nextNumber)
        return nextNumber;
    // With k articles, one of nextNumber .. nextNumber + k is free: only those are marked.
    std::vector<bool> taken(articles.size() + 1);
    for (const auto& article : articles) {
        // The offset is taken in 64 bits so that article numbers far from the counter, negative or
        // near INT_MAX, cannot overflow. Example: counter 3 and articles 3, 4, 7 give four slots,
        // mark offsets 0 and 1, skip 7, and return 5.
        const std::int64_t offset = std::int64_t{article->number} - nextNumber;
        if (offset >= 0 && offset < static_cast<std::int64_t>(taken.size()))
            taken[static_cast<std::size_t>(offset)] = true;
    }
    std::size_t free = 0;
    // Terminates inside the vector: k articles can mark at most k of its k+1 slots.
    while (taken[free])
        ++free;
    return nextNumber + static_cast<int>(free);
}

int CZodEVIBdr::TakeNextNumber()
{
    // The counter first jumps to the free number, then moves past it, so the next call starts
    // searching after the number handed out.
    nextNumber = NextFreeNumber();
    return nextNumber++;
}

std::string CZodEVIBdr::NewCode(const std::string& prefix, const CZodEVIGroup* group) const
{
    // The code is written through c_str(), so a prefix ends at its first NUL.
    const int n = group == nullptr ? 1 : group->FreeCodeNumber(prefix.c_str());
    // The number is padded to at least three digits: prefix "P" and number 12 give "P-012", and
    // 1234 gives "P-1234". With no group the number is always 1.
    return FormatString("%s-%03d", prefix.c_str(), n);
}

CZodEVIFound CZodEVIBdr::FindInGroupByQuantityKey(const std::string& quantityKey, const CZodEVIGroup* group) const
{
    if (group == nullptr)
        return {};
    return group->FindByQuantityKey(quantityKey);
}

CZodEVIFound CZodEVIBdr::FindByTreePath(const std::string& treePath) const
{
    // Linear and case-insensitive; the first match wins, and an empty result (false) means no
    // article has that path.
    for (std::size_t i = 0; i < articles.size(); ++i)
        if (EqualsNoCase(articles[i]->treePath, treePath))
            return {static_cast<long>(i), articles[i].get()};
    return {};
}

bool CZodEVIBdr::FindCategoryByQuantityKeyPart(const std::string& text, const CZodEVIGroup* group,
                                               std::string& category) const
{
    if (group == nullptr)
        return false;
    // Takes the first article, in group order, whose quantity key contains the text as a
    // case-sensitive substring and whose tree path yields a category; others are skipped, and
    // category is left untouched on false.
    for (const CZodEVIArticle* article : *group) {
        if (article->quantityKey.find(text) == std::string::npos)
            continue;
        if (auto found = CategoryWithNatureLevel(article->treePath)) {
            category = std::move(*found);
            return true;
        }
    }
    return false;
}

int CZodEVIBdr::ArticlesInCategory(const std::string& category, CZodEVIArticleList& out) const
{
    out.clear();
    for (const auto& article : articles) {
        // Articles whose category cannot be derived are never counted.
        const auto derived = DeriveCategory(*article);
        if (derived && EqualsNoCase(*derived, category))
            out.push_back(article.get());
    }
    return static_cast<int>(out.size());
}

int CZodEVIBdr::SubCategories(const std::string& category, std::vector<std::string>& out) const
{
    out.clear();
    for (const auto& article : articles) {
        auto derived = DeriveCategory(*article);
        // The prefix test is case-sensitive while the exclusion of the category itself is not; one
        // entry is pushed per article, so the same subcategory can appear many times.
        if (derived && !EqualsNoCase(*derived, category) && derived->starts_with(category))
            out.push_back(std::move(*derived));
    }
    return static_cast<int>(out.size());
}

bool CZodEVIBdr::NetworkGroups(std::vector<std::pair<std::string, CZodEVIGroup*>>& out) const
{
    out.clear();
    for (const auto& [key, group] : groups) {
        auto name = NetworkNameOfKey(key);
        if (!name)
            continue;
        // One entry per network name: the first group in the map's iteration order wins, and keys
        // with no network name are skipped.
        const bool known = std::any_of(out.begin(), out.end(), [&](const auto& e) { return e.first == *name; });
        if (!known)
            out.emplace_back(std::move(*name), group.get());
    }
    return !out.empty();
}

bool CZodEVIBdr::RoadProjectArticles(CZodEVIArticleList& out) const
{
    out.clear();
    for (const auto& [key, group] : groups)
        if (IsRoadGroupKey(key))
            out.insert(out.end(), group->begin(), group->end());
    return !out.empty();
}

bool CZodEVIBdr::NonGraphicArticles(CZodEVIArticleList& out, bool excludeAssociated) const
{
    out.clear();
    for (const auto& article : articles) {
        if (article->nature != kNatureNonGraphic)
            continue;
        if (excludeAssociated && IsAssociatedKey(article->groupKey))
            continue;
        out.push_back(article.get());
    }
    return !out.empty();
}

std::size_t CZodEVIBdr::ArticleIndexMap(std::unordered_map<const CZodEVIArticle*, std::size_t>& out) const
{
    out.clear();
    out.reserve(articles.size());
    // Article pointers are distinct, so the returned size equals the article count.
    for (std::size_t i = 0; i < articles.size(); ++i)
        out.emplace(articles[i].get(), i);
    return out.size();
}

CZodEVIArticle* CZodEVIBdr::AddArticle(std::unique_ptr<CZodEVIArticle> article)
{
    if (!article)
        return nullptr;
    // When the highest number is not yet known it will be recounted anyway, so only a known value
    // is raised. The article joins no group here.
    if (highestNumberKnown)
        highestNumber = std::max(highestNumber, article->number);
    articles.push_back(std::move(article));
    return articles.back().get();
}

CZodEVIGroup* CZodEVIBdr::GroupOf(const std::string& groupKey, bool create)
{
    // With create, an unknown key gets a new empty group; without it, an unknown key yields null.
    if (create)
        return &groups.Get(groupKey);
    return groups.Find(groupKey);
}

bool CZodEVIBdr::RemoveByTreePath(const std::string& treePath)
{
    const CZodEVIFound found = FindByTreePath(treePath);
    if (!found)
        return false;
    // Every group forgets it, not only that of its key, so that none keeps a pointer to
    // a destroyed article.
    for (const auto& entry : groups)
        entry.second->RemoveIf([&](const CZodEVIArticle* a) { return a == found.article; });
    // Erased only after every group has dropped it, since erasing destroys the article.
    articles.erase(articles.begin() + found.index);
    ForgetHighestNumber();
    return true;
}

std::size_t CZodEVIBdr::RemoveArticles(const std::vector<const CZodEVIArticle*>& victims)
{
    // The set drops duplicate victims; pointers not owned by the schedule match nothing, and the
    // count returned is the number actually erased.
    const std::unordered_set<const CZodEVIArticle*> doomed(victims.begin(), victims.end());
    if (doomed.empty())
        return 0;
    for (const auto& entry : groups)
        entry.second->RemoveIf([&](const CZodEVIArticle* a) { return doomed.count(a) != 0; });
    ForgetHighestNumber();
    return std::erase_if(articles,
                         [&](const std::unique_ptr<CZodEVIArticle>& a) { return doomed.count(a.get()) != 0; });
}

bool CZodEVIBdr::AddEditedArticle(const CZodEVIArticle& article)
{
    CZodEVIArticle* copy = AddArticle(std::make_unique<CZodEVIArticle>(article));
    // An article with a known group key joins that group and keeps its key; false tells the caller
    // that no key was borrowed.
    if (!EqualsNoCase(copy->groupKey, kNoGroupKey)) {
        if (CZodEVIGroup* group = groups.Find(copy->groupKey)) {
            group->push_back(copy);
            return false;
        }
    }
    const auto category = DeriveCategory(article);
    // Without a derivable category the copy stays in the schedule but in no group.
    if (!category)
        return false;
    CZodEVIArticle model;
    std::set<std::string> visited;
    // The copy is already in the schedule; an unknown key of its own must not make it
    // its own model, or it would keep that key and hide a real neighbour.
    if (!FindModel(*category, model, visited, copy))
        return false;
    // True means the copy took its neighbour's group key, which the exchange uses to write the
    // file again; the copy joins that group only if it exists.
    copy->groupKey = model.groupKey;
    if (CZodEVIGroup* group = groups.Find(copy->groupKey))
        group->push_back(copy);
    return true;
}

bool CZodEVIBdr::FindModel(const std::string& category, CZodEVIArticle& model, std::set<std::string>& visited,
                           const CZodEVIArticle* exclude) const
{
    // A category already tried returns false at once, which stops cycles and the repeats that
    // SubCategories can list.
    if (!visited.insert(category).second)
        return false;

    CZodEVIArticleList inCategory;
    ArticlesInCategory(category, inCategory);
    // The first article in schedule order, other than the excluded one, with a non-empty
    // associated key becomes the model; the search then goes deeper through subcategories before
    // trying siblings.
    for (const CZodEVIArticle* candidate : inCategory) {
        if (candidate != exclude && !candidate->groupKey.empty() && IsAssociatedKey(candidate->groupKey)) {
            model = *candidate;
            return true;
        }
    }

    std::vector<std::string> subCategories;
    SubCategories(category, subCategories);
    for (const std::string& sub : subCategories)
        if (FindModel(sub, model, visited, exclude))
            return true;

    const auto last = category.rfind('\\');
    if (last != std::string::npos) {
        const std::string parent = category.substr(0, last == 0 ? 0 : last - 1);
        std::vector<std::string> siblings;
        SubCategories(parent, siblings);
        for (const std::string& sibling : siblings)
            if (FindModel(sibling, model, visited, exclude))
                return true;
    }
    return false;
}

void CZodEVIBdr::ReplaceArticle(CZodEVIArticle& stored, const CZodEVIArticle& fields)
{
    const std::string oldKey = stored.groupKey;
    // Fields are copied over the stored object so that pointers held by groups stay valid; every
    // index is dropped because indexed fields may have changed.
    stored = fields;
    ArticleChanged();
    // Keys are compared case-sensitively here, so a change of case alone moves the article to
    // another group.
    if (oldKey == stored.groupKey)
        return;
    if (CZodEVIGroup* old = groups.Find(oldKey)) {
        const auto at = std::find(old->begin(), old->end(), &stored);
        if (at != old->end())
            old->erase(at);
    }
    // The new group is created if missing, so the article is never left outside a group after a
    // key change.
    groups.Get(stored.groupKey).push_back(&stored);
}

void CZodEVIBdr::ArticleChanged()
{
    // Which groups list the article is not recorded; dropping every index costs one
    // rebuild per group later used, and edits by hand are rare.
    for (const auto& entry : groups)
        entry.second->Invalidate();
    ForgetHighestNumber();
}

std::string CZodEVIBdr::CheckIndexes() const
{
    // Empty when every group index and the cached highest number agree with the articles;
    // otherwise each problem is appended in turn.
    std::string problems;
    for (const auto& [key, group] : groups) {
        const std::string groupProblems = group->CheckIndexes();
        if (!groupProblems.empty())
            problems += "group " + key + ": " + groupProblems;
    }
    if (highestNumberKnown) {
        int highest = INT_MIN;
        for (const auto& article : articles)
            highest = std::max(highest, article->number);
        if (highest != highestNumber)
            problems += FormatString("highest number %d, %d kept; ", highest, highestNumber);
    }
    return problems;
}

void CZodEVIBdr::SetNetworkIndex(const std::string& groupKey, int networkIndex)
{
    // Creates the entry for an unknown key or overwrites the existing index.
    networkIndexes.Get(groupKey) = networkIndex;
}

const int* CZodEVIBdr::NetworkIndexOf(const std::string& groupKey) const
{
    // Null for a group key with no index set.
    return networkIndexes.Find(groupKey);
}

} // namespace zodevi
