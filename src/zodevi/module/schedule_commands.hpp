// The two commands that give the user the price schedule: its editor, and the purge of
// obsolete articles at the next updates.
#pragma once

namespace zodevi {

class CZodEVIContext;

// "ZodEVIBdrPrix": opens the editor on the schedule file and mirrors the changes.
void DisplayScheduleCommand(CZodEVIContext& context);
// "ZodEVIBdrPurge": asks whether the next updates remove obsolete articles.
void PurgeScheduleCommand(CZodEVIContext& context);

} // namespace zodevi
