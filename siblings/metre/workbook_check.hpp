// Whether a written workbook opens: a library that writes through temporary files can
// report success for a workbook cut short (a full temporary folder), which only reading it
// back shows.
#pragma once

#include "velhost/result.h"

#include <string>
#include <string_view>

namespace metre {

// Checks `file` as a spreadsheet would open it: a zip archive whose every part reads whole
// (sizes and checksums), whose small XML parts parse and whose large ones end with the
// closing tag of their root element. A failure names `shown` (the file the user asked
// for) and says what is wrong.
VelResult CheckWorkbook(const std::string& file, const std::string& shown);

// Why an XML text is not well formed as far as its tags go (in French), nullptr when every
// element opened is closed in order and one root holds them all.
const char* XmlTagProblem(std::string_view xml);

} // namespace metre
