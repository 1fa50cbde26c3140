// The length unit of a drawing, from its $INSUNITS header variable: what one drawing unit
// measures in metres, for the quantities that go to the estimate in metres.
#pragma once

#include <string>

#include "velhost/dbase.h"

namespace network {

struct DrawingUnits {
    int code = 0;      // $INSUNITS as read (0 when absent)
    double metres = 1; // metres in one drawing unit
    std::string name;  // French, plural ("millimètres")
    bool assumed = false; // no unit given (or one that is not a length): metres taken
};

// A drawing without a unit, or with one that does not measure lengths, is read in metres.
DrawingUnits UnitsOf(AcDbDatabase& database);

} // namespace network
