// Two users of one drawing file: a save replaces only the version the drawing stands on,
// and the changes made here are made again on the version another user saved.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "../host/file_faults.hpp"
#include "support/result.hpp"
#include "support/temp_dir.hpp"
#include "host/dbase_internal.h"
#include "velhost/dbase.h"

namespace {

namespace fs = std::filesystem;

std::unique_ptr<AcDbDatabase> Open(const std::string& path)
{
    std::unique_ptr<AcDbDatabase> db;
    EXPECT_EQ(velOpenDrawing(path, db).description(), "");
    return db;
}

// Opens the entry of a dictionary, filing a new dictionary there when it has none.
AcDbDictionary* Folder(AcDbDictionary* parent, const std::string& name)
{
    AcDbObject* object = nullptr;
    if (parent->getAt(name, object, AcDb::kForWrite) == Acad::eOk)
        return dynamic_cast<AcDbDictionary*>(object);
    auto created = std::make_unique<AcDbDictionary>();
    AcDbObjectId id;
    EXPECT_EQ(parent->setAt(name, created.get(), id), Acad::eOk);
    return created.release();
}

// Files (or rewrites) the record folder/key holding one text, as the modules keep their
// estimates and quantities.
Acad::ErrorStatus FileRecord(AcDbDatabase& db, const std::string& folder, const std::string& key,
                             const std::string& text)
{
    AcDbDictionary* named = nullptr;
    EXPECT_EQ(db.getNamedObjectsDictionary(named, AcDb::kForWrite), Acad::eOk);
    AcDbDictionary* dictionary = Folder(named, folder);
    AcDbObject* object = nullptr;
    AcDbXrecord* record = nullptr;
    Acad::ErrorStatus status = Acad::eOk;
    if (dictionary->getAt(key, object, AcDb::kForWrite) == Acad::eOk) {
        record = dynamic_cast<AcDbXrecord*>(object);
    } else {
        auto created = std::make_unique<AcDbXrecord>();
        AcDbObjectId id;
        status = dictionary->setAt(key, created.get(), id);
        record = status == Acad::eOk ? created.release() : nullptr;
    }
    if (record != nullptr) {
        const VelRbPtr data(velRbString(1, text));
        status = record->setFromRbChain(data.get());
        record->close();
    }
    dictionary->close();
    named->close();
    return status;
}

// The record's text, or with `xdata` the text its XData holds after the application's name.
std::optional<std::string> Record(AcDbDatabase& db, const std::string& folder, const std::string& key,
                                  bool xdata = false)
{
    AcDbDictionary* named = nullptr;
    if (db.getNamedObjectsDictionary(named, AcDb::kForRead) != Acad::eOk)
        return std::nullopt;
    std::optional<std::string> text;
    AcDbObject* dictionary = nullptr;
    if (named->getAt(folder, dictionary, AcDb::kForRead) == Acad::eOk) {
        AcDbObject* object = nullptr;
        if (static_cast<AcDbDictionary*>(dictionary)->getAt(key, object, AcDb::kForRead) == Acad::eOk) {
            resbuf* data = nullptr;
            if (xdata)
                data = object->xData();
            else
                static_cast<AcDbXrecord*>(object)->rbChain(data);
            const VelRbPtr owned(data);
            if (data != nullptr)
                text = velRbText(xdata ? data->rbnext : data);
            object->close();
        }
        dictionary->close();
    }
    named->close();
    return text;
}

Acad::ErrorStatus RemoveRecord(AcDbDatabase& db, const std::string& folder, const std::string& key)
{
    AcDbDictionary* named = nullptr;
    EXPECT_EQ(db.getNamedObjectsDictionary(named, AcDb::kForRead), Acad::eOk);
    AcDbObject* dictionary = nullptr;
    EXPECT_EQ(named->getAt(folder, dictionary, AcDb::kForWrite), Acad::eOk);
    const Acad::ErrorStatus status = static_cast<AcDbDictionary*>(dictionary)->remove(key);
    dictionary->close();
    named->close();
    return status;
}

Acad::ErrorStatus SetXData(AcDbDatabase& db, const std::string& folder, const std::string& key, const std::string& text)
{
    AcDbDictionary* named = nullptr;
    EXPECT_EQ(db.getNamedObjectsDictionary(named, AcDb::kForRead), Acad::eOk);
    AcDbObject* dictionary = nullptr;
    EXPECT_EQ(named->getAt(folder, dictionary, AcDb::kForRead), Acad::eOk);
    AcDbObject* object = nullptr;
    EXPECT_EQ(static_cast<AcDbDictionary*>(dictionary)->getAt(key, object, AcDb::kForWrite), Acad::eOk);
    VelRbBuilder list;
    list.add(velRbString(kXdRegAppName, "ESSAI_APP")).add(velRbString(kXdAsciiString, text));
    const VelRbPtr xdata(list.release());
    const Acad::ErrorStatus status = object->setXData(xdata.get());
    object->close();
    dictionary->close();
    named->close();
    return status;
}

// A drawing file both users opened: its base holds the records ESSAI/Base and ESSAI/Ancien.
class TwoUsers : public ::testing::Test {
protected:
    void SetUp() override
    {
        AcDbDatabase base;
        ASSERT_EQ(FileRecord(base, "ESSAI", "Base", "base"), Acad::eOk);
        ASSERT_EQ(FileRecord(base, "ESSAI", "Ancien", "ancien"), Acad::eOk);
        std::string error;
        ASSERT_TRUE(Succeeded(velSaveDrawing(base, path)));
        original = ReadFile(path);
        a = Open(path);
        b = Open(path);
    }
    // B saves, as another user would.
    void SaveB()
    {
        std::string error;
        ASSERT_TRUE(Succeeded(velSaveDrawing(*b, path)));
    }
    VelStatus SaveA(const std::string& where = {})
    {
        const VelResult saved = velSaveDrawingChecked(*a, where.empty() ? path : where);
        error = saved.description();
        return saved.status;
    }
    bool ReloadA()
    {
        const VelResult reloaded = velReloadDrawing(*a);
        error = reloaded.description();
        return static_cast<bool>(reloaded);
    }

    TempDir dir;
    std::string path = dir.File("plan.dxf");
    std::string original;
    std::unique_ptr<AcDbDatabase> a, b;
    std::string error;
};

TEST_F(TwoUsers, SaveReplacesOnlyTheVersionTheDrawingStandsOn)
{
    const struct {
        const char* name;
        std::function<void()> meanwhile;
        VelStatus status;
    } cases[] = {
        {"nothing written", [] {}, VelStatus::kOk},
        {"written again alike", [this] { SaveB(); }, VelStatus::kOk},
        {"removed", [this] { fs::remove(path); }, VelStatus::kOk},
        {"saved by another user",
         [this] {
             FileRecord(*b, "VELANTO_METRE_DEVIS", "Devis", "de B");
             SaveB();
         },
         VelStatus::kChangedMeanwhile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(path, original);
        a = Open(path);
        b = Open(path);
        ASSERT_EQ(FileRecord(*a, "VELANTO_METRE_DEVIS", "Devis 2", "de A"), Acad::eOk);
        c.meanwhile();
        const std::string before = ReadFile(path);
        EXPECT_EQ(SaveA(), c.status) << error;
        if (c.status == VelStatus::kOk) {
            EXPECT_EQ(Record(*Open(path), "VELANTO_METRE_DEVIS", "Devis 2"), "de A");
            EXPECT_FALSE(a->isModified());
        } else {
            EXPECT_EQ(ReadFile(path), before) << "the other user's version stays";
            EXPECT_TRUE(a->isModified());
            // Under another name: nothing of anyone's is replaced.
            EXPECT_EQ(SaveA(dir.File("copie.dxf")), VelStatus::kOk) << error;
        }
    }
    // A drawing named as long as names go has room for its lock and temporary file.
    const std::string longest = dir.File(std::string(250, 'p') + ".dxf");
    WriteFile(longest, original);
    a = Open(longest);
    ASSERT_EQ(FileRecord(*a, "VELANTO_METRE_DEVIS", "Devis", "long"), Acad::eOk);
    EXPECT_EQ(SaveA(longest), VelStatus::kOk) << error;
    EXPECT_EQ(Record(*Open(longest), "VELANTO_METRE_DEVIS", "Devis"), "long");
}

// A reads B's version again: every kind of change A made is made on it, B's stay.
// The version a drawing stands on is that of the file, the file being read in pieces:
// the same bytes written again are the same version. Sizes about a piece's bounds,
// lengthened by a comment before the first section.
TEST_F(TwoUsers, TheVersionReadIsTheFilesWhateverItsSize)
{
    constexpr std::size_t kPiece = std::size_t{256} << 10;
    for (const std::size_t size : {original.size(), kPiece - 1, kPiece, kPiece + 1, 3 * kPiece + 13}) {
        SCOPED_TRACE(size);
        // "999", its line, the comment's line feed: five bytes besides the comment.
        const std::string text = size == original.size()
                                     ? original
                                     : "999\n" + std::string(size - original.size() - 5, 'c') + "\n" + original;
        ASSERT_EQ(text.size(), size);
        WriteFile(path, text);
        a = Open(path);
        ASSERT_EQ(FileRecord(*a, "VELANTO_METRE_DEVIS", "Devis", "de A"), Acad::eOk);
        fs::remove(path);
        WriteFile(path, text);
        EXPECT_EQ(SaveA(), VelStatus::kOk) << error;
        WriteFile(path, text + "\n");
        a = Open(path);
        ASSERT_EQ(FileRecord(*a, "VELANTO_METRE_DEVIS", "Devis", "de A"), Acad::eOk);
        WriteFile(path, text + " ");
        EXPECT_EQ(SaveA(), VelStatus::kChangedMeanwhile) << error;
    }
}

TEST_F(TwoUsers, ReloadCarriesTheChangesOntoTheOtherVersion)
{
    ASSERT_EQ(FileRecord(*b, "VELANTO_METRE_DEVIS", "Devis", "de B"), Acad::eOk);
    AcDbObjectId layer;
    ASSERT_EQ(b->addLayer("CALQUE_B", layer), Acad::eOk);
    ASSERT_EQ(b->setOsmode(33), Acad::eOk);
    SaveB();

    ASSERT_EQ(FileRecord(*a, "VELANTO_METRE_DEVIS", "Devis 2", "de A"), Acad::eOk);
    ASSERT_EQ(FileRecord(*a, "VELANTO_RSX_VRD", "EU 1", "quantités"), Acad::eOk);
    ASSERT_EQ(FileRecord(*a, "ESSAI", "Base", "d'abord"), Acad::eOk);
    ASSERT_EQ(SetXData(*a, "ESSAI", "Base", "XData d'abord"), Acad::eOk);
    const std::size_t kept = a->drawingState().changes.size();
    // Given again, as each command gives its quantities again: the last list stands, in
    // the place of the one before, and the log does not grow.
    ASSERT_EQ(FileRecord(*a, "ESSAI", "Base", "changé par A"), Acad::eOk);
    ASSERT_EQ(SetXData(*a, "ESSAI", "Base", "XData de A"), Acad::eOk);
    EXPECT_EQ(a->drawingState().changes.size(), kept);
    ASSERT_EQ(RemoveRecord(*a, "ESSAI", "Ancien"), Acad::eOk);
    ASSERT_EQ(a->addLayer("CALQUE_A", layer), Acad::eOk);
    ASSERT_EQ(a->setAunits(3), Acad::eOk);
    // A setting changed and put back, as commands do, is no change.
    const int osmode = a->osmode();
    ASSERT_EQ(a->setOsmode(7), Acad::eOk);
    ASSERT_EQ(a->setOsmode(osmode), Acad::eOk);

    ASSERT_EQ(SaveA(), VelStatus::kChangedMeanwhile);
    AcDbDatabase* const same = a.get();
    ASSERT_TRUE(Succeeded(velReloadDrawing(*a)));
    EXPECT_EQ(a.get(), same);
    EXPECT_TRUE(a->isModified());
    EXPECT_EQ(SaveA(), VelStatus::kOk) << error;

    auto back = Open(path);
    EXPECT_EQ(Record(*back, "VELANTO_METRE_DEVIS", "Devis"), "de B");
    EXPECT_EQ(Record(*back, "VELANTO_METRE_DEVIS", "Devis 2"), "de A");
    EXPECT_EQ(Record(*back, "VELANTO_RSX_VRD", "EU 1"), "quantités");
    EXPECT_EQ(Record(*back, "ESSAI", "Base"), "changé par A");
    EXPECT_EQ(Record(*back, "ESSAI", "Base", true), "XData de A");
    EXPECT_EQ(Record(*back, "ESSAI", "Ancien"), std::nullopt);
    EXPECT_TRUE(back->isRegApp("ESSAI_APP"));
    EXPECT_EQ(back->getLayerId("CALQUE_A", layer), Acad::eOk);
    EXPECT_EQ(back->getLayerId("CALQUE_B", layer), Acad::eOk);
    EXPECT_EQ(back->aunits(), 3);
    EXPECT_EQ(back->osmode(), 33) << "B's setting, which A did not change";
}

// What both users filed under one name must end alike; otherwise nothing changes and the
// drawing still stands on its version.
TEST_F(TwoUsers, EntriesFiledByBothMustAgree)
{
    const struct {
        const char* name;
        const char* fromB;
        bool carried;
    } cases[] = {
        {"the same record computed by both", "quantités", true},
        {"two records of one name", "autres quantités", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(path, original);
        a = Open(path);
        b = Open(path);
        ASSERT_EQ(FileRecord(*b, "VELANTO_RSX_VRD", "EU 1", c.fromB), Acad::eOk);
        SaveB();
        ASSERT_EQ(FileRecord(*a, "VELANTO_RSX_VRD", "EU 1", "quantités"), Acad::eOk);
        EXPECT_EQ(ReloadA(), c.carried);
        if (c.carried) {
            EXPECT_EQ(SaveA(), VelStatus::kOk) << error;
            continue;
        }
        EXPECT_EQ(error, "Vos changements ne peuvent pas être reportés sur la version enregistrée du dessin « " + path +
                             " » : l'entrée « EU 1 » a aussi été créée dans la version enregistrée, avec un autre "
                             "contenu. Rien n'est changé en mémoire ni sur le disque.");
        EXPECT_EQ(Record(*a, "VELANTO_RSX_VRD", "EU 1"), "quantités");
        EXPECT_EQ(SaveA(), VelStatus::kChangedMeanwhile);
        // Replacing is the person's choice.
        velAdoptDrawingFile(*a, path);
        EXPECT_EQ(SaveA(), VelStatus::kOk) << error;
        EXPECT_EQ(Record(*Open(path), "VELANTO_RSX_VRD", "EU 1"), "quantités");
    }
}

// A save failing at any system call leaves the drawing on the version it stood on: the
// next save neither sees a change where there is none nor misses one; a save that got
// its file in place stands on that file.
TEST_F(TwoUsers, EveryFailingCallOfASaveKeepsTheVersionStraight)
{
    VelStatus status = VelStatus::kCannotWrite;
    const int calls = ForEveryFailingCall(
        [&] {
            WriteFile(path, original);
            a = Open(path);
            ASSERT_EQ(FileRecord(*a, "VELANTO_METRE_DEVIS", "Devis", "de A"), Acad::eOk);
        },
        [&] { status = SaveA(); },
        [&](const FaultRun& run) {
            SCOPED_TRACE(run.failed + " n° " + std::to_string(run.calls));
            const std::string standing = ReadFile(path);
            if (run.committed) {
                EXPECT_EQ(status, VelStatus::kOk) << error;
                EXPECT_EQ(Record(*Open(path), "VELANTO_METRE_DEVIS", "Devis"), "de A");
            } else {
                EXPECT_EQ(status, VelStatus::kCannotWrite);
                EXPECT_NE(error, "");
                EXPECT_EQ(standing, original);
                EXPECT_TRUE(a->isModified());
            }
            // Another program writes the file: seen. Put back as it was: no change.
            WriteFile(path, standing + "\n");
            EXPECT_EQ(SaveA(), VelStatus::kChangedMeanwhile);
            WriteFile(path, standing);
            EXPECT_EQ(SaveA(), VelStatus::kOk) << error;
            std::size_t left = 0;
            for (const auto& entry : fs::directory_iterator(dir.path))
                left += entry.path().filename().string().find(".tmp-") != std::string::npos;
            EXPECT_EQ(left, 0u) << "no temporary file";
        });
    EXPECT_GE(calls, 9) << "the lock, then the temporary file written, flushed, renamed, the folder flushed";
}

} // namespace
