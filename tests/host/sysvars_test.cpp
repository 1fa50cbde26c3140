// System variables kept by the host and those of the current drawing's header.
#include <gtest/gtest.h>

#include <type_traits>

#include "support/result.hpp"
#include "support/session.hpp"
#include "velhost/dbase.h"
#include "velhost/documents.h"
#include "velhost/editor.h"
#include "velhost/header_vars.h"

namespace {

// Reads a variable through acedGetVar and returns its short value. A failed read or a wrong type
// is recorded as a test failure, not thrown, so the caller carries on.
int GetShort(const char* name)
{
    resbuf rb;
    EXPECT_EQ(acedGetVar(name, &rb), RTNORM);
    EXPECT_EQ(rb.restype, RTSHORT);
    return rb.resval.rint;
}

// Builds the refusal text for an out-of-range value; for a range of 0 to 2 it reads "La variable X
// attend une valeur de 0 à 2.".
std::string FormatRange(const std::string& name, const VelHeaderVar& var)
{
    return "La variable " + name + " attend une valeur de " + std::to_string(var.min) + " à " +
           std::to_string(var.max) + ".";
}

// Sends the value as an RTSHORT resbuf and returns acedSetVar's status code.
int SetShort(const char* name, int value)
{
    resbuf rb;
    rb.restype = RTSHORT;
    rb.resval.rint = static_cast<short>(value);
    return acedSetVar(name, &rb);
}

// Names are matched without regard to case ("cmdecho" works). Values outside a range (CMDECHO 2,
// UCSFOLLOW -1, AFLAGS 128) and unknown names give RTERROR. Only accepted values are read back.
TEST(SysVars, HostVariablesRoundTripWithinRange)
{
    struct Case {
        const char* name;
        int value;
        int status;
    };
    const Case cases[] = {
        {"CMDECHO", 0, RTNORM},     {"cmdecho", 1, RTNORM}, {"CMDECHO", 2, RTERROR},  {"UCSFOLLOW", 1, RTNORM},
        {"UCSFOLLOW", -1, RTERROR}, {"AFLAGS", 10, RTNORM}, {"AFLAGS", 128, RTERROR}, {"NOSUCHVAR", 0, RTERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SetShort(c.name, c.value), c.status);
        if (c.status == RTNORM) {
            EXPECT_EQ(GetShort(c.name), c.value);
        }
    }
    // Resets the three variables, since nothing in this test puts back the values it set.
    SetShort("CMDECHO", 1);
    SetShort("UCSFOLLOW", 0);
    SetShort("AFLAGS", 0);
}

// CPROFILE is a read-only text variable. Sending its own text value back is refused, and so is
// sending text to the integer CMDECHO. The text form of the setter names each cause: read-only,
// not an integer, unknown.
TEST(SysVars, WrongTypesAndReadOnlyAreRefused)
{
    resbuf text;
    ASSERT_EQ(acedGetVar("CPROFILE", &text), RTNORM);
    EXPECT_EQ(text.restype, RTSTR);
    EXPECT_EQ(acedSetVar("CPROFILE", &text), RTERROR);
    EXPECT_EQ(acedSetVar("CMDECHO", &text), RTERROR);
    // Frees the string that acedGetVar put into the resbuf.
    velRbClear(&text);
    EXPECT_EQ(velSetSysVarText("CPROFILE", "x").description(), "La variable CPROFILE est en lecture seule.");
    EXPECT_EQ(velSetSysVarText("CMDECHO", "oui").description(),
              "La variable CMDECHO attend un nombre entier, pas \"oui\".");
    EXPECT_EQ(velSetSysVarText("NOPE", "1").description(), "Variable inconnue \"NOPE\".");
}

// With no current document, drawing variables give RTERROR. Once two documents exist, settings
// reach the last one created, which is the current one, while the other keeps its defaults. After
// activation, reads show the first document's values.
TEST(SysVars, DrawingVariablesFollowTheCurrentDocument)
{
    ScriptedSession session;
    resbuf rb;
    ASSERT_EQ(acDocManagerPtr()->curDocument(), nullptr);
    EXPECT_EQ(acedGetVar("AUNITS", &rb), RTERROR);

    AcApDocument* a = acDocManagerPtr()->createDocument(nullptr, "");
    AcApDocument* b = acDocManagerPtr()->createDocument(nullptr, "");
    EXPECT_TRUE(Succeeded(velSetSysVarText("AUNITS", "3")));
    EXPECT_TRUE(Succeeded(velSetSysVarText("ANGBASE", "1.5")));
    EXPECT_TRUE(Succeeded(velSetSysVarText("CECOLOR", "5")));
    // CLAYER is refused when no layer of that name exists in the drawing.
    EXPECT_EQ(velSetSysVarText("CLAYER", "Absent").description(), "Le calque \"Absent\" n'existe pas.");
    EXPECT_EQ(b->database()->aunits(), 3);
    EXPECT_EQ(b->database()->angbase(), 1.5);
    EXPECT_EQ(b->database()->cecolor().colorIndex(), 5);
    EXPECT_EQ(a->database()->aunits(), 0);
    acDocManagerPtr()->activateDocument(a);
    EXPECT_EQ(velSysVarText("AUNITS"), "0");
    EXPECT_EQ(velSysVarText("CECOLOR"), "DUCALQUE");
    EXPECT_EQ(velSysVarText("CLAYER"), "0");
    EXPECT_EQ(velSysVarText("DWGNAME"), a->docTitle());
    acDocManagerPtr()->closeAll();
}

// Each variable of the header table set away from its default through its system
// variable, then saved and read back: the system variables, the database, the writer
// and the reader must agree on every row.
TEST(SysVars, EveryHeaderVariableRoundTripsThroughTheDrawingFile)
{
    ScriptedSession session;
    AcApDocument* doc = acDocManagerPtr()->createDocument(nullptr, "");
    AcDbObjectId layer;
    ASSERT_EQ(doc->database()->addLayer("Voirie", layer), Acad::eOk);
    const VelHeaderSettings defaults;
    // The walker calls the lambda once for each header row, passing the default value of its
    // field. The new value depends on the field's type. Strings get "voirie", which names the
    // layer added above. Doubles get 1.5, and color code 62 gets 5. Other integers go to max, or
    // to min when the default already is max, so a 0..1 default of 0 becomes 1.
    velWalkHeaderVars(
        [&](const VelHeaderVar& var, const auto& initial) {
            using Field = std::remove_cvref_t<decltype(initial)>;
            // The row's system variable name is used for both the trace and the setter.
            const std::string name(var.sysvar());
            SCOPED_TRACE(name);
            std::string value;
            if constexpr (std::is_same_v<Field, std::string>)
                value = "voirie";
            else if constexpr (std::is_same_v<Field, double>)
                value = "1.5";
            else if (var.code == 62)
                value = "5";
            else
                value = std::to_string(static_cast<int>(initial) == var.max ? var.min : var.max);
            // Every row must accept its chosen value through the text setter.
            EXPECT_TRUE(Succeeded(velSetSysVarText(name, value)));
            // Integer rows other than the color must refuse max + 1 with the range message. The
            // check is a plain if because it is valid for every type.
            if (std::is_integral_v<Field> && var.code != 62) {
                EXPECT_EQ(velSetSysVarText(name, std::to_string(var.max + 1)).description(), FormatRange(name, var));
            }
        },
        defaults);
    std::string text;
    // The drawing is written to text and read into a fresh database; an empty description means
    // the read succeeded.
    ASSERT_TRUE(Succeeded(velWriteDrawing(*doc->database(), text)));
    std::unique_ptr<AcDbDatabase> back;
    ASSERT_EQ(velReadDrawing(text, "retour.dxf", back).description(), "");
    // Second walk over three settings: each value read back must equal what was set and differ
    // from the default.
    velWalkHeaderVars(
        [&](const VelHeaderVar& var, const auto& read, const auto& set, const auto& initial) {
            SCOPED_TRACE(var.name);
            EXPECT_EQ(read, set);
            EXPECT_NE(read, initial);
        },
        back->headerSettings(), doc->database()->headerSettings(), defaults);
    // The current layer was set as "voirie" and reads back as the layer named "Voirie".
    EXPECT_EQ(back->layerName(back->clayer()), "Voirie");
    acDocManagerPtr()->closeAll();
}

} // namespace
