// What the metre module reads and writes in a drawing: the quantity records of the
// projects (platforms, road projects, networks, Korvane projects) and its own record of
// the estimates made from the drawing.
#pragma once

#include "velsiblings/operation_record.h"
#include "velsiblings/project_records.h"

#include "text/key_index.hpp"

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <string>
#include <vector>

class AcDbDatabase;

namespace metre {

// Every project of the drawing by kind (1 platform, 2 road, 3 network, 4 Korvane), then
// by name, read as the module's project discovery reads them: the record met last in a
// dictionary's sorted walk wins a repeated name within its kind.
class ProjectTables {
public:
    // Reads the four project dictionaries; a missing one leaves its kind empty.
    static ProjectTables Read(AcDbDatabase& database);

    // The quantity of a key in a project of that kind, the key compared without regard to
    // case. Of keys that differ only by case the last in the table counts, as in the
    // module's article filter, where each matching key replaces the one before. nullopt
    // when the project or the key is missing.
    std::optional<double> Quantity(int projectKind, const std::string& project, const std::string& key) const;
    // The same, for a key already folded (FoldCase).
    std::optional<double> FoldedQuantity(int projectKind, const std::string& project,
                                         const std::string& foldedKey) const;
    bool HasProject(int projectKind, const std::string& project) const;
    // The text of a quantity that did not read as a certain figure ("1,234.5"); nullopt for
    // one that read well or is missing.
    std::optional<std::string> DoubtfulText(int projectKind, const std::string& project, const std::string& key) const;
    // The kind under which the project is found: the given one first, then the others
    // (an older line summing several projects carries the kind of only one of them);
    // nullopt when no kind has it.
    std::optional<int> KindHolding(int projectKind, const std::string& project) const;

    void Add(int projectKind, const std::string& project, velproj::QuantityTable quantities);

private:
    struct Project {
        KeyIndex<double> byFoldedKey;                          // the last of keys equal but for case
        std::unordered_map<std::string, std::string> doubtful; // folded key -> text as written
    };
    const Project* Find(int projectKind, std::string_view project) const;

    // Looked up once for each project of each line of an estimate: flat tables, one for the
    // names of each kind, one for the quantities of each project.
    std::vector<std::pair<int, KeyIndex<std::uint32_t>>> kinds_; // kind -> name -> index in projects_
    std::vector<Project> projects_;
};

// Dictionary of the named-object dictionary where the estimates are recorded.
inline constexpr const char* kEstimateDictionary = "VELANTO_METRE_DEVIS";

// What the drawing keeps of one estimate.
struct EstimateRecord {
    std::string name;
    std::string workbookPath;
    std::string csvPath;
    int lineCount = 0;
    double totalExclTax = 0;
    double totalInclTax = 0;
};

// Files the estimate under its name (replacing one of the same name, compared without
// regard to case); false with a French message when the drawing refuses it.
bool RecordEstimate(AcDbDatabase& database, const EstimateRecord& record, std::string& error);

// The estimates recorded in the drawing, in the dictionary's sorted order.
std::vector<EstimateRecord> RecordedEstimates(AcDbDatabase& database);

// Records the operation's identity in the drawing, keeping the pairs of keys it does not
// know; false with a French message when the drawing refuses it.
bool RecordOperation(AcDbDatabase& database, const velop::Operation& operation, std::string& error);

} // namespace metre
