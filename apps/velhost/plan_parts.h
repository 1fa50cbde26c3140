// velhost's plans: the PLOT command, and what the program itself adds to every plan from
// what the family's modules leave in a drawing (the operation's identity in the title
// block, the outlines of road, platform and Korvane projects shaded).
#pragma once

#include <string>

// Adds the program's parts to the host's plans (once; later calls do nothing).
void velAddProgramPlanParts();

// PLOT: asks the sheet (A3 or A4), the scale and the PNG's resolution, writes the plan's
// three files beside the current drawing and says where; false with the French reason.
bool velPlotCommand(const std::string& rest, std::string& error);
