// The take-off command of the network stand-in: finds the rules file of the current
// drawing, asks whether to preview, apply or replace, prints what each rule took, then
// records the networks' quantities and, when asked, brings the price schedule up to date
// with the networks and the road and platform materials of the drawing.
#pragma once

#include <string>
#include <vector>

#include "takeoff.hpp"

namespace network {

inline constexpr const char* kTakeoffGlobalName = "VelaRsxMetreCalques";
inline constexpr const char* kTakeoffLocalName = "RsxMetreCalques";
// Name of the rules file of a whole folder, and of the profile's default rules.
inline constexpr const char* kFolderRulesName = "metre.regles";

// Where the rules of a drawing are looked for, in order: "<drawing>.regles" beside it,
// "metre.regles" in its folder, "metre.regles" in the profile folder.
std::vector<std::string> RulesCandidates(const std::string& drawingPath, const std::string& profileDir);

// The report as the command prints it, one French line each.
std::vector<std::string> ReportLines(const takeoff::Rules& rules, const takeoff::TakeoffReport& report,
                                     takeoff::Mode mode);

// Body of the command on the current drawing.
void TakeoffCommand();

} // namespace network
