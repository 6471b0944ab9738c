// What the layer, element, tilemap and tile builtins share: the argument
// count check, the layer and element arguments, array results. Rooms' own
// header.
#pragma once
#include <cstdint>

#include "rooms/layer.h"
#include "script/value.h"

namespace layerbi {

// False, after "<name>() - wrong number of arguments" through the non-fatal
// error report, when argc is not want.
bool CountIs(int argc, int want, const char* name);
// A non-fatal error report of the text.
void Report(const char* text);
// A string names a layer (case-insensitive, first in depth order); anything
// else is a layer id.
CLayer* LayerArg(CRoom* room, RValue* args, int i);
// The element of that id in the room, null when absent or of another kind.
CLayerElement* ElementArg(CRoom* room, RValue* args, int i, uint32_t kind);
// A new one-row array of numbers as the result.
void NumberArray(RValue* result, const double* values, int count);

}  // namespace layerbi

// The family registrars, called in order by Layer_RegisterFunctions.
void LayerCore_RegisterFunctions();
void LayerQueries_RegisterFunctions();
void LayerBackgroundCore_RegisterFunctions();
void LayerBackground_RegisterFunctions();
void LayerSprite_RegisterFunctions();
void LayerTilemapFirst_RegisterFunctions();
void LayerTilesetAliases_RegisterFunctions();
void LayerTilemapRest_RegisterFunctions();
void LayerTile_RegisterFunctions();
void LayerInstanceGet_RegisterFunctions();
void LayerTargetRoom_RegisterFunctions();
