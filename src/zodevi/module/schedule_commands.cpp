// Display and purge commands of the price schedule.
#include "module/schedule_commands.hpp"

#include "common/parameters.hpp"
#include "module/module_context.hpp"
#include "module/siblings.hpp"
#include "schedule/schedule_exchange.hpp"
#include "velhost/editor.h"

namespace zodevi {

void DisplayScheduleCommand(CZodEVIContext& context)
{
    MainServices()->ShowInfo("affiche le bordereau des prix");
    CommandSettingsScope settings(context.documents, false);
    // The editor works on the file: what was changed in memory since the last write is
    // not shown, as the callers of the service functions expect.
    OpenScheduleEditor(context.bdr, "");
}

void PurgeScheduleCommand(CZodEVIContext& context)
{
    MainServices()->ShowInfo("purge le bordereau des prix (=> enlève les articles obsolètes)");
    CommandSettingsScope settings(context.documents, false);
    acutPrintf("%s", "\nAttention !!! Purger rallonge les temps de traitement !");
    bool purge = context.bdr.purge;
    if (AskYesNo("Purger à la prochaine mise à jour", true, context.bdr.purge, purge))
        context.bdr.purge = purge;
}

} // namespace zodevi
