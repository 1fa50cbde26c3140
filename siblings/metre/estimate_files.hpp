// Writing an estimate's files: the client workbook, the control workbook and the CSV, all
// replaced together with the estimate's record in the drawing, or none of them.
#pragma once

#include "estimate.hpp"
#include "velhost/result.h"

#include <functional>
#include <string>

namespace metre {

struct EstimatePaths {
    std::string client;
    std::string control;
    std::string csv;
};

// Writes the three files, then calls `record` (which files the estimate in the drawing);
// when anything fails, every file is as it was and the answer says which file and why.
// An estimate too large for a workbook is written as the CSV alone (`workbooks` false,
// the previous workbooks of that name removed), and the answer's message says so. Files
// that are symbolic links are refused; the lock of the client workbook is held meanwhile.
VelResult WriteEstimateFiles(const EstimatePaths& paths, const Estimate& estimate, const std::string& currency,
                             const std::function<VelResult()>& record, bool& workbooks);

} // namespace metre
