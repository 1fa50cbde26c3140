// The network stand-in's part of the host's plans: its elements in the colours of the
// French code for buried networks, each pipe labelled with its model and length and each
// fitting with its name, and a legend row per network with the totals of its records.
#pragma once

#include <vector>

#include "velhost/dbase.h"
#include "velhost/plan.h"

namespace network {

// Name of the part among the host's plan decorators.
inline constexpr const char* kPlanPart = "VELANTO_RESEDIM_VRD";

// How the networks of one index show: the colour of the code of NF P 98-332 (sewers
// brown, drinking water blue, gas yellow, power and lighting red, telecoms green, heating
// violet), dashes that tell apart networks of one colour, and what the network carries.
struct NetworkLook {
    const char* what;
    VelPlanColor color;
    std::vector<double> dashes; // millimetres on the sheet
};
const NetworkLook& LookOfNetwork(int index);

// The decorator: styles, labels, legend and notes of the drawing's networks.
void DecoratePlan(AcDbDatabase& database, VelPlanOverlay& overlay);

} // namespace network
