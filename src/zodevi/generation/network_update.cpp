// Network update and depth-class update: which kinds are made from which list, in
// which order, and when each family is purged.
#include "generation/network_update.hpp"

#include "generation/instantiate.hpp"

#include <vector>

namespace zodevi {

namespace {

using K = TemplateKind;

// Fixed articles of a new network group, in the order they are numbered.
constexpr TemplateKind kFixedKinds[] = {
    K::NetworkLumpSum,     K::TotalLength,      K::BranchLength,           K::CustomerBoxCount, K::FoundationLength2D,
    K::FoundationLength3D, K::CuttingLength2D,  K::CuttingLength3D,        K::ShoredLength2D,   K::DemolitionSurface,
    K::ShoringSurface,     K::ExcavationVolume, K::BranchExcavationVolume, K::FoundationVolume, K::BeddingVolume,
    K::SurroundVolume,     K::BackfillVolume,   K::DemolitionVolume,       K::ShoringVolume,
};

// The name lists of a network update, as entries.
struct NetworkLists {
    FamilyEntries models, materials, fittings, pipeSupplies, fittingSupplies, ducts;
};

// Marks the depth families in the rules: they take the depth bounds, by class or above
// the last bound as their template's code says.
constexpr FamilyEntries NetworkLists::*kDepthBounds = nullptr;

// Which list makes the articles of each family, in the order the families are made (and
// so numbered).
constexpr struct {
    TemplateKind kind;
    FamilyEntries NetworkLists::*list;
} kNetworkRules[] = {
    {K::PipeLength, &NetworkLists::models},
    {K::PipeCount, &NetworkLists::models},
    {K::DemolitionMaterial, &NetworkLists::materials},
    {K::DepthClassVolume, kDepthBounds},
    {K::DepthAboveVolume, kDepthBounds},
    {K::DepthClassLength, kDepthBounds},
    {K::DepthAboveLength, kDepthBounds},
    {K::BranchDepthClassVolume, kDepthBounds},
    {K::BranchDepthAboveVolume, kDepthBounds},
    {K::FittingCount, &NetworkLists::fittings},
    {K::PipeSupplyLength, &NetworkLists::pipeSupplies},
    {K::FittingSupplyCount, &NetworkLists::fittingSupplies},
    {K::DuctLength, &NetworkLists::ducts},
    {K::DuctCount, &NetworkLists::ducts},
};

// The depth families of branch trenches; the depth-class update leaves them alone in the
// groups of networks without branches.
bool IsBranchKind(TemplateKind kind)
{
    return kind == K::BranchDepthClassVolume || kind == K::BranchDepthAboveVolume;
}

// The entries of the depth families: the class of each pair of consecutive bounds, and
// the class above the last bound, which keeps the articles of every bound.
struct DepthEntries {
    FamilyEntries pairs;
    FamilyEntries last;
    FamilyEntries bounds;

    explicit DepthEntries(const CZodEVIValueArray<double>& depthBounds)
        : pairs(BoundPairEntries(ConsecutivePairs(depthBounds))), bounds(ValueEntries(depthBounds))
    {
        if (!depthBounds.IsEmpty())
            last.push_back({depthBounds[depthBounds.GetSize() - 1]});
    }

    FamilyRule RuleOf(TemplateKind kind) const
    {
        if (ArgsOfKind(kind) == TemplateArgs::BoundPair)
            return {kind, &pairs, &pairs};
        return {kind, &last, &bounds};
    }
};

} // namespace

bool UpdateNetwork(CZodEVIBdr& bdr, int networkIndex, const std::string& networkName,
                   const std::vector<std::string>& models, const std::vector<std::string>& pipeSupplies,
                   const std::vector<std::string>& fittings, const std::vector<std::string>& fittingSupplies,
                   const std::vector<std::string>& ducts, const std::vector<std::string>& materials,
                   const CZodEVIValueArray<double>& depthBounds)
{
    const std::string groupKey = MakeNetworkGroupKey(networkName);
    CZodEVIGroup& group = *bdr.GroupOf(groupKey, true);
    bdr.SetNetworkIndex(groupKey, networkIndex);
    const bool newGroup = group.empty();

    bool changed = false;
    if (newGroup) {
        for (TemplateKind kind : kFixedKinds) {
            for (const CZodEVIArtTemplate* tmpl : TemplatesOfKind(bdr, kind)) {
                if (!InstantiateFixed(bdr, networkIndex, networkName, *tmpl, groupKey, group))
                    break;
                changed = true;
            }
        }
    }
    const NetworkLists lists{NameEntries(models),       NameEntries(materials),       NameEntries(fittings),
                             NameEntries(pipeSupplies), NameEntries(fittingSupplies), NameEntries(ducts)};
    const DepthEntries depths(depthBounds);
    std::vector<FamilyRule> rules;
    for (const auto& [kind, list] : kNetworkRules) {
        if (list != kDepthBounds)
            rules.push_back({kind, &(lists.*list), &(lists.*list)});
        else if (!depthBounds.IsEmpty()) // no bounds: the depth families stay as they are
            rules.push_back(depths.RuleOf(kind));
    }
    const UpdateTarget target{.groupKey = groupKey,
                              .group = group,
                              .newGroup = newGroup,
                              .networkIndex = networkIndex,
                              .networkName = &networkName};
    return ApplyFamilyRules(bdr, target, rules) || changed;
}

bool UpdateDepthClasses(CZodEVIBdr& bdr, const CZodEVIValueArray<double>& depthBounds)
{
    if (depthBounds.IsEmpty())
        return false;
    const DepthEntries depths(depthBounds);
    bool changed = false;
    // Group order stands for the order in which networks were first met; it is the same
    // on every run.
    for (const auto& [groupKey, group] : bdr.Groups()) {
        const int* networkIndex = bdr.NetworkIndexOf(groupKey);
        if (networkIndex == nullptr)
            continue;
        const auto networkName = NetworkNameOfKey(groupKey);
        if (!networkName)
            continue;
        // Branch trenches exist for EP and EU networks only.
        const bool branches = *networkIndex == 0 || *networkIndex == 1;
        std::vector<FamilyRule> rules;
        for (const auto& [kind, list] : kNetworkRules)
            if (list == kDepthBounds && (branches || !IsBranchKind(kind)))
                rules.push_back(depths.RuleOf(kind));
        const UpdateTarget target{
            .groupKey = groupKey, .group = *group, .networkIndex = *networkIndex, .networkName = &*networkName};
        changed |= ApplyFamilyRules(bdr, target, rules);
    }
    return changed;
}

} // namespace zodevi
