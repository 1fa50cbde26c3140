// $INSUNITS codes and their lengths.
#include "drawing_units.hpp"

#include "text/text.hpp"
#include "velhost/drawing_tables.h"

namespace network {

namespace {

struct Unit {
    int code;
    double metres;
    const char* name;
};

// Codes 18 to 20 have no entry, so they, 0 and any other code fall through to the assumed default.
// Code 21 gives 1200/3937 ≈ 0.3048006 m, slightly more than the 0.3048 m of code 2.
constexpr Unit kUnits[] = {
    {1, 0.0254, "pouces"},
    {2, 0.3048, "pieds"},
    {3, 1609.344, "miles"},
    {4, 0.001, "millimètres"},
    {5, 0.01, "centimètres"},
    {6, 1.0, "mètres"},
    {7, 1000.0, "kilomètres"},
    {8, 0.0254e-6, "micropouces"},
    {9, 0.0254e-3, "millièmes de pouce"},
    {10, 0.9144, "yards"},
    {11, 1e-10, "angströms"},
    {12, 1e-9, "nanomètres"},
    {13, 1e-6, "micromètres"},
    {14, 0.1, "décimètres"},
    {15, 10.0, "décamètres"},
    {16, 100.0, "hectomètres"},
    {17, 1e9, "gigamètres"},
    {21, 1200.0 / 3937.0, "pieds américains"},
    {22, 1200.0 / 3937.0 / 12.0, "pouces américains"},
    {23, 3600.0 / 3937.0, "yards américains"},
    {24, 6336000.0 / 3937.0, "miles américains"},
};

} // namespace

DrawingUnits UnitsOf(AcDbDatabase& database)
{
    DrawingUnits units;
    units.name = "mètres";
    const auto value = velHeaderValue(database, "$INSUNITS");
    const auto code = value ? ParseInt(TrimBlanks(*value)) : std::nullopt;
    // Negative values, values of 1000 or more, unparsable text and a missing header all become
    // code 0, which no entry matches.
    units.code = code && *code >= 0 && *code < 1000 ? static_cast<int>(*code) : 0;
    for (const Unit& unit : kUnits)
        if (unit.code == units.code) {
            units.metres = unit.metres;
            units.name = unit.name;
            return units;
        }
    // metres keeps its default of 1 and name keeps the "mètres" set above, because only a match
    // overwrites them.
    units.assumed = true;
    return units;
}

} // namespace network
