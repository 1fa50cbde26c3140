// The 53 templates of the standard catalogue, as data: one row per template, with the
// per-network category patterns, prefixes and texts in tables of their own.
#include "schedule/catalogue.hpp"

#include "schedule/article.hpp"

#include <string>
#include <string_view>

namespace zodevi {

namespace {

// Category pattern families of the network-dependent templates.
enum class Family { Fixed, Pipe, Fitting, Supply };

// Which network indexes a template has texts for.
enum class Range { Single, All, EpEu, From2 };

// One row per network index, in index order: the numbering prefix, then the category patterns of
// the pipe, fitting and supply families. Each pattern begins with the %s slot that the network
// name fills when a category is made.
struct NetworkColumns {
    const char* prefix;
    const char* pipe;
    const char* fitting;
    // Only indexes 0 and 1 hold null here. Every Family::Supply row uses Range::From2, so
    // CategoryOf never reads this column for those two indexes.
    const char* supply; // null where the network has no supply articles
};

// The tables stay one row per line.
// clang-format off
// Indexed by network index.
const NetworkColumns kNetworks[kNetworkIndexCount] = {
    {"EP", R"(%s\\Canalisation EP)", R"(%s\\Regard EP)", nullptr},
    {"EU", R"(%s\\Canalisation EU)", R"(%s\\Regard EU)", nullptr},
    {"AEP", R"(%s\\Canalisation adduction eau potable)", R"(%s\\Accessoire adduction eau potable)", R"(%s\\Fourniture adduction eau potable)"},
    {"GAZ", R"(%s\\Canalisation gaz)", R"(%s\\Accessoire gaz)", R"(%s\\Fourniture gaz)"},
    {"BT", R"(%s\\Câble basse tension)", R"(%s\\Accessoire basse tension)", R"(%s\\Fourniture basse tension)"},
    {"BT", R"(%s\\Câble BTB)", R"(%s\\Accessoire BTB)", R"(%s\\Fourniture BTB)"},
    {"CH", R"(%s\\Câble HTA)", R"(%s\\Accessoire HTA)", R"(%s\\Fourniture HTA)"},
    {"CH", R"(%s\\Câble HTB)", R"(%s\\Accessoire HTB)", R"(%s\\Fourniture HTB)"},
    {"TL", R"(%s\\Câble téléphone)", R"(%s\\Accessoire téléphone)", R"(%s\\Fourniture téléphone)"},
    {"TV", R"(%s\\Câble vidéo)", R"(%s\\Accessoire vidéo)", R"(%s\\Fourniture vidéo)"},
    {"EP", R"(%s\\Câble éclairage public)", R"(%s\\Accessoire éclairage public)", R"(%s\\Fourniture éclairage public)"},
    {"CH", R"(%s\\Canalisation chauffage)", R"(%s\\Accessoire chauffage)", R"(%s\\Fourniture chauffage)"},
    {"", R"(%s\\Câble)", R"(%s\\Accessoire)", R"(%s\\Fourniture)"},
};

// Texts that differ by network: the indexes they apply to ("0,1", "2-3,11", "4-10,12"),
// then designation and description.
struct Variant {
    // A comma-separated list of single indexes or inclusive ranges, parsed by ListsIndex. When two
    // variants of a row list the same index, AddNetworkTexts keeps the later one.
    const char* indexes;
    const char* designation;
    const char* description;
};

// One catalogue template. The code, designation and description hold printf-style conversions that
// match args: none for None, one %s for Name, one %.2f or %.3f for Value, and two for BoundPair.
// The same row feeds FillStandardCatalogue, CodePatternOfKind and ArgsOfKind.
struct Row {
    TemplateKind kind;
    int nature;
    const char* code;
    TemplateArgs args;
    const char* unit;
    // For an index that no variant lists, this row-level text is the one used.
    const char* designation; // null: from the variants
    const char* description; // null: from the variants
    // CategoryOf reads this only for Family::Fixed; the other families take their pattern from
    // kNetworks by index.
    const char* category;    // for Family::Fixed
    // Single and uniform rows pass this pointer on as it stands; AddNetworkTexts replaces null
    // with kNetworks[index].prefix.
    const char* prefix;      // null: the network's prefix
    Family family;
    // Chooses the branch of FillStandardCatalogue, and for per-network rows which indexes get
    // texts.
    Range range;
    // A non-empty list sends even a Range::All row down the per-index branch, because the row is
    // then not uniform.
    std::initializer_list<Variant> variants;
};

// The description of the network lump sums, which have no quantity and so no code pattern.
constexpr const char* kForfait = "Forfait";
// These civil-works patterns begin with the %s network slot, as the kNetworks patterns do, because
// their rows are filled per network.
constexpr const char* kDemolition = R"(%s\\Travaux de génie civil\\Démolition de chausée)";
constexpr const char* kFoundation = R"(%s\\Travaux de génie civil\\Traitement du sol de fondation)";
constexpr const char* kTrenches = R"(%s\\Travaux de génie civil\\Terrassements\\Tranchées)";
constexpr const char* kShoring = R"(%s\\Travaux de génie civil\\Terrassements\\Protection contre les éboulements)";
constexpr const char* kBedding = R"(%s\\Travaux de génie civil\\Terrassements\\Enrobage et lit de pose)";
constexpr const char* kBackfill = R"(%s\\Travaux de génie civil\\Terrassements\\Remblais et apports)";
constexpr const char* kConnectionTrenches = R"(%s\\Travaux de génie civil\\Terrassements\\Tranchées des branchements)";
constexpr const char* kDuct = R"(%s\\Travaux de génie civil\\Fourreau)";
constexpr const char* kCombDuct = "Fourreau (peigne)";
// The road categories have no %s slot: every row that uses them is Range::Single and tied to no
// network.
constexpr const char* kRoadPreparation = R"(Voirie\\Travaux préparatoires)";
constexpr const char* kStripping = R"(Voirie\\Terrassements\\Terre végétale\\Décapage)";
constexpr const char* kVegetation = R"(Voirie\\Terrassements\\Terre végétale\\Végétalisation des talus)";
constexpr const char* kStructure = R"(Voirie\\Matériaux de structure)";
constexpr const char* kExistingRoads = R"(Voirie\\Travaux sur chaussées existantes)";

// Every road-project description starts with the projects it serves.
#define VEL_ROAD_ALL "Article associé aux projets 'multi plates-formes', 'projet linéaire par profils-types' et 'Korvane'.\n"
// Each macro joins, at compile time, with the string literal that follows it in a row. The
// description thus opens with the project sentence and a newline. All three are undefined after
// the table.
#define VEL_ROAD_LINEAR "Article associé aux 'projets linéaires par profils-types'.\n"
#define VEL_ROAD_KORVANE "Article associé aux projets 'Korvane'.\n"

// Short aliases that keep each table row on one line.
constexpr Family F = Family::Fixed;
using K = TemplateKind;
using enum TemplateArgs;

// Table order is the order in which the templates are appended. Rows that share a kind (the two
// NetworkLumpSum rows, the three RoadLumpSum rows) give the same code and args, because lookups by
// kind read only the first of them.
const Row kCatalogue[] = {
    // 1-21: every network, same texts.
    {K::NetworkLumpSum, 6, "", None, "", "Installation du chantier", kForfait, R"(%s\\Travaux préparatoires)", "TP", F, Range::All, {}},
    {K::NetworkLumpSum, 6, "", None, "", "Piquetage, implantation, sondage", kForfait, R"(%s\\Travaux préparatoires)", "TP", F, Range::All, {}},
    {K::CuttingLength2D, 2, "RSX_LIN_DEC_2D", None, "ml", "Longueur 2D de découpage", "Encore appelée longueur de sciage, il s'agit de la longueur 2D totale des tronçons de canalisations ayant une structure de décaissement.", kDemolition, "GC", F, Range::All, {}},
    {K::CuttingLength3D, 2, "RSX_LIN_DEC_3D", None, "ml", "Longueur 3D de découpage", "Encore appelée longueur de sciage, il s'agit de la longueur 3D totale des tronçons de canalisations ayant une structure de décaissement.", kDemolition, "GC", F, Range::All, {}},
    {K::DemolitionSurface, 3, "RSX_SFC_DEC", None, "m²", "Surface 2D de démolition", "Encore appelée surface de découpe, il s'agit de la surface 2D totale de décaissement des tranchées associées aux tronçons de canalisations ayant une structure de décaissement.", kDemolition, "GC", F, Range::All, {}},
    {K::DemolitionVolume, 4, "RSX_VOL_DEC", None, "m³", "Volume de démolition", "Volume total de décaissement des tranchées associées aux tronçons de canalisations ayant une structure de décaissement.", kDemolition, "GC", F, Range::All, {}},
    {K::FoundationLength2D, 2, "RSX_LIN_FDT_2D", None, "ml", "Longueur 2D", "Longueur 2D totale des tronçons de canalisations ayant une structure de fondation.", kFoundation, "GC", F, Range::All, {}},
    {K::FoundationLength3D, 2, "RSX_LIN_FDT_3D", None, "ml", "Longueur 3D", "Longueur 3D totale des tronçons de canalisations ayant une structure de fondation.", kFoundation, "GC", F, Range::All, {}},
    {K::FoundationVolume, 4, "RSX_VOL_FDT", None, "m³", "Volume", "Volume total de fondation des tranchées associées aux tronçons de canalisations ayant une structure de fondation.", kFoundation, "GC", F, Range::All, {}},
    {K::ExcavationVolume, 4, "RSX_VOL_FOU", None, "m³", "Volume de fouille", "Volume total de fouille des tranchées.", kTrenches, "GC", F, Range::All, {}},
    {K::DepthClassVolume, 4, "RSX_VOL_%.2f_%.2f", BoundPair, "m³", "Volume de fouille %.2f m <= H <= %.2f m", "Volume de fouille des tranchées pour %.2f m <= H <= %.2f m.", kTrenches, "GC", F, Range::All, {}},
    {K::DepthAboveVolume, 4, "RSX_VOL_%.2f", Value, "m³", "Volume de fouille H > %.2f m", "Volume de fouille des tranchées pour H > %.2f m.", kTrenches, "GC", F, Range::All, {}},
    {K::DepthClassLength, 2, "RSX_LIN_%.2f_%.2f_2D", BoundPair, "ml", "Longueur 2D %.2f m <= H <= %.2f m", "Longueur 2D totale des tranchées ayant un volume de fouille pour %.2f m <= H <= %.2f m.", kTrenches, "GC", F, Range::All, {}},
    {K::DepthAboveLength, 2, "RSX_LIN_%.2f_2D", Value, "ml", "Longueur 2D H > %.2f m", "Longueur 2D totale des tranchées ayant un volume de fouille pour H > %.2f m.", kTrenches, "GC", F, Range::All, {}},
    {K::ShoredLength2D, 2, "RSX_LIN_BLI_2D", None, "ml", "Longueur 2D blindée", "Longueur 2D totale des tranchées blindées.", kShoring, "GC", F, Range::All, {}},
    {K::ShoringSurface, 3, "RSX_SFC_BLI", None, "m²", "Surface de blindage", "Surface 2D totale des panneaux de blindage.", kShoring, "GC", F, Range::All, {}},
    {K::ShoringVolume, 4, "RSX_VOL_BLI", None, "m³", "Volume de blindage", "Volume total des panneaux de blindage.", kShoring, "GC", F, Range::All, {}},
    {K::SurroundVolume, 4, "RSX_VOL_EBG", None, "m³", "Volume d'enrobage", "Volume total d'enrobage des canalisations.", kBedding, "GC", F, Range::All, {}},
    {K::BeddingVolume, 4, "RSX_VOL_LPO", None, "m³", "Volume de lit de pose", "Volume total du lit de pose des canalisations.", kBedding, "GC", F, Range::All, {}},
    {K::BackfillVolume, 4, "RSX_VOL_RBL", None, "m³", "Volume de remblai", "Volume total de remblai des tranchées associées aux canalisations.", kBackfill, "GC", F, Range::All, {}},
    {K::DemolitionMaterial, 4, "RSX_VOL_DEC_%s", Name, "m³", "Volume de %s", "Volume total du matériau %s dans la structure de décaissement.", kBackfill, "GC", F, Range::All, {}},
    // 22-26: same texts, some networks only.
    {K::BranchExcavationVolume, 4, "RSX_BRA_VOL_FO", None, "m³", "Volume de fouille", "Volume total de fouille des tranchées associées aux branchements.", kConnectionTrenches, "GC", F, Range::EpEu, {}},
    {K::BranchDepthClassVolume, 4, "RSX_BRA_VOL_%.2f_%.2f", BoundPair, "m³", "Volume de fouille %.2f m <= H <= %.2f m", "Volume de fouille des tranchées associées aux branchements pour %.2f m <= H <= %.2f m.", kConnectionTrenches, "GC", F, Range::EpEu, {}},
    {K::BranchDepthAboveVolume, 2, "RSX_BRA_VOL_%.2f", Value, "m³", "Longueur 2D %.2f m <= H <= %.2f m", "Longueur 2D totale des tranchées aassociées aux branchements ayant un volume de fouille pour %.2f m <= H <= %.2f m.", kConnectionTrenches, "GC", F, Range::EpEu, {}},
    {K::DuctLength, 2, "RSX_FRX_LIN_3D_%s", Name, "ml", "Fourniture et pose de fourreau %s", "Longueur 3D totale des fourreaux simples de modèle %s", kDuct, "GC", F, Range::From2, {}},
    {K::DuctCount, 2, "RSX_FRX_NB_%s", Name, "ml", "Nombre de couronnes %s", "Nombre de couronnes nécessaires pour les fourreaux simples de modèle %s (longueur 3D / longueur utile).", kDuct, "GC", F, Range::From2, {}},
    // 27-34: category and prefix by network.
    {K::TotalLength, 2, "RSX_LIN_TOT_3D", None, "ml", nullptr, nullptr, nullptr, nullptr, Family::Pipe, Range::All, {
        {"0,1", "Longueur 3D des canalisations", "Longueur 3D totale des canalisations ; les branchements ne sont pas pris en compte !"},
        {"2-3,11", "Longueur 3D totale", "Longueur 3D totale des canalisations"},
        {"4-10,12", "Longueur 3D totale", "Longueur 3D totale (SurLongueur comprise) des câbles"}}},
    {K::BranchLength, 2, "RSX_BRA_LIN_3D", None, "ml", "Longueur 3D des branchements", "Longueur 3D totale des branchements", nullptr, nullptr, Family::Pipe, Range::EpEu, {}},
    {K::PipeLength, 2, "RSX_TUY_LIN_3D_%s", Name, "ml", nullptr, nullptr, nullptr, nullptr, Family::Pipe, Range::All, {
        {"0,1", "Fourniture et pose des canalisations %s", "Longueur 3D totale des canalisations de modèle %s. Les branchements sont pris en compte !"},
        {"2-3,11", "Fourniture et pose des canalisations %s", "Longueur 3D totale des canalisations de modèle %s"},
        {"4-10,12", "Fourniture et pose de câble %s", "Longueur 3D totale (SurLongueur comprise) du câble %s"}}},
    {K::PipeCount, 2, "RSX_TUY_NB_%s", Name, "", nullptr, nullptr, nullptr, nullptr, Family::Pipe, Range::All, {
        {"0,1", "Nombre de tuyaux %s", "Nombre de tuyaux %s utilisés par les canalisations et les branchements (longueur 3D / longueur utile)."},
        {"2-3,11", "Nombre de tuyaux %s", "Nombre de tuyaux %s utilisés par les canalisations (longueur 3D / longueur utile)."},
        {"4-10,12", "Nombre de tourets %s", "Nombre de tourets nécessaires pour les câbles de modèle %s (longueur 3D / longueur utile)."}}},
    {K::CustomerBoxCount, 1, "RSX_BRA_BX_NB", None, "", "Boîtes clients", "Nombre total de boîtes clients", R"(%s\\Branchements)", nullptr, F, Range::EpEu, {}},
    {K::FittingCount, 1, "RSX_SBL_NB_%s", Name, "", nullptr, nullptr, nullptr, nullptr, Family::Fitting, Range::All, {
        {"0,1", "Regards %s", "Nombre total de regards %s"},
        {"2-12", "%s", "Nombre total d'accessoires %s"}}},
    {K::PipeSupplyLength, 2, "RSX_TUY_FRNT_LIN_3D_%s", Name, "ml", "%s", nullptr, nullptr, nullptr, Family::Supply, Range::From2, {
        {"2-3", "%s", "Longueur 3D totale de fournitures %s pour tuyau"},
        {"4-12", "%s", "Longueur 3D totale de fournitures %s pour câble"}}},
    {K::FittingSupplyCount, 1, "RSX_SBL_FRNT_NB_%s", Name, "", "%s", "Nombre total de fournitures %s pour accessoire", nullptr, nullptr, Family::Supply, Range::From2, {}},
    // 35-53: one text, no network.
    {K::CombLength, 2, "RSX_PGN_LIN_3D_%s", Name, "ml", "Fourniture et pose du peigne %s", "Longueur 3D totale du peigne de modèle %s", kCombDuct, "GC", F, Range::Single, {}},
    {K::CombCount, 2, "RSX_PGN_NB_%s", Name, "", "Nombre de couronnes %s", "Nombre de couronnes nécessaires pour les peignes de modèle %s (longueur 3D / longueur utile).", kCombDuct, "GC", F, Range::Single, {}},
    {K::RoadLumpSum, 6, "", None, "", "Installation du chantier", VEL_ROAD_ALL "Forfait", kRoadPreparation, "TP", F, Range::Single, {}},
    {K::RoadLumpSum, 6, "", None, "", "Signalisation provisoire du chantier", VEL_ROAD_ALL "Forfait", kRoadPreparation, "TP", F, Range::Single, {}},
    {K::RoadLumpSum, 6, "", None, "", "Implantation, plan de phasage et contrôle", VEL_ROAD_ALL "Forfait", kRoadPreparation, "TP", F, Range::Single, {}},
    {K::StrippingVolume, 4, "PRJ_VOL_TOT_DEC_%.3f", Value, "m³", "Volume de décapage sur une épaisseur de %.2f m", VEL_ROAD_ALL "Volume total de décapage sur une épaisseur de %.2f m", kStripping, "GC", F, Range::Single, {}},
    {K::StrippingSurface, 3, "PRJ_SFC_DEC_3D_%.3f", Value, "m²", "Surface 3D de décapage sur une épaisseur de %.2f m", VEL_ROAD_ALL "Surface 3D totale de décapage sur une épaisseur de %.2f m.", kStripping, "GC", F, Range::Single, {}},
    {K::VegetationVolume, 4, "PRJ_VOL_TOT_VEG_%.3f", Value, "m³", "Volume de végétalisation sur une épaisseur de %.2f m", VEL_ROAD_ALL "Volume total de végétalisation des talus sur une épaisseur de %.2f m", kVegetation, "GC", F, Range::Single, {}},
    {K::VegetationSurface, 3, "PRJ_SFC_TOT_VEG_%.3f", Value, "m²", "Surface 3D de végétalisation sur une épaisseur de %.2f m", VEL_ROAD_ALL "Surface 3D totale de végétalisation des talus sur une épaisseur de %.2f m.", kVegetation, "GC", F, Range::Single, {}},
    {K::CutVolume, 4, "PRJ_VOL_TOT_DBL", None, "m³", "Volume des déblais", VEL_ROAD_ALL "Volume total des déblais.", R"(Voirie\\Terrassements\\Déblais)", "GC", F, Range::Single, {}},
    {K::FillVolume, 4, "PRJ_VOL_TOT_RBL", None, "m³", "Volume des remblais", VEL_ROAD_ALL "Volume total des remblais.", R"(Voirie\\Terrassements\\Remblais)", "GC", F, Range::Single, {}},
    {K::MaterialVolume, 4, "PRJ_VOL_MAT_%s", Name, "m³", "Fourniture et mise en oeuvre de %s", VEL_ROAD_ALL "Volume total du matériau %s.", kStructure, "GC", F, Range::Single, {}},
    {K::MaterialTonnage, 4, "PRJ_TON_MAT_%s", Name, "tonne", "%s en tonnes", VEL_ROAD_LINEAR "Masse totale du matériau %s en tonnes.", kStructure, "GC", F, Range::Single, {}},
    {K::MaterialSurface, 3, "PRJ_SFC_MAT_%s", Name, "m²", "Fourniture et mise en oeuvre de %s", VEL_ROAD_LINEAR "Surface 3D totale du matériau %s.", R"(Voirie\\Surface de matériaux (enduits, pavés...))", "GC", F, Range::Single, {}},
    {K::MaterialLength, 2, "PRJ_LIN_MAT_%s", Name, "ml", "Fourniture et mise en oeuvre de %s", VEL_ROAD_LINEAR "Longueur 3D totale du matériau %s.", R"(Voirie\\Bordures, caniveaux...)", "GC", F, Range::Single, {}},
    {K::PlaningClassSurface, 3, "PRJ_SFC_RAB_%.2f_%.2f_3D", BoundPair, "m²", "Surface 3D de rabotage d'épaisseur entre %.2f m et %.2f m", VEL_ROAD_KORVANE "Surface 3D totale de rabotage d'épaisseur comprise entre %.2f m et %.2f m.", kExistingRoads, "GC", F, Range::Single, {}},
    {K::PlaningAboveSurface, 3, "PRJ_SFC_RAB_%.2f_3D", Value, "m²", "Surface 3D de rabotage d'épaisseur > à %.2f m", VEL_ROAD_KORVANE "Surface 3D totale de rabotage d'épaisseur > à %.2f m.", kExistingRoads, "GC", F, Range::Single, {}},
    {K::ReprofilingVolume, 4, "PRJ_VOL_RPF_%s", Name, "m³", "Volume de reprofilage de %s", VEL_ROAD_KORVANE "Volume de reprofilage utilisé pour le matériau %s", kExistingRoads, "GC", F, Range::Single, {}},
    {K::SawCutLength, 2, "PRJ_SCI_LIN_3D", None, "ml", "Sciage de chaussée", VEL_ROAD_KORVANE "Longueur 3D totale de découpe de chaussée par sciage.", kExistingRoads, "GC", F, Range::Single, {}},
};
// clang-format on

#undef VEL_ROAD_ALL
#undef VEL_ROAD_LINEAR
#undef VEL_ROAD_KORVANE

// True when index is listed in "a,b-c,..." form.
bool ListsIndex(std::string_view list, int index)
{
    // Consumes one item per pass. Example: list "2-3,11" with index 11 first reads "2-3" (2 to 11
    // fails, since 11 > 3), then "11", where first = last = 11 and the index matches. An empty
    // list answers false.
    while (!list.empty()) {
        const auto comma = list.find(',');
        const std::string_view item = list.substr(0, comma);
        // With no comma, substr(0, npos) has already taken the whole rest as the item, and the
        // list is emptied so the loop ends.
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        const auto dash = item.find('-');
        // Each item must start with digits, or std::stoi throws; the only lists passed in come
        // from the Variant table.
        const int first = std::stoi(std::string(item.substr(0, dash)));
        // An item without a dash is a range of one index.
        const int last = dash == std::string_view::npos ? first : std::stoi(std::string(item.substr(dash + 1)));
        if (index >= first && index <= last)
            return true;
    }
    return false;
}

// EpEu covers indexes 0 and 1, and From2 covers 2 through 12. All passes every index. Single also
// falls through to true, but FillStandardCatalogue handles Single rows before it reaches this
// check.
bool InRange(Range range, int index)
{
    switch (range) {
    case Range::EpEu:
        return index <= 1;
    case Range::From2:
        return index >= 2;
    default:
        return true;
    }
}

// A linear scan in table order, so the first row of a kind speaks for every row of that kind.
const Row* FirstRowOfKind(TemplateKind kind)
{
    for (const Row& row : kCatalogue)
        if (row.kind == kind)
            return &row;
    return nullptr;
}

// Picks the column of the row's family for this network index. For Family::Fixed it returns the
// row's own category, which still carries the %s network slot.
const char* CategoryOf(const Row& row, int index)
{
    switch (row.family) {
    case Family::Pipe:
        return kNetworks[index].pipe;
    case Family::Fitting:
        return kNetworks[index].fitting;
    case Family::Supply:
        return kNetworks[index].supply;
    default:
        return row.category;
    }
}

// Fills the texts of one network index. Variants are scanned in order and the last match wins. For
// example, TotalLength at index 5 matches "4-10,12" and gets "Longueur 3D totale" and the cable
// description.
void AddNetworkTexts(CZodEVIArtTemplate& work, const Row& row, int index)
{
    const char* designation = row.designation;
    // NetworkSentence is prefixed to the description below, so each network's description opens
    // with the networks it serves; for index 12 that sentence is empty.
    const char* description = row.description;
    for (const Variant& variant : row.variants) {
        if (ListsIndex(variant.indexes, index)) {
            designation = variant.designation;
            description = variant.description;
        }
    }
    // The GC and TP rows keep their own prefix. Rows with a null prefix take the network's prefix,
    // for example "AEP" at index 2, or "" at index 12.
    const char* prefix = row.prefix != nullptr ? row.prefix : kNetworks[index].prefix;
    work.SetTexts(index, designation, NetworkSentence(index) + description, CategoryOf(row, index), prefix);
}

} // namespace

// Bounds-checked, so callers may pass any int; anything outside 0 to 12 gets "", the same prefix
// as index 12.
const char* NetworkNumberingPrefix(int networkIndex)
{
    if (networkIndex < 0 || networkIndex >= kNetworkIndexCount)
        return "";
    return kNetworks[networkIndex].prefix;
}

// Answers "" for a kind that no row uses.
const char* CodePatternOfKind(TemplateKind kind)
{
    const Row* row = FirstRowOfKind(kind);
    return row != nullptr ? row->code : "";
}

// Answers None for a kind that no row uses, matching the empty pattern given by CodePatternOfKind.
TemplateArgs ArgsOfKind(TemplateKind kind)
{
    const Row* row = FirstRowOfKind(kind);
    return row != nullptr ? row->args : TemplateArgs::None;
}

// One work template is refilled for each row and then inserted at the array's current size, so the
// array grows in table order after whatever it already held.
void FillStandardCatalogue(CZodEVIArtTemplateArray& catalogue)
{
    CZodEVIArtTemplate work;
    for (const Row& row : kCatalogue) {
        // Uniform means a fixed category and no variants: one set of texts suits every network in
        // the range.
        const bool uniform = row.family == Family::Fixed && row.variants.size() == 0;
        const int kind = static_cast<int>(row.kind);
        // Single rows get one set of texts and no network index. This covers the comb rows and all
        // the road-project rows.
        if (row.range == Range::Single) {
            work.SetSingle(kind, row.nature, row.code, row.unit, row.designation, row.description, row.category,
                           row.prefix);
        } else if (row.range == Range::All && uniform) {
            // Every network gets the same designation, description, category and prefix, with the
            // %s slot of the category still open.
            work.SetPerNetwork(kind, row.nature, row.code, row.unit, row.designation, row.description, row.category,
                               row.prefix);
        } else {
            // Only the indexes of the range get texts: the others stay absent, so the
            // template never applies to those networks.
            if (row.range == Range::All) {
                // A Range::All row with variants or a per-network family. It starts from the
                // per-network form, and the loop below then sets texts for all 13 indexes one by
                // one.
                work.SetPerNetworkEmpty(kind, row.nature, row.code, row.unit);
            } else {
                // EpEu and From2 rows are built from a reset template with only the shared fields
                // set, so that only the indexes within the range receive texts below.
                work.Reset();
                work.kind = kind;
                work.nature = row.nature;
                work.codePattern = row.code;
                work.unit = row.unit;
            }
            // Walks indexes 0 to 12. Where the range admits an index, the row's variant, category
            // and prefix for that network are resolved.
            for (int index = 0; index < kNetworkIndexCount; ++index)
                if (InRange(row.range, index))
                    AddNetworkTexts(work, row, index);
        }
        // Appended after each row whatever branch built it, so the array gains exactly one
        // template per table row.
        catalogue.InsertCopyAt(catalogue.GetSize(), work);
    }
}

} // namespace zodevi
