// Tests of the drawing database as modules use it: settings, layers, opening and
// closing objects, dictionaries and their sorted walk, XData of project records.
#include "velhost/dbase.h"

#include <gtest/gtest.h>

#include "support/result.hpp"

#include <map>
#include <random>

#include "host/dxf/objects.hpp"
#include "text/text.hpp"
#include "velhost/opened.h"

namespace {

std::unique_ptr<AcDbDatabase> OpenFixture(const char* name)
{
    std::unique_ptr<AcDbDatabase> db;
    // An empty description from velOpenDrawing means the fixture was read.
    EXPECT_EQ(velOpenDrawing(std::string(VEL_TEST_DATA) + "/dxf/" + name, db).description(), "");
    return db;
}

// A new drawing: version, layer 0, the named-object dictionary, and nothing of another.
TEST(AcDbDatabase, NewDrawingsShareNothing)
{
    // blank holds the text of a drawing written before any change. The fresh database below must
    // write the same text, so nothing done to first may reach second.
    std::string blank;
    {
        AcDbDatabase first;
        ASSERT_TRUE(Succeeded(velWriteDrawing(first, blank)));
        AcDbObjectId layer;
        ASSERT_EQ(first.addLayer("PREMIER", layer), Acad::eOk);
        ASSERT_EQ(first.setOsmode(33), Acad::eOk);
        AcDbDictionary* nod = nullptr;
        ASSERT_EQ(first.getNamedObjectsDictionary(nod, AcDb::kForWrite), Acad::eOk);
        // After setAt, the record is closed, not deleted.
        auto* record = new AcDbXrecord;
        AcDbObjectId id;
        ASSERT_EQ(nod->setAt("PREMIER", record, id), Acad::eOk);
        record->close();
        nod->close();
    }
    AcDbDatabase second;
    EXPECT_EQ(second.dxfVersion(), "AC1032");
    EXPECT_EQ(second.layerNames(), std::vector<std::string>{"0"});
    EXPECT_EQ(second.layerName(second.clayer()), "0");
    EXPECT_FALSE(second.namedObjectsDictionaryId().isNull());
    EXPECT_TRUE(second.isRegApp("acad"));
    // A fresh drawing is unmodified. The setter test below shows that a successful setter sets
    // this flag.
    EXPECT_FALSE(second.isModified());
    std::string text;
    ASSERT_TRUE(Succeeded(velWriteDrawing(second, text)));
    EXPECT_EQ(text, blank);
}

TEST(AcDbDatabase, SettersCheckTheirValues)
{
    AcDbDatabase db;
    // An angular-unit value of 5 is refused. An osmode of -1 or 32768 is refused, while 33 was
    // taken in the test above.
    EXPECT_EQ(db.setAunits(5), Acad::eInvalidInput);
    EXPECT_EQ(db.setOsmode(-1), Acad::eInvalidInput);
    EXPECT_EQ(db.setOsmode(32768), Acad::eInvalidInput);
    AcCmColor color;
    // Colour index 300 is refused and 1 is taken, before the colour is stored as the current
    // colour.
    EXPECT_EQ(color.setColorIndex(300), Acad::eInvalidInput);
    EXPECT_EQ(color.setColorIndex(1), Acad::eOk);
    EXPECT_EQ(db.setCecolor(color), Acad::eOk);
    EXPECT_EQ(db.cecolor().colorIndex(), 1);
    EXPECT_EQ(db.setAngbase(0.5), Acad::eOk);
    EXPECT_EQ(db.angbase(), 0.5);
    EXPECT_TRUE(db.isModified());
}

TEST(AcDbDatabase, CurrentLayerIsALayerOfTheDrawing)
{
    AcDbDatabase db;
    AcDbDatabase other;
    AcDbObjectId id;
    ASSERT_EQ(db.addLayer("VRD_EP", id), Acad::eOk);
    // Layer names compare without regard to case, so "vrd_ep" clashes with "VRD_EP". A name
    // containing '/' is refused as input.
    EXPECT_EQ(db.addLayer("vrd_ep", id), Acad::eDuplicateKey);
    EXPECT_EQ(db.addLayer("a/b", id), Acad::eInvalidInput);
    ASSERT_EQ(db.getLayerId("VRD_EP", id), Acad::eOk);
    EXPECT_EQ(db.setClayer(id), Acad::eOk);
    EXPECT_EQ(db.layerName(db.clayer()), "VRD_EP");
    // Three wrong ids get three statuses: a null id, a layer id from another database, and the id
    // of an object that is not a layer.
    EXPECT_EQ(db.setClayer(AcDbObjectId()), Acad::eNullObjectId);
    EXPECT_EQ(db.setClayer(other.clayer()), Acad::eInvalidInput);
    EXPECT_EQ(db.setClayer(db.namedObjectsDictionaryId()), Acad::eNotThatKindOfClass);
    AcDbLayerTableRecord* layer = nullptr;
    ASSERT_EQ(acdbOpenObject(layer, id, AcDb::kForRead), Acad::eOk);
    EXPECT_EQ(layer->name(), "VRD_EP");
    // A layer added through addLayer starts with colour index 7.
    EXPECT_EQ(layer->color().colorIndex(), 7);
    layer->close();
}

TEST(AcDbObject, OpenModesFollowTheHostRules)
{
    AcDbDatabase db;
    const AcDbObjectId id = db.namedObjectsDictionaryId();
    AcDbObject* a = nullptr;
    AcDbObject* b = nullptr;
    // Two read opens of one object may coexist. A write open is refused while any read open
    // remains.
    ASSERT_EQ(db.openObject(a, id, AcDb::kForRead), Acad::eOk);
    ASSERT_EQ(db.openObject(b, id, AcDb::kForRead), Acad::eOk);
    EXPECT_EQ(db.openObject(b, id, AcDb::kForWrite), Acad::eWasOpenedForRead);
    EXPECT_FALSE(a->isWriteEnabled());
    // A dictionary opened for read refuses changes with eNotOpenForWrite.
    EXPECT_EQ(static_cast<AcDbDictionary*>(a)->remove("ACAD_GROUP"), Acad::eNotOpenForWrite);
    // One close for each of the two read opens. Only after both may the object be opened for
    // write.
    a->close();
    a->close();
    ASSERT_EQ(db.openObject(a, id, AcDb::kForWrite), Acad::eOk);
    // While the object is open for write, even a read open is refused.
    EXPECT_EQ(db.openObject(b, id, AcDb::kForRead), Acad::eWasOpenedForWrite);
    a->close();
    // After its last close the object is neither read- nor write-enabled.
    EXPECT_FALSE(a->isReadEnabled());
    AcDbXrecord* wrongKind = nullptr;
    // The typed acdbOpenObject checks the object's class, so opening the dictionary as an xrecord
    // fails.
    EXPECT_EQ(acdbOpenObject(wrongKind, id, AcDb::kForRead), Acad::eNotThatKindOfClass);
    // A handle this new drawing does not hold gives eUnknownHandle, while a null id gives
    // eNullObjectId.
    EXPECT_EQ(db.openObject(a, AcDbObjectId(&db, 0x7FFFFFFF), AcDb::kForRead), Acad::eUnknownHandle);
    EXPECT_EQ(db.openObject(a, AcDbObjectId(), AcDb::kForRead), Acad::eNullObjectId);
}

// Whatever way a handle goes (end of scope, reset, move), the object ends closed once: it
// can then be opened for write, which any open left behind would refuse.
TEST(VelOpened, ClosesWhatItHoldsOnce)
{
    AcDbDatabase db;
    const AcDbObjectId id = db.namedObjectsDictionaryId();
    // Serves as a probe: a write open succeeds only when no other open is outstanding. The probe
    // closes its own open, so it leaves nothing behind.
    const auto closed = [&] {
        AcDbObject* object = nullptr;
        if (db.openObject(object, id, AcDb::kForWrite) != Acad::eOk)
            return false;
        object->close();
        return true;
    };
    {
        const VelOpened<AcDbDictionary> nod(id, AcDb::kForRead);
        ASSERT_EQ(nod.status(), Acad::eOk);
        EXPECT_TRUE(nod->has("ACAD_GROUP"));
        // While the handle holds the dictionary for read, the probe's write open is refused.
        EXPECT_FALSE(closed());
    }
    EXPECT_TRUE(closed());
    {
        VelOpened<> first(id, AcDb::kForRead);
        VelOpened<> second(std::move(first));
        // A moved-from handle tests false, so it holds nothing to close. Only the final owner
        // closes.
        EXPECT_FALSE(first);
        VelOpened<> third;
        third = std::move(second);
        // After the move-assignment the object is still open, and reset() is what closes it.
        EXPECT_FALSE(closed());
        third.reset();
        EXPECT_TRUE(closed());
    }
    // Leaving the scope after reset() finds nothing left to close, and the object stays closed.
    EXPECT_TRUE(closed());
    // Opening with the wrong type reports eNotThatKindOfClass and leaves the handle empty. The
    // probe then shows the failed open left nothing open.
    const VelOpened<AcDbXrecord> wrongKind(id, AcDb::kForRead);
    EXPECT_EQ(wrongKind.status(), Acad::eNotThatKindOfClass);
    EXPECT_FALSE(wrongKind);
    EXPECT_TRUE(closed());
    EXPECT_EQ(VelOpened<>(AcDbObjectId(), AcDb::kForRead).status(), Acad::eNullObjectId);
}

TEST(AcDbDictionary, KeysIgnoreCaseAndTheSortedWalkOrdersThem)
{
    AcDbDatabase db;
    AcDbDictionary* nod = nullptr;
    ASSERT_EQ(db.getNamedObjectsDictionary(nod, AcDb::kForWrite), Acad::eOk);
    AcDbObjectId id;
    for (const char* key : {"zèbre", "Alpha", "beta"})
        ASSERT_EQ(nod->setAt(key, new AcDbXrecord, id), Acad::eOk);
    auto* duplicate = new AcDbXrecord;
    // "ALPHA" clashes with "Alpha" without regard to case. The refused record stays with the
    // caller, which deletes it.
    EXPECT_EQ(nod->setAt("ALPHA", duplicate, id), Acad::eDuplicateKey);
    delete duplicate;
    auto* unnamed = new AcDbXrecord;
    // An empty key is refused, and the record is not attached to the database, so deleting it
    // stays the caller's job.
    EXPECT_EQ(nod->setAt("", unnamed, id), Acad::eInvalidKey);
    EXPECT_EQ(unnamed->database(), nullptr);
    delete unnamed;
    std::vector<std::string> sorted;
    std::unique_ptr<AcDbDictionaryIterator> it(nod->newIterator());
    for (; !it->done(); it->next())
        sorted.push_back(it->name());
    // The plain walk yields the two entries a new drawing already holds plus the three added keys,
    // in this order. The collated walk below yields another order.
    EXPECT_EQ(sorted, (std::vector<std::string>{"ACAD_GROUP", "ACAD_LAYOUT", "Alpha", "beta", "zèbre"}));
    std::vector<std::string> collated;
    it.reset(nod->newIterator(AcRx::kDictCollated));
    for (; !it->done(); it->next())
        collated.push_back(it->name());
    EXPECT_EQ(collated, (std::vector<std::string>{"ACAD_GROUP", "ACAD_LAYOUT", "zèbre", "Alpha", "beta"}));
    // Lookup ignores case, but nameAt returns the key as it was stored, "beta".
    ASSERT_EQ(nod->getAt("BETA", id), Acad::eOk);
    std::string key;
    EXPECT_TRUE(nod->nameAt(id, key));
    EXPECT_EQ(key, "beta");
    EXPECT_EQ(nod->remove("Beta"), Acad::eOk);
    EXPECT_EQ(nod->getAt("beta", id), Acad::eKeyNotFound);
    // Five entries minus the one removed leave 4.
    EXPECT_EQ(nod->numEntries(), 4u);
    nod->close();
}

// Walks the project records the way the quantity take-off does.
std::map<std::string, std::map<std::string, double>> Projects(AcDbDatabase& db, const char* first, const char* second)
{
    // Returns an empty map when the named-object dictionary, the first dictionary or the second
    // cannot be opened. In every other case it returns one table per project found.
    std::map<std::string, std::map<std::string, double>> found;
    AcDbDictionary* nod = nullptr;
    if (db.getNamedObjectsDictionary(nod, AcDb::kForRead) != Acad::eOk)
        return found;
    AcDbObject* a = nullptr;
    if (nod->getAt(first, a, AcDb::kForRead) == Acad::eOk) {
        AcDbObject* b = nullptr;
        if (static_cast<AcDbDictionary*>(a)->getAt(second, b, AcDb::kForRead) == Acad::eOk) {
            std::unique_ptr<AcDbDictionaryIterator> it(static_cast<AcDbDictionary*>(b)->newIterator());
            for (; !it->done(); it->next()) {
                AcDbObject* record = nullptr;
                if (it->getObject(record, AcDb::kForRead) != Acad::eOk)
                    continue;
                // The record is closed as soon as its XData is taken; xd owns the list it got.
                VelRbPtr xd(record->xData("DAZUVUVUD"));
                record->close();
                // Skips the application-name item. A record counts only if its next item reads
                // "PRJ_NOM" and is followed by the project name.
                const resbuf* rb = xd ? xd->rbnext : nullptr;
                if (!rb || velRbText(rb) != "PRJ_NOM" || !rb->rbnext)
                    continue;
                auto& table = found[velRbText(rb->rbnext)];
                // Reads key and value pairs: the key must be a group 1000 string, and the loop
                // stops at the first key that is not, or at a key with no value. For example,
                // [1000 EU_LIN][1040 12.5] sets table["EU_LIN"] to 12.5.
                for (rb = rb->rbnext->rbnext; rb && rb->restype == 1000 && rb->rbnext; rb = rb->rbnext->rbnext) {
                    const resbuf* q = rb->rbnext;
                    // Reals (1040, 1041), shorts (1070) and longs (1071) are read as numbers. Any
                    // other value is text parsed by std::stod, which throws when the text is not a
                    // number.
                    table[velRbText(rb)] = q->restype == 1040 || q->restype == 1041 ? q->resval.rreal
                                           : q->restype == 1070                     ? q->resval.rint
                                           : q->restype == 1071                     ? q->resval.rlong
                                                                                    : std::stod(velRbText(q));
                }
            }
            // Closes in reverse order of opening: the inner dictionary, then the outer one, then
            // the named-object dictionary.
            b->close();
        }
        a->close();
    }
    nod->close();
    return found;
}

TEST(AcDbDictionary, ProjectRecordsReadFromEveryVersion)
{
    // The five fixtures must all yield the same projects and values from the same dictionaries.
    for (const char* file : {"r2000.dxf", "r2004_1252.dxf", "r2018.dxf", "crlf.dxf", "r2018_bin.dxf"}) {
        SCOPED_TRACE(file);
        auto db = OpenFixture(file);
        const auto networks = Projects(*db, "VELANTO_RSX_VRD", "PROJECTS");
        ASSERT_EQ(networks.size(), 2u);
        EXPECT_EQ(networks.at("Réseau EU").at("EU_LIN"), 12.5);
        EXPECT_EQ(networks.at("Réseau EU").at("EU_NB"), 12.0);
        EXPECT_EQ(networks.at("Réseau EP").at("EP_LIN"), 12.5);
        EXPECT_EQ(networks.at("Réseau EP").at("EP_BIG"), 100000.0);
        EXPECT_EQ(Projects(*db, "VELANTO_ROUT2_DICT", "VELANTO_ROUT2_PROJ").at("Route 1").at("CHAUSSEE"), 250.0);
        // This pair of dictionary names yields no project from any fixture.
        EXPECT_TRUE(Projects(*db, "KORVANE", "KORVANE_PROJET").empty());
    }
}

TEST(AcDbXrecord, LongStringsOfAnXrecordWithoutCloningFlag)
{
    auto db = OpenFixture("r2018.dxf");
    AcDbDictionary* nod = nullptr;
    ASSERT_EQ(db->getNamedObjectsDictionary(nod, AcDb::kForRead), Acad::eOk);
    AcDbObject* object = nullptr;
    ASSERT_EQ(nod->getAt("SANS_DRAPEAU", object, AcDb::kForRead), Acad::eOk);
    auto* record = dynamic_cast<AcDbXrecord*>(object);
    ASSERT_NE(record, nullptr);
    resbuf* chain = nullptr;
    ASSERT_EQ(record->rbChain(chain), Acad::eOk);
    // Takes ownership of the chain before the ASSERTs, so an early return still frees it.
    VelRbPtr owned(chain);
    ASSERT_TRUE(chain);
    EXPECT_EQ(chain->restype, 1);
    // The first item is a group 1 string of 3000 characters, followed by a point whose z is 3.0.
    EXPECT_EQ(velRbText(chain).size(), 3000u);
    ASSERT_TRUE(chain->rbnext);
    EXPECT_EQ(chain->rbnext->resval.rpoint[2], 3.0);
    object->close();
    nod->close();
}

TEST(AcDbObject, SetXDataNeedsWriteAccessAndAWellFormedList)
{
    AcDbDatabase db;
    AcDbDictionary* nod = nullptr;
    ASSERT_EQ(db.getNamedObjectsDictionary(nod, AcDb::kForRead), Acad::eOk);
    VelRbBuilder list;
    list.add(velRbString(1001, "DAZUVUVUD")).add(velRbString(1000, "PRJ_NOM"));
    // A dictionary opened only for read refuses XData with eNotOpenForWrite, before the list is
    // examined.
    EXPECT_EQ(nod->setXData(list.head()), Acad::eNotOpenForWrite);
    nod->close();
    ASSERT_EQ(db.getNamedObjectsDictionary(nod, AcDb::kForWrite), Acad::eOk);
    VelRbPtr bad(velRbString(1000, "sans application"));
    // A list that does not start with a 1001 application name is refused, and the failed call
    // registers no application.
    EXPECT_EQ(nod->setXData(bad.get()), Acad::eInvalidInput);
    EXPECT_FALSE(db.isRegApp("DAZUVUVUD"));
    // Setting XData registers its application in the drawing, as the check on isRegApp before and
    // after shows.
    EXPECT_EQ(nod->setXData(list.head()), Acad::eOk);
    EXPECT_TRUE(db.isRegApp("DAZUVUVUD"));
    EXPECT_EQ(nod->xDataApplications(), std::vector<std::string>{"DAZUVUVUD"});
    VelRbPtr none(velRbString(1001, "DAZUVUVUD"));
    // A list holding only the application name removes that application's data, so xData then
    // returns null.
    EXPECT_EQ(nod->setXData(none.get()), Acad::eOk);
    EXPECT_EQ(nod->xData("DAZUVUVUD"), nullptr);
    nod->close();
}

TEST(AcDbXrecord, DataRoundTripsThroughTheDrawing)
{
    AcDbDatabase db;
    AcDbDictionary* nod = nullptr;
    ASSERT_EQ(db.getNamedObjectsDictionary(nod, AcDb::kForWrite), Acad::eOk);
    auto* record = new AcDbXrecord;
    VelRbBuilder data;
    // Group codes 1, 10, 40 and 90 are taken. A group 1000 item is refused, and the refusal keeps
    // the data already set, as the read-back below shows.
    data.add(velRbString(1, "métré")).add(velRbPoint(10, 1, 2, 3)).add(velRbReal(40, 0.25)).add(velRbLong(90, -9));
    ASSERT_EQ(record->setFromRbChain(data.head()), Acad::eOk);
    VelRbPtr forbidden(velRbString(1000, "x"));
    EXPECT_EQ(record->setFromRbChain(forbidden.get()), Acad::eInvalidInput);
    AcDbObjectId id;
    ASSERT_EQ(nod->setAt("DONNEES", record, id), Acad::eOk);
    record->close();
    nod->close();
    std::string text;
    ASSERT_TRUE(Succeeded(velWriteDrawing(db, text)));
    std::unique_ptr<AcDbDatabase> back;
    ASSERT_EQ(velReadDrawing(text, "neuf.dxf", back).description(), "");
    AcDbXrecord* again = nullptr;
    // The handle taken before writing finds the same record in the drawing read back.
    ASSERT_EQ(acdbOpenObject(again, back->idFromHandle(id.handle()), AcDb::kForRead), Acad::eOk);
    resbuf* chain = nullptr;
    ASSERT_EQ(again->rbChain(chain), Acad::eOk);
    VelRbPtr owned(chain);
    EXPECT_EQ(velRbText(chain), "métré");
    EXPECT_EQ(chain->rbnext->resval.rpoint[2], 3.0);
    EXPECT_EQ(chain->rbnext->rbnext->resval.rreal, 0.25);
    EXPECT_EQ(chain->rbnext->rbnext->rbnext->resval.rlong, -9);
    // The record's owner, read back, is the named-object dictionary it was added to.
    EXPECT_EQ(again->ownerId().handle(), back->namedObjectsDictionaryId().handle());
    again->close();
}

} // namespace

namespace {

// The handle a scan of the entries finds for a key: the first one equal without regard
// to case; 0 for none.
AcDbHandle Scanned(const AcDbDictionary& dictionary, const std::string& key)
{
    // Scans entries in stored order and stops at the first match. With two keys equal but for
    // case, the earlier one wins, and the test below expects the index to pick the same entry.
    for (const auto& entry : dictionary.body().entries)
        if (EqualsNoCase(entry.key, key))
            return entry.handle;
    return 0;
}

} // namespace

// Keys set and removed at random in several cases, then a file whose dictionary holds two
// keys equal but for case: the index finds what scanning the entries finds.
TEST(AcDbDictionary, IndexAgreesWithAScanOfTheEntries)
{
    // Holds groups of spellings that differ only in case, some with accented letters. The index
    // and EqualsNoCase are thus compared on both ASCII and non-ASCII letters.
    const char* keys[] = {"Alpha", "ALPHA", "alpha", "Été", "ÉTÉ", "été", "Beta", "b", "B", "Zèbre"};
    for (unsigned seed = 1; seed <= 10; ++seed) {
        SCOPED_TRACE(seed);
        // Fixed seeds 1 to 10 make each run of 80 random steps reproducible.
        std::mt19937 random(seed);
        AcDbDatabase db;
        AcDbDictionary* nod = nullptr;
        ASSERT_EQ(db.getNamedObjectsDictionary(nod, AcDb::kForWrite), Acad::eOk);
        for (int step = 0; step < 80; ++step) {
            const std::string key = keys[random() % std::size(keys)];
            const AcDbHandle before = Scanned(*nod, key);
            AcDbObjectId id;
            if (random() % 2 == 0) {
                auto record = std::make_unique<AcDbXrecord>();
                // setAt must refuse exactly when the scan finds the key. On refusal the unique_ptr
                // still owns the record and deletes it; on success the record is released and
                // closed.
                ASSERT_EQ(nod->setAt(key, record.get(), id), before != 0 ? Acad::eDuplicateKey : Acad::eOk);
                if (before == 0)
                    record.release()->close();
            } else {
                ASSERT_EQ(nod->remove(key), before != 0 ? Acad::eOk : Acad::eKeyNotFound);
            }
            // After every step, each key is checked through has, getAt and the returned handle. A
            // miss must leave id with handle 0, not the previous lookup's handle.
            for (const char* asked : keys) {
                const AcDbHandle scanned = Scanned(*nod, asked);
                ASSERT_EQ(nod->has(asked), scanned != 0) << asked;
                ASSERT_EQ(nod->getAt(asked, id), scanned != 0 ? Acad::eOk : Acad::eKeyNotFound) << asked;
                ASSERT_EQ(id.handle(), scanned) << asked;
            }
        }
        nod->close();
    }

    AcDbDatabase db;
    AcDbDictionary* nod = nullptr;
    ASSERT_EQ(db.getNamedObjectsDictionary(nod, AcDb::kForWrite), Acad::eOk);
    AcDbObjectId first, second;
    auto* a = new AcDbXrecord;
    auto* b = new AcDbXrecord;
    ASSERT_EQ(nod->setAt("Premier", a, first), Acad::eOk);
    ASSERT_EQ(nod->setAt("Second", b, second), Acad::eOk);
    a->close();
    b->close();
    nod->close();
    std::string text;
    ASSERT_TRUE(Succeeded(velWriteDrawing(db, text)));
    // Replaces the six letters of "Second" after its newline with "PREMIER". The file read back
    // then holds "Premier" and "PREMIER", two keys equal but for case.
    const std::size_t at = text.find("\nSecond\n");
    ASSERT_NE(at, std::string::npos);
    text.replace(at + 1, 6, "PREMIER");
    std::unique_ptr<AcDbDatabase> read;
    ASSERT_EQ(velReadDrawing(text, "doubles.dxf", read).description(), "");
    ASSERT_EQ(read->getNamedObjectsDictionary(nod, AcDb::kForWrite), Acad::eOk);
    AcDbObjectId id;
    // The lookup finds the first entry. Removing "PREMIER" removes that entry, the same lookup
    // then finds the second, and a last remove leaves neither.
    ASSERT_EQ(nod->getAt("premier", id), Acad::eOk);
    EXPECT_EQ(id.handle(), first.handle());
    ASSERT_EQ(nod->remove("PREMIER"), Acad::eOk);
    ASSERT_EQ(nod->getAt("premier", id), Acad::eOk);
    EXPECT_EQ(id.handle(), second.handle());
    ASSERT_EQ(nod->remove("premier"), Acad::eOk);
    EXPECT_FALSE(nod->has("Premier"));
    nod->close();
}

// An object whose data is set again and again keeps only what it holds now.
TEST(AcDbObject, DataSetManyTimesDoesNotPileUp)
{
    AcDbDatabase db;
    AcDbDictionary* nod = nullptr;
    ASSERT_EQ(db.getNamedObjectsDictionary(nod, AcDb::kForWrite), Acad::eOk);
    auto* dictionary = new AcDbDictionary;
    AcDbObjectId id;
    ASSERT_EQ(nod->setAt("ESSAI", dictionary, id), Acad::eOk);
    nod->close();
    for (int i = 0; i < 20; ++i) {
        auto* record = new AcDbXrecord;
        // Creates keys "Clé 0" to "Clé 19". The reread drawing later finds "clé 19" through a
        // lookup that ignores case.
        ASSERT_EQ(dictionary->setAt(FormatString("Clé %d", i), record, id), Acad::eOk);
        record->close();
    }
    for (int i = 0; i < 2000; ++i) {
        VelRbBuilder data;
        // The last pass, i = 1999, leaves "n°1999" and 1999.5, which the reread drawing must hold.
        data.add(velRbString(kXdRegAppName, "DAZUVUVUD")).add(velRbString(kXdAsciiString, FormatString("n°%d", i)));
        data.add(velRbReal(kXdReal, i + 0.5));
        const VelRbPtr list(data.release());
        ASSERT_EQ(dictionary->setXData(list.get()), Acad::eOk);
    }
    // After 2000 calls the arena must stay under 200, so replaced data does not pile up in the
    // dictionary's body.
    EXPECT_LT(dictionary->body().arena.size(), 200u);
    dictionary->close();

    std::string text;
    ASSERT_TRUE(Succeeded(velWriteDrawing(db, text)));
    std::unique_ptr<AcDbDatabase> read;
    ASSERT_EQ(velReadDrawing(text, "relu.dxf", read).description(), "");
    ASSERT_EQ(read->getNamedObjectsDictionary(nod, AcDb::kForRead), Acad::eOk);
    AcDbObject* object = nullptr;
    // "essai" finds the entry stored as "ESSAI", since lookup ignores case.
    ASSERT_EQ(nod->getAt("essai", object, AcDb::kForRead), Acad::eOk);
    auto* reread = static_cast<AcDbDictionary*>(object);
    EXPECT_EQ(reread->numEntries(), 20u);
    EXPECT_TRUE(reread->has("clé 19"));
    const VelRbPtr xdata(reread->xData("DAZUVUVUD"));
    ASSERT_TRUE(xdata && xdata->rbnext && xdata->rbnext->rbnext);
    EXPECT_EQ(velRbText(xdata->rbnext), "n°1999");
    EXPECT_EQ(xdata->rbnext->rbnext->resval.rreal, 1999.5);
    reread->close();
    nod->close();
}
