// The interaction builtins: splash settings and shows, the dialogs, the
// highscore group, the message-box and menu stubs, the input dialogs and the
// pickers, then the keyboard and mouse group of the input subsystem.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "draw/draw.h"
#include "foundation/console.h"
#include "foundation/file_utils.h"
#include "foundation/text.h"
#include "io/io.h"
#include "script/runtime_error.h"
#include "script/text_form.h"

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

// Owned copy, filled by Dialog_Caption on first use and dropped by Interaction_RegisterFunctions.
// Null means not copied yet.
char* g_dialogCaption = nullptr;

// Splash settings: stored for the game, read by nothing on this platform.
struct {
    // Owned by this struct: the setter frees the old text before storing a new copy.
    char* caption = nullptr;
    // Indexed by the template argument of F_SplashSetFlag. Which builtin owns which index is
    // decided only by the registrations at the end, for example splash_set_cursor with 5.
    bool flags[9] = {false, false, false, false, false, false, false, false, false};
    // The colour does get used: SplashText passes it on to ShowText. Both splash_set_color and
    // show_text set it.
    int32_t width = 0, height = 0, colour = 0;
    double scale = 1;
} g_splash;

// Stores a number as the builtin's answer. A value already in result that holds a resource is
// released first, or it would leak when overwritten.
void SetNumber(RValue* result, double value) {
    if (RValue_KindNeedsRelease(result->kind)) RValue_Free(result);
    RValue_SetReal(result, value);
}

// The text form of an argument with the legacy '#' newlines, freed with
// the holder; "" for a missing argument.
class ArgText {
public:
    ArgText(int argc, const RValue* args, int index) {
        if (index < argc) {
            char* position = nullptr;
            int32_t capacity = 0;
            // Starts with no buffer and capacity 0, so the text ends up in memory that this holder
            // owns and the destructor frees.
            RValue_ToString(&position, &m_text, &capacity, &args[index]);
        }
        if (m_text) ConvertLegacyNewlines(m_text);
    }
    ~ArgText() { ZVFree(m_text); }
    // Two holders of the same pointer would free it twice, so copying is ruled out.
    ArgText(const ArgText&) = delete;
    ArgText& operator=(const ArgText&) = delete;
    // The pointer is valid as long as the holder lives. m_empty gives callers a writable empty
    // string when there is no text, so they need no null check.
    char* Text() { return m_text ? m_text : m_empty; }

private:
    char* m_text = nullptr;
    char m_empty[1] = {0};
};

// Unlike ArgText this hands back the pointer from ZVArgString without owning it, and it does no
// '#' conversion. A null becomes "", so callers can use the result directly.
const char* ArgString(int argc, RValue* args, int index) {
    const char* text = ZVArgString(argc, args, index);
    return text ? text : "";
}

void F_SplashSetCaption(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    ZV_FREE(g_splash.caption);
    g_splash.caption = ZVStrDup(ArgString(argc, args, 0));
}

// Each N yields a separate function, because a registered handler gets no extra data that could
// tell it which flag to set. N must stay below 9, the size of the flags array.
template <int N>
void F_SplashSetFlag(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    g_splash.flags[N] = ZVArgBool(argc, args, 0);
}

void F_SplashSetSize(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    g_splash.width = ZVArgInt32(argc, args, 0);
    g_splash.height = ZVArgInt32(argc, args, 1);
}
void F_SplashSetColor(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    g_splash.colour = ZVArgInt32(argc, args, 0);
}
void F_SplashSetScale(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    // ZVGetReal is not given the argument count, so the count is checked here. A missing argument
    // stores 0, not the initial scale of 1.
    g_splash.scale = argc > 0 ? ZVGetReal(args, 0) : 0;
}

// Shared by splash_show_video and show_video. Splash_FullScreen is read at the time of the call,
// so whoever wants another mode must set it first. IO_Clear runs after a failed show too.
void SplashVideo(const char* file, bool loop) {
    if (!ShowVideo(file, Splash_FullScreen, loop)) Error_ReportRuntime("Video file not found (or name too long).", false);
    IO_Clear();
}
void SplashImage(const char* file, int32_t delay) {
    if (!ShowImage(file, Splash_FullScreen, delay)) Error_ReportRuntime("Image file not found.", false);
    IO_Clear();
}
void SplashText(const char* file, int32_t delay) {
    if (!ShowText(file, Splash_FullScreen, g_splash.colour, delay)) Error_ReportRuntime("Text file not found.", false);
    IO_Clear();
}

void F_SplashShowVideo(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    SplashVideo(ArgString(argc, args, 0), ZVArgBool(argc, args, 1));
}
void F_SplashShowImage(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    SplashImage(ArgString(argc, args, 0), ZVArgInt32(argc, args, 1));
}
void F_SplashShowText(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    SplashText(ArgString(argc, args, 0), ZVArgInt32(argc, args, 1));
}

// The two switches are kept as opposites. They are not restored after a show, so the mode chosen
// by show_video, show_image or show_text also applies to later splash_show_* calls.
void SetSplashFull(bool full) {
    Splash_FullScreen = full;
    Splash_MainWindow = !full;
}
void F_ShowVideo(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    // Must come before SplashVideo, which reads the mode. The script's order is file, full screen,
    // loop.
    SetSplashFull(ZVArgBool(argc, args, 1));
    SplashVideo(ArgString(argc, args, 0), ZVArgBool(argc, args, 2));
}
void F_ShowImage(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    SetSplashFull(ZVArgBool(argc, args, 1));
    SplashImage(ArgString(argc, args, 0), ZVArgInt32(argc, args, 2));
}
void F_ShowText(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    SetSplashFull(ZVArgBool(argc, args, 1));
    // Overwrites the colour set by splash_set_color, and the new one stays in force for later
    // splash_show_text calls.
    g_splash.colour = ZVArgInt32(argc, args, 2);
    SplashText(ArgString(argc, args, 0), ZVArgInt32(argc, args, 3));
}

// ------------------------------------------------------------- dialogs

// A connected debugger sees the game block in a modal dialog.
void LogModal() {
    if (Game_LayerEra && Game_DebuggerOff == 0 && Platform_Host.Debug_IsConnected())
        Platform_Host.Debug_LogEventText(1, "Show modal dialog");
}

void F_ShowMessage(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    ArgText text(argc, args, 0);
    // Logged before the dialog opens, since this function does not continue until ShowMessage
    // returns.
    LogModal();
    ShowMessage(text.Text());
    IO_Clear();
}

void F_ShowQuestion(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    ArgText text(argc, args, 0);
    LogModal();
    SetNumber(result, Dialog_Question(Dialog_Caption(), text.Text()));
    IO_Clear();
}

// The asynchronous forms give the script the number returned by DialogQuery_Message or
// DialogQuery_Question, and they log no modal dialog.
void F_ShowMessageAsync(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    ArgText text(argc, args, 0);
    SetNumber(result, DialogQuery_Message(Dialog_Caption(), text.Text()));
    IO_Clear();
}

void F_ShowQuestionAsync(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    ArgText text(argc, args, 0);
    SetNumber(result, DialogQuery_Question(Dialog_Caption(), text.Text()));
    IO_Clear();
}

void F_ShowError(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    Error_ReportRuntime(ArgString(argc, args, 0), ZVArgBool(argc, args, 1));
    if (Game_LayerEra && Game_DebuggerOff == 0) Platform_Host.Debug_LogEventText(1, "Show error");
}

// The default text goes through ArgText and gets its '#' newlines converted; the prompt goes
// through ArgString and does not.
void F_GetString(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    ArgText fallback(argc, args, 1);
    // Starts as null, so a dialog that leaves it untouched gives the script "". The answer belongs
    // to this function and is freed once the result has been made from it.
    char* answer = nullptr;
    Dialog_InputString(Dialog_Caption(), ArgString(argc, args, 0), fallback.Text(), &answer);
    ZVCreateString(result, answer ? answer : "");
    ZV_FREE(answer);
    IO_Clear();
}

void F_GetInteger(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    ArgText fallback(argc, args, 1);
    char* answer = nullptr;
    Dialog_InputString(Dialog_Caption(), ArgString(argc, args, 0), fallback.Text(), &answer);
    // strtod reads the leading number and ignores the rest: "12abc" gives 12, "abc" gives 0, and
    // "3.5" stays 3.5 because nothing is rounded.
    SetNumber(result, answer ? strtod(answer, nullptr) : 0);
    ZV_FREE(answer);
    IO_Clear();
}

// Also registered as get_integer_async, so the query itself is the same for text and numbers.
void F_GetStringAsync(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    ArgText fallback(argc, args, 1);
    SetNumber(result, DialogQuery_Input(Dialog_Caption(), ArgString(argc, args, 0), fallback.Text()));
}

void F_GetLoginAsync(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetNumber(result, DialogQuery_Login(ArgString(argc, args, 0), ArgString(argc, args, 1)));
}

// ------------------------------------------------------------- stubs

const char* const kMessageLines[] = {
    "message_background(back) not impleneted\n",
    "message_button(spr) not impleneted\n",
    "message_alpha(alpha) not impleneted\n",
    "message_text_font(name,size,color,style) not impleneted\n",
    "message_button_font(name,size,color,style) not impleneted\n",
    "message_input_font(name,size,color,style) not impleneted\n",
    "message_mouse_color(col) not impleneted\n",
    "message_input_color(col) not impleneted\n",
    "message_position(x,y) not impleneted\n",
    "message_size(w,h)not impleneted\n",
    "message_caption(show,str) not impleneted\n",
};

// N picks the line to print. The order of kMessageLines must therefore match the name, argument
// count and handler tables in Interaction_RegisterFunctions. The script's result is left
// untouched.
template <int N>
void F_Say(RValue*, CInstance*, CInstance*, int, RValue*) {
    MainConsole->Output("%s", kMessageLines[N]);
}

// Common body of the unsupported calls. A null result means the builtin leaves the script's result
// alone, as show_info does; clear is false only for load_info.
void StubAnswer(RValue* result, const char* line, double value, bool clear) {
    MainConsole->Output("%s", line);
    if (result) SetNumber(result, value);
    if (clear) IO_Clear();
}

void F_ShowMessageExt(RValue* result, CInstance*, CInstance*, int, RValue*) {
    // Answers 1, where the other stubs that return a number answer 0.
    StubAnswer(result, "show_message_ext(str,but1,but2,but3) not impleneted\n", 1, true);
}
void F_ShowMenu(RValue* result, CInstance*, CInstance*, int, RValue*) {
    StubAnswer(result, "show_menu(str,default) not implemented.\n", 0, true);
}
void F_ShowMenuPos(RValue* result, CInstance*, CInstance*, int, RValue*) {
    StubAnswer(result, "show_menu_pos(X,Y,str,default) not implemented.\n", 0, true);
}
void F_ShowInfo(RValue*, CInstance*, CInstance*, int, RValue*) {
    StubAnswer(nullptr, "show_info(str) not supported\n", 0, true);
}
void F_LoadInfo(RValue* result, CInstance*, CInstance*, int, RValue*) {
    StubAnswer(result, "load_info(str) not supported\n", 0, false);
}
void F_GetColor(RValue* result, CInstance*, CInstance*, int, RValue*) {
    StubAnswer(result, "get_color(def) is not implemented\n", 0, true);
}

// The file pickers: this platform has no file dialog, so none returns a name.
void F_GetOpenFilename(RValue* result, CInstance*, CInstance*, int, RValue*) {
    ZVCreateString(result, "");
    IO_Clear();
}
void F_GetSaveFilename(RValue* result, CInstance*, CInstance*, int, RValue*) {
    ZVCreateString(result, "");
    IO_Clear();
}
void F_GetDirectory(RValue* result, CInstance*, CInstance*, int, RValue*) {
    MainConsole->Output("get_directory(dname) not implemented.\n");
    ZVCreateString(result, "");
    IO_Clear();
}
void F_GetDirectoryAlt(RValue* result, CInstance*, CInstance*, int, RValue*) {
    MainConsole->Output("get_directory_alt(capt,root) not implemented.\n");
    ZVCreateString(result, "");
    IO_Clear();
}

// Highscore display settings: stored for the game, read by nothing on this
// platform.
struct {
    int32_t background = -1;
    bool border = false;
    int32_t fontSize = 12;
    int32_t backColour = 0, newColour = 0, otherColour = 0;
} g_display;

// The slot owns its string, so it must hold null or memory that ZV_FREE accepts, never a literal.
// text must not point into the old string, which is freed before the copy is made. A null text
// leaves the slot null.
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
    // Without a string as font name the whole call is ignored, the size included.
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

// Stores the settings first and then shows the table the same way as highscore_show. Argument 0 is
// not read, and the back colour keeps the value from highscore_set_colors.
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
    // A position without a name gives the script "" instead of a null string.
    const char* name = HighScore_Name(ZVGetInt32(args, 0));
    ZVCreateString(result, name ? name : "");
}

}  // namespace

// The game's display name (or the default caption), copied on first use:
// the registrar runs before the header has named the game.
const char* Dialog_Caption() {
    // Later changes of Game_DisplayName do not show until the copy is dropped. If the copy fails
    // the pointer stays null, the caller gets "" and the next call tries again.
    if (!g_dialogCaption) g_dialogCaption = ZVStrDup(Game_DisplayName ? Game_DisplayName : "");
    return g_dialogCaption ? g_dialogCaption : "";
}

// Ten rows from y1 down, (y2 - y1) / 10 apart: the name at x1 and the score
// ending at x2, in the current font, colour and alignment.
void F_DrawHighscore(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    int32_t x1 = ZVArgInt32(argc, args, 0), y1 = ZVArgInt32(argc, args, 1);
    int32_t x2 = ZVArgInt32(argc, args, 2), y2 = ZVArgInt32(argc, args, 3);
    // The difference is taken in 64 bits, as two far-apart int32 values could overflow. With y1 =
    // 100 and y2 = 300 the step is 20 and the rows lie at 100, 120 and so on to 280. Division
    // drops the remainder, so a height of 95 gives 9.
    int32_t step = static_cast<int32_t>((static_cast<int64_t>(y2) - y1) / 10);
    int64_t y = y1;
    for (int place = 1; place <= 10; ++place, y += step) {
        const char* name = HighScore_Name(place);
        // HighScore_Name returns a const string, so the drawing call gets a temporary copy. If the
        // copy fails only the name is skipped and the score is still drawn.
        char* copy = ZVStrDup(name ? name : "");
        if (copy) {
            GR_Text_Draw(copy, -1, -1, static_cast<float>(x1), static_cast<float>(y));
            ZV_FREE(copy);
        }
        // The longest int32, -2147483648, needs 11 characters and a terminator, so 16 is enough.
        char score[16];
        snprintf(score, sizeof score, "%d", HighScore_Value(place));
        // Right-aligns the score by measuring it: with x2 = 400 and a width of 35 it starts at
        // 365.
        float width = static_cast<float>(GR_Text_Width(score, -1));
        GR_Text_Draw(score, -1, -1, static_cast<float>(x2) - width, static_cast<float>(y));
    }
}

void Interaction_RegisterFunctions() {
    // Drops a caption copied earlier, so the next dialog takes the display name that is current by
    // then.
    ZV_FREE(g_dialogCaption);
    g_dialogCaption = nullptr;

    Function_Add("splash_set_caption", F_SplashSetCaption, 1);
    Function_Add("splash_set_fullscreen", F_SplashSetFlag<0>, 1);
    Function_Add("splash_set_border", F_SplashSetFlag<1>, 1);
    Function_Add("splash_set_size", F_SplashSetSize, 2);
    Function_Add("splash_set_adapt", F_SplashSetFlag<2>, 1);
    Function_Add("splash_set_top", F_SplashSetFlag<3>, 1);
    Function_Add("splash_set_color", F_SplashSetColor, 1);
    Function_Add("splash_set_main", F_SplashSetFlag<4>, 1);
    Function_Add("splash_set_scale", F_SplashSetScale, 1);
    Function_Add("splash_set_cursor", F_SplashSetFlag<5>, 1);
    Function_Add("splash_set_interrupt", F_SplashSetFlag<6>, 1);
    Function_Add("splash_set_stop_key", F_SplashSetFlag<7>, 1);
    Function_Add("splash_set_stop_mouse", F_SplashSetFlag<8>, 1);
    Function_Add("splash_show_video", F_SplashShowVideo, 2);
    Function_Add("splash_show_image", F_SplashShowImage, 2);
    Function_Add("splash_show_text", F_SplashShowText, 2);
    Function_Add("show_image", F_ShowImage, 3);
    Function_Add("show_video", F_ShowVideo, 3);
    Function_Add("show_text", F_ShowText, 4);
    Function_Add("show_message", F_ShowMessage, 1);
    Function_Add("show_question", F_ShowQuestion, 1);
    Function_Add("show_message_async", F_ShowMessageAsync, 1);
    Function_Add("show_question_async", F_ShowQuestionAsync, 1);
    Function_Add("show_error", F_ShowError, 2);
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
    Function_Add("draw_highscore", F_DrawHighscore, 4);
    Function_Add("show_message_ext", F_ShowMessageExt, 4);
    // These three tables and kMessageLines run in parallel: entry 2 is message_alpha, with one
    // argument, F_Say<2> and the third line. A new entry needs a row in all four at the same
    // position, and the loop bound of 11 raised.
    static const char* const kMessageNames[] = {
        "message_background", "message_button",      "message_alpha",       "message_text_font",
        "message_button_font", "message_input_font", "message_mouse_color", "message_input_color",
        "message_position",   "message_size",        "message_caption"};
    static const int kMessageArgs[] = {1, 1, 1, 4, 4, 4, 1, 1, 2, 2, 2};
    static const BuiltinHandler kMessageHandlers[] = {
        F_Say<0>, F_Say<1>, F_Say<2>,  F_Say<3>,
        F_Say<4>, F_Say<5>, F_Say<6>,  F_Say<7>,
        F_Say<8>, F_Say<9>, F_Say<10>};
    for (int i = 0; i < 11; ++i) Function_Add(kMessageNames[i], kMessageHandlers[i], kMessageArgs[i]);
    Function_Add("show_menu", F_ShowMenu, 2);
    Function_Add("show_menu_pos", F_ShowMenuPos, 4);
    Function_Add("show_info", F_ShowInfo, 0);
    Function_Add("load_info", F_LoadInfo, 1);
    Function_Add("get_string", F_GetString, 2);
    Function_Add("get_integer", F_GetInteger, 2);
    Function_Add("get_string_async", F_GetStringAsync, 2);
    Function_Add("get_integer_async", F_GetStringAsync, 2);
    Function_Add("get_login_async", F_GetLoginAsync, 2);
    Function_Add("get_color", F_GetColor, 1);
    // The plain and _ext names share one handler, which reads no arguments; only the registered
    // argument count differs.
    Function_Add("get_open_filename", F_GetOpenFilename, 2);
    Function_Add("get_open_filename_ext", F_GetOpenFilename, 4);
    Function_Add("get_save_filename", F_GetSaveFilename, 2);
    Function_Add("get_save_filename_ext", F_GetSaveFilename, 4);
    Function_Add("get_directory", F_GetDirectory, 1);
    Function_Add("get_directory_alt", F_GetDirectoryAlt, 2);
    // Registered last, after the names above. Game_LayerEra, which also gates the debugger
    // messages in this file, is handed on to the input subsystem.
    Input_RegisterInteractionFunctions(Game_LayerEra);
}
