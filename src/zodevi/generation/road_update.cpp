// Comb-duct and structure-material updates: single templates instantiated by name in
// the general network group and in the road group.
#include "generation/road_update.hpp"

#include "generation/instantiate.hpp"

namespace zodevi {

// Makes a length and a count article for each comb-duct model the general network group lacks, and
// purges those whose model is no longer listed; true when any article changed.
bool UpdateCombDucts(CZodEVIBdr& bdr, const std::vector<std::string>& models)
{
    const std::string groupKey = MakeNetworkGroupKey(kGeneralNetworkName);
    CZodEVIGroup& group = *bdr.GroupOf(groupKey, true);
    const FamilyEntries entries = NameEntries(models);
    // Made and kept are the same list, so a model dropped from the list loses its articles at the
    // purge.
    const std::vector<FamilyRule> rules = {
        {TemplateKind::CombLength, &entries, &entries},
        {TemplateKind::CombCount, &entries, &entries},
    };
    // No network name makes this a single target, and newGroup stays false, so articles go under
    // the category where the user keeps each family.
    return ApplyFamilyRules(bdr, {.groupKey = groupKey, .group = group}, rules);
}

bool UpdateMaterials(CZodEVIBdr& bdr, const std::vector<std::string>& volumeMaterials,
                     const std::vector<std::string>& surfaceMaterials, const std::vector<std::string>& lengthMaterials)
{
    const std::string groupKey = MakeRoadGroupKey();
    CZodEVIGroup& group = *bdr.GroupOf(groupKey, true);
    const FamilyEntries volumes = NameEntries(volumeMaterials);
    const FamilyEntries surfaces = NameEntries(surfaceMaterials);
    const FamilyEntries lengths = NameEntries(lengthMaterials);
    // Rules run in this order, so volume-list families are made in three separate passes; the
    // volume list makes both volume and tonnage articles plus reprofiling.
    const std::vector<FamilyRule> rules = {
        {TemplateKind::MaterialVolume, &volumes, &volumes},    {TemplateKind::MaterialTonnage, &volumes, &volumes},
        {TemplateKind::MaterialSurface, &surfaces, &surfaces}, {TemplateKind::MaterialLength, &lengths, &lengths},
        {TemplateKind::ReprofilingVolume, &volumes, &volumes},
    };
    return ApplyFamilyRules(bdr, {.groupKey = groupKey, .group = group}, rules);
}

} // namespace zodevi
