// Read-only views of what surrounds a drawing's entities: the block definitions and their
// entities, the states of the layers, any header variable as the file writes it, and the
// XData applications of an entity, found without opening it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velhost/dbase.h"
#include "velhost/entities.h"

#pragma GCC visibility push(default)

// One block definition of the BLOCKS section.
struct VelBlock {
    std::string name;
    int flags = 0;                // group 70: 1 anonymous, 4 external reference, ...
    double base[3] = {0, 0, 0};   // base point
    std::vector<VelEntity> entities; // its entities, folded as velReadEntities folds them
};

// The block definitions, in file order. An entity that does not parse is left out and
// counted in *skipped when given.
std::vector<VelBlock> velReadBlocks(AcDbDatabase& database, std::size_t* skipped = nullptr);

// One layer of the layer table and what its flags and colour say.
struct VelLayerState {
    std::string name;
    bool frozen = false; // flag 1
    bool locked = false; // flag 4
    bool off = false;    // a negative colour
};

// The layers, in table order.
std::vector<VelLayerState> velReadLayers(AcDbDatabase& database);

// The first value of a header variable ("$INSUNITS"), as the file writes it; nullopt
// when the drawing has none. Variables the host interprets are read from
// headerSettings() instead, which follows the changes made since.
std::optional<std::string> velHeaderValue(AcDbDatabase& database, std::string_view name);

// Names of the applications with XData on the object of a handle, in file order; empty
// when it has none or the handle is unknown. Cheaper than opening the object.
std::vector<std::string> velXDataApplications(AcDbDatabase& database, AcDbHandle handle);

#pragma GCC visibility pop
