// Reading the project records of the drawing through the host's database, read only.
#include "ui/project_discovery.hpp"

#include <utility>

#include "text/text.hpp"
#include "velhost/editor.h"

namespace zodevi {

// Returns the map only for a kind that velproj::GroupOfKind knows as a group, and null otherwise.
// A caller fed records of any kind can then drop those that have no map, such as the lump-sum
// kind, which has no slot in use.
CZodEVIProjectMap* CZodEVIProjectMaps::OfKind(int kind)
{
    return velproj::GroupOfKind(kind) != nullptr ? &maps_[kind] : nullptr;
}

const CZodEVIProjectMap* CZodEVIProjectMaps::OfKind(int kind) const
{
    return velproj::GroupOfKind(kind) != nullptr ? &maps_[kind] : nullptr;
}

void CZodEVIProjectMaps::Clear()
{
    for (CZodEVIProjectMap& map : maps_)
        map.Clear();
}

// Each record the walk reports is filed in its kind's map, and records of a kind with no map are
// dropped. Get(name) followed by assignment replaces the table of a name already present, so when
// one name is met twice the later record wins.
void DiscoverProjectsIn(AcDbDatabase* database, CZodEVIProjectMaps& maps)
{
    velproj::ForEachProjectRecord(database, [&](int kind, const std::string& name, velproj::QuantityTable quantities) {
        if (CZodEVIProjectMap* map = maps.OfKind(kind))
            map->Get(name) = std::move(quantities);
    });
}

// Prints one command-line message for each doubtful quantity of each shown kind. The message gives
// the group's project label, the project name, the key, the text as written and the value it was
// read as, formatted by FormatRealShortest.
void ReportDoubtfulQuantities(const CZodEVIProjectMaps& maps)
{
    for (const velproj::ProjectKind kind : kShownKinds)
        for (const auto& [name, table] : *maps.OfKind(kind))
            for (const velproj::DoubtfulQuantity& doubt : table->Doubtful())
                acutPrintf("%s « %s » : la quantité %s est écrite « %s » dans le dessin, ce qui n'est pas un nombre "
                           "sûr ; elle est comptée %s. Corrigez-la dans le module qui l'a écrite, puis "
                           "recommencez.\n",
                           velproj::GroupOfKind(kind)->projectLabel, name.c_str(), doubt.key.c_str(),
                           doubt.text.c_str(), FormatRealShortest(doubt.read).c_str());
}

} // namespace zodevi
