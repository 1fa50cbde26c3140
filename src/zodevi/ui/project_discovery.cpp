// Reading the project records of the drawing through the host's database, read only.
#include "ui/project_discovery.hpp"

#include <utility>

#include "text/text.hpp"
#include "velhost/editor.h"

namespace zodevi {

CZodEVIProjectMap* CZodEVIProjectMaps::OfKind(int kind) const
{
    switch (kind) {
    case velproj::kKindNetwork:
        return networks;
    case velproj::kKindRoad:
        return roadProjects;
    case velproj::kKindKorvane:
        return korvaneProjects;
    case velproj::kKindPlatform:
        return platforms;
    default:
        return nullptr;
    }
}

void DiscoverProjectsIn(AcDbDatabase* database, const CZodEVIProjectMaps& maps)
{
    velproj::ForEachProjectRecord(database, [&](int kind, const std::string& name, velproj::QuantityTable quantities) {
        if (CZodEVIProjectMap* map = maps.OfKind(kind))
            map->Get(name) = std::move(quantities);
    });
}

void ReportDoubtfulQuantities(const CZodEVIProjectMaps& maps)
{
    const struct {
        CZodEVIProjectMap* map;
        const char* what;
    } groups[] = {{maps.roadProjects, "Projet routier"},
                  {maps.korvaneProjects, "Projet Korvane"},
                  {maps.platforms, "Plate-forme"},
                  {maps.networks, "Projet de réseau"}};
    for (const auto& group : groups) {
        if (group.map == nullptr)
            continue;
        for (const auto& [name, table] : *group.map)
            for (const velproj::DoubtfulQuantity& doubt : table->Doubtful())
                acutPrintf("%s « %s » : la quantité %s est écrite « %s » dans le dessin, ce qui n'est pas un nombre "
                           "sûr ; elle est comptée %s. Corrigez-la dans le module qui l'a écrite, puis "
                           "recommencez.\n",
                           group.what, name.c_str(), doubt.key.c_str(), doubt.text.c_str(),
                           FormatRealShortest(doubt.read).c_str());
    }
}

} // namespace zodevi
