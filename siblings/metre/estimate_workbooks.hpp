// The estimate's two workbooks: the client workbook, the documents a client or a bidder
// receives (DQE, recapitulation, BPU, blank DQE), and the control workbook, the internal
// material of the one who checks the estimate (lines to check, origins of the
// quantities, amounts by chapter and their chart).
#pragma once

#include "estimate.hpp"
#include "velhost/result.h"

#include <optional>
#include <string>
#include <unordered_map>

namespace metre {

// Sheet names of the client workbook, in print order.
inline constexpr const char* kQuantitiesSheet = "DQE";
inline constexpr const char* kRecapSheet = "Récapitulatif";
inline constexpr const char* kPricesSheet = "BPU";
inline constexpr const char* kBlankSheet = "DQE à compléter";

// Where the client workbook's DQE put each line (0-based row), for the control workbook's
// links; in the order the DQE wrote them, which is the order of the estimate's lines.
struct LineRow {
    const EstimateLine* line;
    unsigned row;
};
using LineRows = std::vector<LineRow>;

// Why the estimate does not fit in the workbooks (a sheet has 1,048,576 rows), as a French
// sentence; nullopt when it fits. Counted before writing, with room to spare.
std::optional<std::string> WorkbookLimit(const Estimate& estimate);

// Writes the client workbook at exactly `file`.
VelResult WriteClientWorkbook(const std::string& file, const Estimate& estimate, const std::string& currency,
                              LineRows& rows);

// Writes the control workbook at exactly `file`; its links lead to the lines of the
// client workbook `clientName`, a file name in the same folder.
VelResult WriteControlWorkbook(const std::string& file, const Estimate& estimate, const std::string& currency,
                               const LineRows& rows, const std::string& clientName);

} // namespace metre
