// The standard catalogue: the 53 article templates every schedule carries, from which
// the updates create articles.
#pragma once

#include "schedule/art_template.hpp"

namespace zodevi {

// Number of network indexes that have texts (0 EP ... 11 heating, 12 other).
inline constexpr int kNetworkIndexCount = 13;

// The kind of each catalogue template, as templates and stored schedules number them;
// the updates and the quantity selectors name their families by it. One value may
// cover several templates (the lump sums).
enum class TemplateKind : int {
    NetworkLumpSum = 0, // site set-up and staking of a network
    RoadLumpSum = 1,    // site set-up, signs and setting-out of the road projects
    TotalLength = 2,
    FoundationLength2D = 3,
    FoundationLength3D = 4,
    CuttingLength2D = 5,
    CuttingLength3D = 6,
    ShoredLength2D = 7,
    DepthClassLength = 8,
    DepthAboveLength = 9,
    // 10 was never given a template.
    DemolitionSurface = 11,
    ShoringSurface = 12,
    ExcavationVolume = 13,
    FoundationVolume = 14,
    BeddingVolume = 15,
    SurroundVolume = 16,
    BackfillVolume = 17,
    DemolitionVolume = 18,
    DemolitionMaterial = 19,
    ShoringVolume = 20,
    DepthClassVolume = 21,
    DepthAboveVolume = 22,
    PipeLength = 23,
    PipeCount = 24,
    PipeSupplyLength = 25,
    FittingCount = 26,
    FittingSupplyCount = 27,
    DuctLength = 28,
    DuctCount = 29,
    CombLength = 30,
    CombCount = 31,
    BranchLength = 32,
    CustomerBoxCount = 33,
    BranchExcavationVolume = 34,
    BranchDepthClassVolume = 35,
    BranchDepthAboveVolume = 36,
    StrippingVolume = 37,
    StrippingSurface = 38,
    VegetationVolume = 39,
    VegetationSurface = 40,
    CutVolume = 41,
    FillVolume = 42,
    MaterialVolume = 43,
    MaterialTonnage = 44,
    MaterialSurface = 45,
    MaterialLength = 46,
    PlaningClassSurface = 47,
    PlaningAboveSurface = 48,
    ReprofilingVolume = 49,
    SawCutLength = 50,
};

// What fills a template's code pattern: nothing, a name, one value, or the two bounds
// of a class.
enum class TemplateArgs { None, Name, Value, BoundPair };

// Appends the 53 templates, in catalogue order, to the array.
void FillStandardCatalogue(CZodEVIArtTemplateArray& catalogue);

// The numbering prefix of a network index ("EP", "EU", "AEP", ...); empty for 12 and
// above, where the generators take the network name's first characters.
const char* NetworkNumberingPrefix(int networkIndex);

// The code pattern and the arguments of the catalogue's templates of a kind (all the
// templates of one kind share them); empty and None for a kind without template.
const char* CodePatternOfKind(TemplateKind kind);
TemplateArgs ArgsOfKind(TemplateKind kind);

} // namespace zodevi
