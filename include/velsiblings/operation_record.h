// The identity of the operation a drawing belongs to (operation, client, designer, lot,
// phase, price base month, author), as the metre module keeps it in the drawing and as
// every document made from the drawing prints it.
#pragma once

#include <array>
#include <filesystem>
#include <string>

#include "velhost/dbase.h"
#include "velhost/resbuf.h"

namespace velop {

// Entry of the named-object dictionary holding the identity: an XRECORD of (1 key, 3 value)
// pairs, keys below; pairs of unknown keys are kept when the record is written again.
inline constexpr const char* kOperationRecord = "VELANTO_METRE_OPERATION";

struct Operation {
    std::string operation; // "Lotissement Les Tilleuls"
    std::string client;    // maître d'ouvrage
    std::string designer;  // maître d'œuvre
    std::string lot;       // "Lot 2 : VRD"
    std::string phase;     // phase and revision, "PRO indice B"
    std::string priceBase; // price base month (mois M0), "janvier 2027"
    std::string author;
};

// One field: its key in the record, its French label on documents and prompts.
struct OperationField {
    const char* key;
    const char* label;
    std::string Operation::*member;
};

inline constexpr std::array<OperationField, 7> kOperationFields = {{
    {"OPERATION", "Opération", &Operation::operation},
    {"MOA", "Maître d'ouvrage", &Operation::client},
    {"MOE", "Maître d'œuvre", &Operation::designer},
    {"LOT", "Lot", &Operation::lot},
    {"PHASE", "Phase et indice", &Operation::phase},
    {"MOIS_M0", "Mois M0 (base des prix)", &Operation::priceBase},
    {"AUTEUR", "Établi par", &Operation::author},
}};

// The operation's name when none is set: the drawing's file name without folder or
// extension.
inline std::string DefaultOperationName(const std::string& drawingFile)
{
    return std::filesystem::path(drawingFile).stem().string();
}

// The identity recorded in the drawing, fields not set left empty; an absent or unreadable
// record gives an empty identity.
inline Operation ReadOperation(AcDbDatabase* database)
{
    Operation operation;
    AcDbDictionary* named = nullptr;
    if (database == nullptr || database->getNamedObjectsDictionary(named, AcDb::kForRead) != Acad::eOk ||
        named == nullptr)
        return operation;
    AcDbObject* object = nullptr;
    const bool found = named->getAt(kOperationRecord, object, AcDb::kForRead) == Acad::eOk && object != nullptr;
    named->close();
    if (!found)
        return operation;
    resbuf* raw = nullptr;
    if (auto* xrecord = dynamic_cast<AcDbXrecord*>(object))
        xrecord->rbChain(raw);
    object->close();
    const VelRbPtr data(raw);
    for (const resbuf* item = data.get(); item != nullptr && item->rbnext != nullptr; item = item->rbnext) {
        if (item->restype != 1 || item->rbnext->restype != 3)
            continue;
        const std::string key = velRbText(item);
        item = item->rbnext;
        for (const OperationField& field : kOperationFields)
            if (key == field.key)
                operation.*field.member = velRbText(item);
    }
    return operation;
}

} // namespace velop
