// The one walk of every update: for each family, the articles its entries lack are made
// from the catalogue template, then those no entry names any more are purged; and the
// fixed articles of a new network group.
#pragma once

#include "schedule/catalogue.hpp"
#include "schedule/schedule_store.hpp"
#include "text/text.hpp"
#include "zodevi/value_array.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zodevi {

// True when the quantity key is the code pattern between double quotes with each
// placeholder replaced the way the pattern writes it: any text for "%s", a number with
// exactly the pattern's decimals for "%.2f" or "%.3f". Literal parts compare exactly.
bool KeyFitsPattern(std::string_view codePattern, std::string_view quantityKey);

// The arguments of the articles of one template family, one list per article: a name,
// a value or the two bounds of a class, as the template's kind takes them.
using FamilyEntries = std::vector<std::vector<PatternArg>>;
FamilyEntries NameEntries(const std::vector<std::string>& names);
FamilyEntries ValueEntries(const CZodEVIValueArray<double>& values);
FamilyEntries BoundPairEntries(const std::vector<std::pair<double, double>>& pairs);

// One family of an update: the entries that must each have an article, and those whose
// articles the purge keeps (the class above the last bound keeps the articles of every
// bound, not only of the last).
struct FamilyRule {
    TemplateKind kind;
    const FamilyEntries* made;
    const FamilyEntries* kept;
};

// Where an update files its articles. A network target takes the texts of the network
// index (low 16 bits) and, without a prefix in them, codes from the first two characters
// of the network name; a single target (no network name: comb ducts, road projects)
// takes the template's one text, its category as it stands and codes from its prefix.
// In a new group every article goes under its template's category; otherwise under the
// category where the user keeps the family.
struct UpdateTarget {
    const std::string& groupKey;
    CZodEVIGroup& group;
    bool newGroup = false;
    int networkIndex = 0;
    const std::string* networkName = nullptr;
};

// For each rule in order and each template of its kind: an article for each made entry
// whose key the group does not hold yet (none for a template without texts for the
// network), then, while the purge flag is on, the removal of the family's articles whose
// key no kept entry forms. A value family also requires the key to be as long as the
// pattern filled with zeros, so a depth of 12.50 m is not taken for a class bound of the
// shorter family sample. True when an article was created or removed.
bool ApplyFamilyRules(CZodEVIBdr& bdr, const UpdateTarget& target, const std::vector<FamilyRule>& rules);

// A fixed article of a new network group: texts and code pattern taken as they stand,
// filed under the template's own category; no search for an existing article. False
// when the template has no texts for the network.
bool InstantiateFixed(CZodEVIBdr& bdr, int networkIndex, const std::string& networkName, const CZodEVIArtTemplate& tmpl,
                      const std::string& groupKey, CZodEVIGroup& group);

// The consecutive pairs (b0, b1), (b1, b2) ... of a list of bounds.
std::vector<std::pair<double, double>> ConsecutivePairs(const CZodEVIValueArray<double>& bounds);

// The templates of one kind, in catalogue order.
std::vector<const CZodEVIArtTemplate*> TemplatesOfKind(const CZodEVIBdr& bdr, TemplateKind kind);

} // namespace zodevi
