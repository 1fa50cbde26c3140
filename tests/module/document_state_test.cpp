// Per-document records: settings saved and restored around commands, one record per
// document, records purged once their document is gone.
#include "module/document_state.hpp"

#include <gtest/gtest.h>

#include "support/result.hpp"
#include "support/session.hpp"
#include "velhost/editor.h"

using namespace zodevi;

namespace {

// Reads an integer system variable through acedGetVar and answers -1 when the call does not return
// RTNORM, so a missing variable fails the comparison instead of reading an unfilled resbuf.
int Var(const char* name)
{
    resbuf rb;
    if (acedGetVar(name, &rb) != RTNORM)
        return -1;
    return rb.resval.rint;
}

// The value is set through its text form. ASSERT_TRUE inside a void helper ends only this helper,
// not the test that calls it.
void SetVar(const char* name, int value)
{
    ASSERT_TRUE(Succeeded(velSetSysVarText(name, std::to_string(value))));
}

class DocumentState : public ::testing::Test {
protected:
    // These start values differ from what PrepareForCommand(false) sets. Each test can then see
    // both the change and its undoing: CMDECHO and UCSFOLLOW go from 1 to 0, and AFLAGS returns to
    // 3 only if it is restored.
    void SetUp() override
    {
        SetVar("CMDECHO", 1);
        SetVar("UCSFOLLOW", 1);
        SetVar("AFLAGS", 3);
    }
    void TearDown() override
    {
        // Closing every document leaves the next test with no drawing open, which
        // NothingHappensWithoutADrawing relies on.
        acDocManagerPtr()->closeAll();
        SetVar("CMDECHO", 1);
        SetVar("UCSFOLLOW", 0);
        SetVar("AFLAGS", 0);
    }
    ScriptedSession session;
};

TEST_F(DocumentState, CommandRestoresWhatItDisturbed)
{
    AcApDocument* doc = acDocManagerPtr()->createDocument(nullptr, "");
    AcDbDatabase* db = doc->database();
    AcDbObjectId layer;
    ASSERT_EQ(db->addLayer("Réseaux", layer), Acad::eOk);
    db->setLimcheck(true);
    db->setOsmode(32767); // the top of its range survives the record
    CArxGlobals record;
    // With false the record saves the settings, then turns off CMDECHO, UCSFOLLOW and LIMCHECK, as
    // the three checks below show.
    record.PrepareForCommand(false);
    EXPECT_TRUE(record.saved);
    EXPECT_EQ(Var("CMDECHO"), 0);
    EXPECT_EQ(Var("UCSFOLLOW"), 0);
    EXPECT_FALSE(db->limcheck());

    // What a command may change.
    db->setAunits(3);
    db->setAngbase(1.25);
    db->setAngdir(true);
    db->setOsmode(0);
    db->setClayer(layer);
    db->setOrthomode(true);
    AcCmColor red;
    red.setColorIndex(1);
    db->setCecolor(red);
    SetVar("AFLAGS", 0);
    // A second preparation keeps the first saved values.
    record.PrepareForCommand(false);
    // With true the current layer is also put back, so clayer returns to "0" below.
    record.RestoreSettings(true);

    EXPECT_FALSE(record.saved);
    // Each value is compared with what it held at the first preparation: for example, AUNITS goes
    // from 3 back to 0 and OSMODE from 0 back to 32767.
    EXPECT_EQ(db->aunits(), 0);
    EXPECT_EQ(db->angbase(), 0.0);
    EXPECT_FALSE(db->angdir());
    EXPECT_EQ(db->osmode(), 32767);
    EXPECT_TRUE(db->limcheck());
    EXPECT_FALSE(db->orthomode());
    EXPECT_TRUE(db->cecolor().isByLayer());
    EXPECT_EQ(db->layerName(db->clayer()), "0");
    EXPECT_EQ(Var("AFLAGS"), 3);
    EXPECT_EQ(Var("UCSFOLLOW"), 1);
    // CMDECHO is never put back.
    EXPECT_EQ(Var("CMDECHO"), 0);
}

TEST_F(DocumentState, LayerKeptWhenNotAskedFor)
{
    AcApDocument* doc = acDocManagerPtr()->createDocument(nullptr, "");
    AcDbObjectId layer;
    doc->database()->addLayer("Voirie", layer);
    CArxGlobals record;
    // With true, CMDECHO is left at the 1 set in SetUp.
    record.PrepareForCommand(true);
    EXPECT_EQ(Var("CMDECHO"), 1);
    doc->database()->setClayer(layer);
    // With false, the layer made current during the command is kept.
    record.RestoreSettings(false);
    EXPECT_EQ(doc->database()->clayer(), layer);
}

TEST_F(DocumentState, NothingHappensWithoutADrawing)
{
    // Created while no document is open, the record saves nothing, and the later preparation and
    // restore change nothing.
    CArxGlobals record(true, true, false);
    EXPECT_FALSE(record.saved);
    record.PrepareForCommand(false);
    EXPECT_FALSE(record.saved);
    EXPECT_EQ(Var("CMDECHO"), 1);
    record.RestoreSettings(true);
}

TEST_F(DocumentState, RecordSavedAtCreationRestoresWhenDestroyed)
{
    AcApDocument* doc = acDocManagerPtr()->createDocument(nullptr, "");
    {
        // Created with these arguments while a document is open, the record saves at once. Leaving
        // the block destroys it, and that puts AUNITS back from 2 to 0.
        CArxGlobals record(true, true, false);
        EXPECT_TRUE(record.saved);
        EXPECT_EQ(Var("CMDECHO"), 0);
        doc->database()->setAunits(2);
    }
    EXPECT_EQ(doc->database()->aunits(), 0);
}

TEST_F(DocumentState, SettingsNeverGoToAnotherDrawing)
{
    AcApDocument* a = acDocManagerPtr()->createDocument(nullptr, "");
    a->database()->setAunits(1);
    CArxGlobals record;
    record.PrepareForCommand(false);
    AcApDocument* b = acDocManagerPtr()->createDocument(nullptr, "");
    b->database()->setAunits(4);
    // The record belongs to a, which is no longer current. Restoring while b is current leaves b's
    // AUNITS at 4 and still clears saved.
    record.RestoreSettings(true);
    EXPECT_EQ(b->database()->aunits(), 4);
    EXPECT_FALSE(record.saved);
}

TEST_F(DocumentState, OneRecordPerDocumentAndPurgeAfterClose)
{
    AcApDocument* a = acDocManagerPtr()->createDocument(nullptr, "");
    // The manager makes a record for the document that is already current when the manager is
    // created.
    CVelDataMDIManager<CArxGlobals> manager;
    CArxGlobals* recordA = manager.current;
    ASSERT_NE(recordA, nullptr);
    EXPECT_EQ(manager.DataFor(a), recordA);
    // A null document stands for the current one.
    EXPECT_EQ(manager.DataFor(nullptr), recordA);

    AcApDocument* b = acDocManagerPtr()->createDocument(nullptr, "");
    CArxGlobals* recordB = manager.current;
    EXPECT_NE(recordB, recordA);
    EXPECT_EQ(manager.DataFor(b), recordB);
    // Activating a again makes its existing record current, without creating a new one.
    acDocManagerPtr()->activateDocument(a);
    EXPECT_EQ(manager.current, recordA);
    EXPECT_EQ(manager.RecordCount(), 2u);

    // A closing announced while the document stays open keeps the record pending.
    manager.documentToBeDestroyed(b);
    EXPECT_EQ(manager.PendingCount(), 1u);
    // Purging keeps b pending while b is still open, yet b's record no longer counts among the
    // records, so the count goes from 2 to 1.
    manager.PurgeClosed();
    EXPECT_EQ(manager.PendingCount(), 1u);
    EXPECT_EQ(manager.RecordCount(), 1u);

    // Really closed, it waits for the next purge: a new or another current document.
    acDocManagerPtr()->closeDocument(b);
    EXPECT_EQ(manager.PendingCount(), 1u);
    // Creating c runs the purge that drops b's record, so the pending count returns to 0.
    AcApDocument* c = acDocManagerPtr()->createDocument(nullptr, "");
    EXPECT_EQ(manager.PendingCount(), 0u);
    CArxGlobals* recordC = manager.current;
    EXPECT_EQ(manager.DataFor(c), recordC);

    // A record still saved when its document closes is dropped, not written into the
    // drawing that is current then.
    acDocManagerPtr()->activateDocument(a);
    recordA->PrepareForCommand(false);
    a->database()->setAunits(2);
    c->database()->setAunits(1);
    // a closes while its record still holds saved values. c becomes current and keeps its AUNITS
    // of 1 rather than receiving a's saved value.
    acDocManagerPtr()->closeDocument(a);
    EXPECT_EQ(manager.current, recordC);
    EXPECT_EQ(manager.PendingCount(), 0u);
    EXPECT_EQ(manager.RecordCount(), 1u);
    EXPECT_EQ(c->database()->aunits(), 1);
}

} // namespace
