// Project discovery: the projects of the four groups and their quantity tables, read
// from the project records filed in the drawing's named-object dictionary.
#pragma once

#include <string>

#include "schedule/insertion_map.hpp"
#include "velsiblings/project_records.h"

class AcDbDatabase;

namespace zodevi {

// Projects of one group by name (compared exactly), in the order of first insertion.
using CZodEVIProjectMap = InsertionMap<velproj::QuantityTable>;

// The order in which the estimate dialog shows the groups and the filter walks them.
inline constexpr velproj::ProjectKind kShownKinds[] = {velproj::kKindRoad, velproj::kKindKorvane,
                                                       velproj::kKindPlatform, velproj::kKindNetwork};

// The projects of the four groups, a map per kind.
class CZodEVIProjectMaps {
public:
    // The map of a project kind (velproj::ProjectKind); null for a kind of no group.
    CZodEVIProjectMap* OfKind(int kind);
    const CZodEVIProjectMap* OfKind(int kind) const;
    void Clear();

private:
    CZodEVIProjectMap maps_[velproj::kKindCount]; // none for kKindLumpSum
};

// Adds to the maps the projects of the drawing: each group's second-level dictionary is
// walked in ascending byte order of its entry keys, and a name met again replaces its
// table (the entry met last wins). Reads only; every failure is silent and only gives
// fewer projects.
void DiscoverProjectsIn(AcDbDatabase* database, CZodEVIProjectMaps& maps);

// Says on the command line which quantities of the projects were written as texts that
// read as no certain figure ("1,234.5", "abc"), naming the project, the key and the text,
// and what to do.
void ReportDoubtfulQuantities(const CZodEVIProjectMaps& maps);

} // namespace zodevi
