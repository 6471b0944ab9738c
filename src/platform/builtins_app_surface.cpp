// The application surface's switches: enabling it, drawing it into the window
// after Post Draw, and asking whether it is enabled.
#include "platform/platform.h"
#include "rooms/rooms.h"
#include "script/coercion.h"
#include "script/function_table.h"
#include "script/value.h"

namespace {

void F_ApplicationSurfaceEnable(RValue*, CInstance*, CInstance*, int, RValue* args) {
    AppSurface_Enable(ZVGetReal(args, 0) > 0.5);
}

void F_ApplicationSurfaceDrawEnable(RValue*, CInstance*, CInstance*, int, RValue* args) {
    AppSurface_SetDrawEnabled(ZVGetReal(args, 0) > 0.5);
}

void F_ApplicationSurfaceIsEnabled(RValue* result, CInstance*, CInstance*, int, RValue*) {
    RValue_SetReal(result, AppSurface_IsEnabled() ? 1.0 : 0.0);
}

}  // namespace

void AppSurface_RegisterFunctions() {
    Function_Add("application_surface_enable", F_ApplicationSurfaceEnable, 1);
    Function_Add("application_surface_draw_enable", F_ApplicationSurfaceDrawEnable, 1);
    Function_Add("application_surface_is_enabled", F_ApplicationSurfaceIsEnabled, 0);
}
