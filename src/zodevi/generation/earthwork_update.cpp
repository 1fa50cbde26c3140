// Stripping, vegetation and planing updates: single templates instantiated by one
// thickness or by a pair of class limits in the road group.
#include "generation/earthwork_update.hpp"

#include "generation/instantiate.hpp"

#include <string>
#include <utility>
#include <vector>

namespace zodevi {

namespace {

// One article per thickness in each family, in the road group.
bool ApplyThicknesses(CZodEVIBdr& bdr, TemplateKind volume, TemplateKind surface,
                      const CZodEVIValueArray<double>& thicknesses)
{
    const std::string groupKey = MakeRoadGroupKey();
    CZodEVIGroup& group = *bdr.GroupOf(groupKey, true);
    const FamilyEntries entries = ValueEntries(thicknesses);
    const std::vector<FamilyRule> rules = {{volume, &entries, &entries}, {surface, &entries, &entries}};
    return ApplyFamilyRules(bdr, {.groupKey = groupKey, .group = group}, rules);
}

} // namespace

bool UpdateStripping(CZodEVIBdr& bdr, const CZodEVIValueArray<double>& thicknesses)
{
    return ApplyThicknesses(bdr, TemplateKind::StrippingVolume, TemplateKind::StrippingSurface, thicknesses);
}

bool UpdateVegetation(CZodEVIBdr& bdr, const CZodEVIValueArray<double>& thicknesses)
{
    return ApplyThicknesses(bdr, TemplateKind::VegetationVolume, TemplateKind::VegetationSurface, thicknesses);
}

bool UpdatePlaning(CZodEVIBdr& bdr, const CZodEVIValueArray<double>& classLimits)
{
    const std::string groupKey = MakeRoadGroupKey();
    CZodEVIGroup& group = *bdr.GroupOf(groupKey, true);
    std::vector<std::pair<double, double>> classes;
    double lower = 0;
    for (double upper : classLimits) {
        classes.emplace_back(lower, upper);
        lower = upper;
    }
    const FamilyEntries classEntries = BoundPairEntries(classes);
    const FamilyEntries limits = ValueEntries(classLimits);
    FamilyEntries lastLimit;
    if (!classLimits.IsEmpty())
        lastLimit.push_back({classLimits[classLimits.GetSize() - 1]});
    // Like a depth class above the last bound, the class above the last limit keeps the
    // articles of every limit.
    const std::vector<FamilyRule> rules = {
        {TemplateKind::PlaningClassSurface, &classEntries, &classEntries},
        {TemplateKind::PlaningAboveSurface, &lastLimit, &limits},
    };
    return ApplyFamilyRules(bdr, {.groupKey = groupKey, .group = group}, rules);
}

} // namespace zodevi
