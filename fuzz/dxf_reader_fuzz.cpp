// Fuzz target of the DXF reader: any input is refused with a message or read; a drawing
// that reads is walked as the module walks it, written back unchanged byte for byte,
// changed, written and read again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "velhost/dbase.h"

namespace {

// Recurses through dictionaries from the given one; the cap of 64 levels bounds nesting in hostile
// input, and an id that does not open as a dictionary ends that branch.
void Walk(AcDbDatabase& db, AcDbObjectId id, int depth)
{
    AcDbDictionary* dictionary = nullptr;
    if (depth > 64 || acdbOpenObject(dictionary, id, AcDb::kForRead) != Acad::eOk)
        return;
    // Reads the dictionary's xdata and each entry's named xdata so the decoding paths run; the
    // results are only released.
    VelRbPtr own(dictionary->xData());
    std::unique_ptr<AcDbDictionaryIterator> it(dictionary->newIterator());
    for (; !it->done(); it->next()) {
        AcDbObject* object = nullptr;
        if (it->getObject(object, AcDb::kForRead) == Acad::eOk) {
            VelRbPtr xdata(object->xData("DAZUVUVUD"));
            object->close();
        }
        // Every entry is tried as a dictionary, not only those known to be one.
        Walk(db, it->objectId(), depth + 1);
    }
    dictionary->close();
}

[[noreturn]] void Fault(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

} // namespace

// A refusal must be reported as malformed, name the file and open its description with the quoted
// name; any other refusal aborts, so the fuzzer records it as a crash.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::unique_ptr<AcDbDatabase> db;
    if (const VelResult read = velReadDrawing(input, "fuzz.dxf", db); !read) {
        if (read.status != VelStatus::kMalformed || read.file != "fuzz.dxf" ||
            read.description().rfind("« fuzz.dxf »", 0) != 0)
            Fault("refus sans nom de fichier");
        return 0;
    }
    Walk(*db, db->namedObjectsDictionaryId(), 0);
    db->layerNames();
    std::string out;
    if (!velWriteDrawing(*db, out))
        Fault("écriture refusée");
    // An unchanged drawing must write back exactly the bytes that were read.
    if (out != input)
        Fault("réécriture différente du fichier lu");

    db->setOsmode(3);
    AcDbObjectId layer;
    db->addLayer("FUZZ", layer);
    AcDbDictionary* nod = nullptr;
    if (db->getNamedObjectsDictionary(nod, AcDb::kForWrite) == Acad::eOk) {
        auto* record = new AcDbXrecord;
        AcDbObjectId id;
        // On failure the dictionary did not take the record, so it is deleted here; on success it
        // is only closed.
        if (nod->setAt("FUZZ_NOUVEAU", record, id) != Acad::eOk)
            delete record;
        else
            record->close();
        VelRbBuilder list;
        list.add(velRbString(1001, "DAZUVUVUD")).add(velRbString(1000, "PRJ_NOM")).add(velRbReal(1040, 1.5));
        nod->setXData(list.head());
        nod->close();
    }
    if (!velWriteDrawing(*db, out))
        Fault("écriture après modification refusée");
    std::unique_ptr<AcDbDatabase> again;
    if (const VelResult read = velReadDrawing(out, "fuzz2.dxf", again); !read)
        Fault(("relecture refusée : " + read.description()).c_str());
    // The setting changed above must survive a write and a second read.
    if (again->osmode() != 3)
        Fault("réglage perdu");
    return 0;
}
