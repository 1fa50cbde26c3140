// Take-off of a drawing by its rules: network XData written on the entities the network
// rules take (so that the network records, the schedule update and the estimate read
// them as any network), road and platform project records written from the surfaces,
// lengths and volumes the other rules measure, and a report of what each rule took, what
// it could not take and why, and what no rule took on layers that look like networks or
// roads.
//
// Entities the take-off tagged carry a second XData, of application
// VELANTO_METRE_CALQUES (the rule's name), and so do the records it wrote: a second run
// finds them again and rewrites, keeps or removes them, never counting twice; XData and
// records from elsewhere are left alone unless replacing is asked.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "network_records.hpp"
#include "takeoff_rules.hpp"
#include "velhost/dbase.h"

namespace network::takeoff {

inline constexpr const char* kMarkApp = "VELANTO_METRE_CALQUES";

enum class Mode {
    Preview, // measures and reports, changes nothing
    Apply,   // writes, leaving what other modules wrote
    Replace, // writes, over what other modules wrote too
};

// A count of entities with the handles of the first few, to name them in a report.
struct Examples {
    std::size_t count = 0;
    std::vector<AcDbHandle> handles;
    void Add(AcDbHandle handle);
};

struct Refusal {
    std::string reason; // French
    Examples entities;
};

struct RuleOutcome {
    std::size_t taken = 0; // entities
    double length = 0;     // metres: pipes, ducts, supplies, kerbs, sawing
    double area = 0;       // m²
    double volume = 0;     // m³
    double mass = 0;       // tonnes
    Examples kept;         // carrying network XData from elsewhere, left alone
    Examples boundaries;   // outlines of a hatch the rule took, counted with the hatch
    std::vector<Refusal> refusals; // in order of first appearance
};

struct ProjectOutcome {
    enum class State { Preview, Written, Unchanged, Foreign };
    int kind = 0; // velproj::kKindRoad or kKindPlatform
    std::string name;
    std::vector<Quantity> quantities;
    State state = State::Preview;
};

struct Untaken {
    std::string layer;
    std::string type;
    Examples entities;
};

// References of a block that no rule took although its definition holds entities that
// rules would take.
struct NestedBlock {
    std::string block;
    std::size_t entitiesPerInsert = 0;
    Examples inserts;
};

struct TakeoffReport {
    double metres = 1; // in one drawing unit
    std::string units;
    bool unitsAssumed = false;
    std::vector<RuleOutcome> rules; // one per rule, in the rules' order
    std::size_t tagged = 0;         // entities whose network XData was written
    std::size_t unchanged = 0;      // entities whose network XData was already what the rules give
    std::size_t cleared = 0;        // entities tagged by an earlier take-off that no rule takes now
    std::vector<ProjectOutcome> projects;
    std::vector<std::string> removed; // records of an earlier take-off no rule produces now
    std::vector<Untaken> untaken;
    std::vector<NestedBlock> nested;
    std::vector<std::string> warnings;
    std::string error; // French, when the drawing refused a change
};

// Applies the rules to the drawing's model space. False with report.error when the
// drawing refused a change (the changes before it stay in memory, the file is untouched
// until saved).
bool RunTakeoff(AcDbDatabase& database, const Rules& rules, Mode mode, TakeoffReport& report);

// Whether a layer's name looks like a network's or a road's: one of its words (cut at
// every character that is not a letter) is a word of the trade (EU, AEP, CANA, REGARD,
// VOIRIE, CHAUSSEE, BORDURE...) or one of `extra` (already in the rules' spelling).
bool LooksLikeNetworkOrRoad(const std::string& layer, const std::vector<std::string>& extra);

} // namespace network::takeoff
