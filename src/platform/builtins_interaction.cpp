// The interaction builtins: the highscore group here, then the keyboard and
// mouse group of the input subsystem. The dialog, picker and splash groups
// that come first are registered here as they are built.
#include <cstdint>
#include <cstring>

#include "foundation/memory_manager.h"
#include "input/input.h"
#include "objects/objects.h"
#include "platform/platform.h"
#include "runtime/runtime.h"
#include "script/coercion.h"
#include "script/function_table.h"
#include "script/script.h"
#include "script/value.h"

namespace {

// Highscore display settings: stored for the game, read by nothing on this
// platform.
struct {
    int32_t background = -1;
    bool border = false;
    int32_t fontSize = 12;
    int32_t backColour = 0, newColour = 0, otherColour = 0;
} g_display;

void ReplaceText(char** slot, const char* text) {
    ZV_FREE(*slot);
    *slot = text ? ZVStrDup(text) : nullptr;
}

void F_HighscoreShow(RValue*, CInstance*, CInstance*, int, RValue*) {
    HighScore_Show();
    IO_Clear();
}

void F_HighscoreSetBackground(RValue*, CInstance*, CInstance*, int, RValue* args) {
    g_display.background = ZVGetInt32(args, 0);
}

void F_HighscoreSetBorder(RValue*, CInstance*, CInstance*, int, RValue* args) { g_display.border = ZVGetBool(args, 0); }

void F_HighscoreSetFont(RValue*, CInstance*, CInstance*, int, RValue* args) {
    if (RValue_Kind(&args[0]) != VALUE_STRING) return;
    ReplaceText(&HighScore_FontName, ZVGetString(args, 0));
    g_display.fontSize = ZVGetInt32(args, 1);
}

void F_HighscoreSetStrings(RValue*, CInstance*, CInstance*, int, RValue* args) {
    ReplaceText(&HighScore_Caption, ZVGetString(args, 0));
    ReplaceText(&HighScore_EmptyName, ZVGetString(args, 1));
    ReplaceText(&HighScore_CloseHint, ZVGetString(args, 2));
}

void F_HighscoreSetColors(RValue*, CInstance*, CInstance*, int, RValue* args) {
    g_display.backColour = ZVGetInt32(args, 0);
    g_display.newColour = ZVGetInt32(args, 1);
    g_display.otherColour = ZVGetInt32(args, 2);
}

void F_HighscoreShowExt(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    g_display.background = ZVGetInt32(args, 1);
    g_display.border = ZVGetBool(args, 2);
    g_display.newColour = ZVGetInt32(args, 3);
    g_display.otherColour = ZVGetInt32(args, 4);
    ReplaceText(&HighScore_FontName, ZVGetString(args, 5));
    g_display.fontSize = ZVGetInt32(args, 6);
    F_HighscoreShow(result, self, other, argc, args);
}

void F_HighscoreClear(RValue*, CInstance*, CInstance*, int, RValue*) { HighScore_Clear(); }

void F_HighscoreAdd(RValue*, CInstance*, CInstance*, int, RValue* args) {
    HighScore_Add(ZVGetString(args, 0), ZVGetInt32(args, 1));
}

void F_HighscoreAddCurrent(RValue*, CInstance*, CInstance*, int, RValue*) {
    HighScore_Add("DEFAULT", Run_Score);
    IO_Clear();
}

void F_HighscoreValue(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    if (RValue_KindNeedsRelease(result->kind)) RValue_Free(result);
    RValue_SetReal(result, HighScore_Value(ZVGetInt32(args, 0)));
}

void F_HighscoreName(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    const char* name = HighScore_Name(ZVGetInt32(args, 0));
    ZVCreateString(result, name ? name : "");
}

}  // namespace

void Interaction_RegisterFunctions() {
    Function_Add("highscore_show", F_HighscoreShow, 1);
    Function_Add("highscore_set_background", F_HighscoreSetBackground, 1);
    Function_Add("highscore_set_border", F_HighscoreSetBorder, 1);
    Function_Add("highscore_set_font", F_HighscoreSetFont, 3);
    Function_Add("highscore_set_strings", F_HighscoreSetStrings, 3);
    Function_Add("highscore_set_colors", F_HighscoreSetColors, 3);
    Function_Add("highscore_show_ext", F_HighscoreShowExt, 7);
    Function_Add("highscore_clear", F_HighscoreClear, 0);
    Function_Add("highscore_add", F_HighscoreAdd, 2);
    Function_Add("highscore_add_current", F_HighscoreAddCurrent, 0);
    Function_Add("highscore_value", F_HighscoreValue, 1);
    Function_Add("highscore_name", F_HighscoreName, 1);
    Input_RegisterInteractionFunctions(Game_LayerEra);
}
