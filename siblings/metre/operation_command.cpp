// "MetreOperation": asks for each field of the operation's identity, its current value
// as the default, and records the answers in the drawing.
#include "operation_command.hpp"

#include "drawing_records.hpp"
#include "text/text.hpp"
#include "velhost/commands.h"
#include "velhost/documents.h"
#include "velhost/editor.h"

namespace metre {

namespace {

// The same group name is used to register the command and to remove it.
constexpr const char* kCommandGroup = "VELANTO_METRE";

// Texts from the drawing are shown on one line, without what a terminal would obey.
std::string Shown(const std::string& text)
{
    // Decodes to code points first, so C1 controls (U+0080 to U+009F) are caught as characters
    // rather than as UTF-8 bytes. Each C0 control, DEL or C1 control becomes a space; for example
    // "A\nB" is shown as "A B".
    std::string out;
    for (char32_t c : DecodeUtf8(text))
        out += EncodeUtf8(std::u32string(1, c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) ? U' ' : c));
    return out;
}

void OperationCommand()
{
    AcApDocument* document = acDocManager->curDocument();
    AcDbDatabase* database = document != nullptr ? document->database() : nullptr;
    if (database == nullptr) {
        acutPrintf("\nAucun dessin ouvert : l'identité de l'opération se range dans un dessin.\n");
        return;
    }
    const std::string drawing = document->fileName().empty() ? database->fileName() : document->fileName();
    velop::Operation operation = velop::ReadOperation(database);
    // When the drawing holds no operation name, the default one is proposed, so pressing Enter at
    // the first prompt stores it.
    const bool named = !operation.operation.empty();
    if (!named)
        operation.operation = velop::DefaultOperationName(drawing.empty() ? document->docTitle() : drawing);
    acutPrintf("\nIdentité de l'opération, imprimée sur les devis du dessin (Entrée garde la valeur, « . » "
               "l'efface).");
    for (const velop::OperationField& field : velop::kOperationFields) {
        // Each field in kOperationFields is reached through its pointer-to-member, so the prompts
        // follow that table's order.
        std::string& value = operation.*field.member;
        const std::string prompt =
            "\n" + std::string(field.label) + (value.empty() ? "" : " <" + Shown(value) + ">") + " : ";
        std::string answer;
        // Cancelling any prompt ends the command before RecordOperation runs. Answers already
        // given are discarded and the drawing is unchanged.
        if (acedGetString(true, prompt.c_str(), answer) != RTNORM) {
            acutPrintf("\nRien n'est changé.\n");
            return;
        }
        // After trimming, "." clears the field and an empty answer keeps the shown value.
        answer = TrimBlanks(answer);
        if (answer == ".")
            value.clear();
        else if (!answer.empty())
            value = answer;
    }
    std::string error;
    if (!RecordOperation(*database, operation, error)) {
        acutPrintf("\n%s\n", error.c_str());
        return;
    }
    acutPrintf("\nIdentité de l'opération enregistrée dans le dessin :");
    // Echoes the values that were recorded, with unset fields marked "(à compléter)".
    for (const velop::OperationField& field : velop::kOperationFields) {
        const std::string& value = operation.*field.member;
        acutPrintf("\n  %s : %s", field.label, value.empty() ? "(à compléter)" : Shown(value).c_str());
    }
    acutPrintf("\n");
}

} // namespace

bool AddMetreCommands()
{
    // Registers the modal command under the global name "VelaMetreOperation" and the local name
    // "MetreOperation". It reports true only when the host returns eOk.
    return acedRegCmds()->addCommand(kCommandGroup, "VelaMetreOperation", "MetreOperation", ACRX_CMD::kModal,
                                     &OperationCommand) == Acad::eOk;
}

void RemoveMetreCommands()
{
    acedRegCmds()->removeGroup(kCommandGroup);
}

} // namespace metre
