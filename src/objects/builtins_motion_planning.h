// The motion-planning game builtins (builtins_motion_planning.cpp).
// Game_RegisterFunctions registers them at their places in the family's
// order, after "path_end".
#pragma once

#include "script/script.h"

// Declares the motion-planning handlers with one shared signature, through a macro that lives only
// inside this header, so that the registering code can take their addresses.
class CInstance;

// A definition must repeat this parameter list exactly: with different types it would be a
// separate overload, and the declared handler would stay undefined at link time.
#define ZV_MP_BUILTIN(name) void name(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args)

ZV_MP_BUILTIN(F_MpLinearStep);
ZV_MP_BUILTIN(F_MpLinearPath);
ZV_MP_BUILTIN(F_MpLinearStepObject);
ZV_MP_BUILTIN(F_MpLinearPathObject);
ZV_MP_BUILTIN(F_MpPotentialSettings);
ZV_MP_BUILTIN(F_MpPotentialStep);
ZV_MP_BUILTIN(F_MpPotentialPath);
ZV_MP_BUILTIN(F_MpPotentialStepObject);
ZV_MP_BUILTIN(F_MpPotentialPathObject);
ZV_MP_BUILTIN(F_MpGridCreate);
ZV_MP_BUILTIN(F_MpGridDestroy);
ZV_MP_BUILTIN(F_MpGridClearAll);
ZV_MP_BUILTIN(F_MpGridClearCell);
ZV_MP_BUILTIN(F_MpGridClearRectangle);
ZV_MP_BUILTIN(F_MpGridAddCell);
ZV_MP_BUILTIN(F_MpGridGetCell);
ZV_MP_BUILTIN(F_MpGridAddRectangle);
ZV_MP_BUILTIN(F_MpGridAddInstances);
ZV_MP_BUILTIN(F_MpGridPath);
ZV_MP_BUILTIN(F_MpGridDraw);
ZV_MP_BUILTIN(F_MpGridToDsGrid);

#undef ZV_MP_BUILTIN
