// The resource builtin families and their registrar.
#pragma once

// Registers every resource builtin family, in this order: sprites,
// backgrounds, the texture cache, sounds, fonts, scripts, paths, timelines,
// objects, rooms, then the asset lookups.
void Resource_RegisterBuiltins();
// The families whose resources the core keeps: scripts and the asset
// lookups (TimeLine_RegisterFunctions: core/timeline.h).
void ScriptResource_RegisterFunctions();
void AssetLookup_RegisterFunctions();
