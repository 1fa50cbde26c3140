// Writing an estimate's files: the client workbook, the control workbook and the CSV,
// each replacing its previous version only once written whole.
#pragma once

#include "estimate.hpp"
#include "velhost/read_result.h"

#include <string>

namespace metre {

struct EstimatePaths {
    std::string client;
    std::string control;
    std::string csv;
};

// Writes the three files; on a failure, says which file failed and why.
VelReadResult WriteEstimateFiles(const EstimatePaths& paths, const Estimate& estimate, const std::string& currency);

} // namespace metre
