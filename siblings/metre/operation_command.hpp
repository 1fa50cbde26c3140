// The metre module's command that sets the identity of the operation printed on every
// estimate of the drawing.
#pragma once

namespace metre {

// Registers and removes the command "MetreOperation" (group "VELANTO_METRE").
bool AddMetreCommands();
void RemoveMetreCommands();

} // namespace metre
