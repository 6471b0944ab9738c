// The timeline builtins. They belong to the resource group: its registrar
// calls TimeLine_RegisterFunctions at the timelines' place in its order.
#pragma once

// Registers "timeline_exists" .. "timeline_moment_add_script" in the
// documented order.
void TimeLine_RegisterFunctions();
