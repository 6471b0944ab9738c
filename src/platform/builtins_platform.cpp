// The platform builtin family: virtual keys, URLs, the advertising,
// analytics and game-service names, Windows Phone tiles, release mode and
// running another game, the console and store names, achievements and
// cloud saves, display, GUI and device input, digests and base64, and the
// operating-system queries. On this platform most services do not exist:
// their builtins coerce their arguments and do nothing, or answer a fixed
// value, so that games written for other devices run unchanged.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "data/async_requests.h"
#include "data/data.h"
#include "draw/draw.h"
#include "foundation/console.h"
#include "foundation/digests.h"
#include "foundation/file_utils.h"
#include "foundation/memory_manager.h"
#include "foundation/text.h"
#include "foundation/threads.h"
#include "foundation/timing.h"
#include "input/input.h"
#include "io/io.h"
#include "jslib/jslib.h"
#include "objects/objects.h"
#include "platform/platform.h"
#include "rooms/rooms.h"
#include "runtime/runtime.h"
#include "script/array.h"
#include "script/coercion.h"
#include "script/function_table.h"
#include "script/script.h"
#include "script/scripts.h"
#include "script/value.h"

namespace {

// Gives each handler the same signature, so that it can be stored in the function table by
// Function_Add. The two instance pointers are left unnamed because none of these builtins reads
// the calling or the other instance. A handler that does not write result leaves it as the caller
// set it, which is what the (void)result lines mark.
#define PLATFORM_HANDLER(name) void name(RValue* result, CInstance*, CInstance*, int argc, RValue* args)

// Releases what the result holds before overwriting it, because RValue_SetReal also runs on
// uninitialised values here and so cannot free anything itself. Handlers may therefore call this
// more than once, for example 0 first as the answer for an early return and the real answer later.
void SetReal(RValue* result, double value) {
    if (RValue_KindNeedsRelease(result->kind)) RValue_Free(result);
    RValue_SetReal(result, value);
}

// A string result; null gives a string with no text.
void SetText(RValue* result, const char* text) { ZVCreateString(result, text); }

// Tests the kind through RValue_Kind and converts nothing, so a number is not accepted as text
// here, unlike in the ZVArg calls that coerce.
bool IsString(const RValue* value) { return RValue_Kind(value) == VALUE_STRING; }

// Booleans and both integer kinds count as numbers, not just reals. Everything else, such as text,
// arrays and undefined, is refused.
bool IsNumber(const RValue* value) {
    switch (RValue_Kind(value)) {
        case VALUE_REAL:
        case VALUE_INT32:
        case VALUE_INT64:
        case VALUE_BOOL:
            return true;
        default:
            return false;
    }
}

// Coerces the arguments a builtin documents, in order, so that a wrong kind
// is reported as it would be on a platform that uses them.
void CoerceStrings(int argc, RValue* args, int first, int count) {
    // The returned text is dropped on purpose: the call is made for the error it reports on a
    // wrong kind. The range is first up to but not including first + count, so first 0 and count 2
    // look at arguments 0 and 1.
    for (int i = first; i < first + count; ++i) ZVArgString(argc, args, i);
}
// Works like CoerceStrings, for whole numbers. CoerceInts(argc, args, 1, 3) looks at arguments 1,
// 2 and 3.
void CoerceInts(int argc, RValue* args, int first, int count) {
    for (int i = first; i < first + count; ++i) ZVArgInt32(argc, args, i);
}

// ------------------------------------------------------------ virtual keys

bool VirtualKeyHandle(int argc, RValue* args, int* slot) {
    // Turns the handle a game holds into an index of IO_VirtualButtons. Handles run from 1 to
    // IO_VirtualButtonCount and the index is one lower, so handle 1 is slot 0. The slot is written
    // only on success, so callers must test the return value before using it.
    const int32_t handle = ZVArgInt32(argc, args, 0);
    // Refusing zero and below also catches the -1 that F_VirtualKeyAdd answers when no button was
    // free, so a game that passes that failure straight on gets an error instead of touching
    // memory before the array.
    if (handle <= 0 || handle > IO_VirtualButtonCount) {
        ZVError("Illegal virtual key handle");
        return false;
    }
    *slot = handle - 1;
    return true;
}

// Claims a free button and answers its handle, or -1 when every slot is taken. All five arguments
// are read before the slot is looked for, so an argument of the wrong kind is reported even when
// the table is full.
PLATFORM_HANDLER(F_VirtualKeyAdd) {
    const int32_t x = ZVArgInt32(argc, args, 0), y = ZVArgInt32(argc, args, 1);
    const int32_t w = ZVArgInt32(argc, args, 2), h = ZVArgInt32(argc, args, 3);
    const int32_t key = ZVArgInt32(argc, args, 4);
    const int slot = IO_Find_Free_Virtual_Button();
    if (slot < 0) return SetReal(result, -1.0);
    VirtualButton& b = IO_VirtualButtons[slot];
    // The button stores its own slot number, from which the handle is made below. The narrowing
    // cast holds as long as IO_VirtualButtonCount fits in 16 signed bits.
    b.index = static_cast<int16_t>(slot);
    b.x = x;
    b.y = y;
    b.w = w;
    b.h = h;
    // The far edges are stored next to the size, so code that changes x, y, w or h later has to
    // update these too. With x 10 and w 32, right is 42, the first column past the button.
    b.right = x + w;
    b.bottom = y + h;
    b.key = key;
    // A slot is reused after a delete, so these fields are reset here and no value from an earlier
    // button is carried over.
    b.u = b.v = b.button = 0;
    // A plain assignment rather than an or: it clears the visible bit an earlier button may have
    // left. A new button is therefore hidden until F_VirtualKeyShow sets that bit.
    b.flags = VIRTUAL_BUTTON_IN_USE;
    // The handle is the slot plus one, the reverse of what VirtualKeyHandle does. Zero is thus no
    // valid handle, and an uninitialised zero in a game cannot name the first button.
    SetReal(result, b.index + 1.0);
}

PLATFORM_HANDLER(F_VirtualKeyDelete) {
    (void)result;
    int slot = 0;
    // A bad handle has already been reported by VirtualKeyHandle, so nothing is left to do when it
    // returns false. Once the slot is deleted, F_VirtualKeyAdd may hand the same handle out again
    // for a new button.
    if (VirtualKeyHandle(argc, args, &slot)) IO_Delete_Virtual_Button(slot);
}

PLATFORM_HANDLER(F_VirtualKeyShow) {
    (void)result;
    int slot = 0;
    // Sets just the visible bit and keeps the in-use bit, so showing a button twice changes
    // nothing.
    if (VirtualKeyHandle(argc, args, &slot)) IO_VirtualButtons[slot].flags |= VIRTUAL_BUTTON_VISIBLE;
}

PLATFORM_HANDLER(F_VirtualKeyHide) {
    (void)result;
    int slot = 0;
    if (VirtualKeyHandle(argc, args, &slot)) {
        // Clears just the visible bit, so the button keeps its slot, its handle and its key and
        // can be shown again. The cast is needed because ~ and & work on int, which is wider than
        // the 16-bit field.
        IO_VirtualButtons[slot].flags = static_cast<uint16_t>(IO_VirtualButtons[slot].flags & ~VIRTUAL_BUTTON_VISIBLE);
    }
}

// -------------------------------------------------------------------- URLs

// "file://" and the absolute path, every byte outside the unreserved set and
// '/' percent-encoded, so that no name can change what the opener reads.
std::string FileUrl(const char* path) {
    // Answers an empty string when no absolute path can be made; OpenUrl tests for that before it
    // opens anything. The encoding is per byte, so the text needs no valid UTF-8.
    std::string absolute;
    if (path[0] == '/') {
        absolute = path;
    } else {
        // With a null second argument realpath allocates the buffer with malloc, so it goes back
        // through free and not through ZV_FREE, which is for the engine's own memory. It also
        // resolves symbolic links and any "." or ".." parts.
        char* real = realpath(path, nullptr);
        if (real) {
            absolute = real;
            free(real);
        } else {
            // realpath fails when the file or a folder on the way does not exist. The path is then
            // joined to the working directory by hand, which needs no existing file but leaves "."
            // and ".." parts as they are.
            char here[PATH_MAX];
            if (getcwd(here, sizeof here) == nullptr) return std::string();
            absolute = std::string(here) + "/" + path;
        }
    }
    static const char kHex[] = "0123456789ABCDEF";
    std::string url = "file://";
    // The loop variable is unsigned so that bytes from 0x80 up stay positive: c >> 4 then gives 0
    // to 15 and stays inside kHex. With a signed char it would give a negative index.
    for (unsigned char c : absolute) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~' || c == '/') {
            url += static_cast<char>(c);
        } else {
            // High half first, then the low half. A space, 0x20, becomes %20, and the two UTF-8
            // bytes C3 A9 become %C3%A9. The percent sign is not in the unreserved set, so a file
            // name that holds "%2F" becomes "%252F" and is not read as a slash.
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 15];
        }
    }
    return url;
}

// Shared by the three URL builtins. Text without a protocol is taken as the name of a game file
// and turned into a file URL by FileUrl; text with one goes to the platform as it stands, unless
// it is a file URI the game wrote itself.
void OpenUrl(RValue* result, int argc, RValue* args) {
    // Set before the checks, so that each early return below still answers 0. A successful open
    // answers 0 as well, so a script cannot tell the two apart by the result.
    SetReal(result, 0.0);
    if (argc != 1) return ZVError("Illegal argument count");
    if (!IsString(&args[0])) return ZVError("Illegal argument type");
    const char* text = ZVGetString(args, 0);
    if (text == nullptr) text = "";
    const char* colon = strchr(text, ':');
    // A colon in second place is read as a drive letter, so "C:notes.txt" is looked up as a file
    // name while "mailto:someone" goes on as a URL. One consequence is that a protocol needs at
    // least two letters to be seen as one.
    if (colon == nullptr || colon == text + 1) {
        // A file name (a drive letter's colon included): the save area's
        // file first, then the bundle's.
        std::string url;
        if (LoadSave_SaveFileExists(text)) {
            char* path = LoadSave_SavePath(text);
            // The path belongs to this function and is freed once FileUrl has made its own copy.
            // The url stays empty when no path could be built.
            if (path) url = FileUrl(path);
            ZV_FREE(path);
        } else if (LoadSave_BundleFileExists(text)) {
            char* path = LoadSave_BundlePath(text);
            if (path) url = FileUrl(path);
            ZV_FREE(path);
        } else {
            return ZVError(
                "Protocol missing from URL. Should start with http, https, mailto etc or reference a saved or "
                "included file.");
        }
        if (!url.empty()) {
            Platform_OpenURL(url.c_str());
            return;
        }
    }
    if (strncasecmp(text, "file:/", 6) == 0) return ZVError("file URI protocol not support.");
    Platform_OpenURL(text);
}

PLATFORM_HANDLER(F_UrlOpen) { OpenUrl(result, argc, args); }
// The target and the options are not read: only the first argument is passed on.
PLATFORM_HANDLER(F_UrlOpenExt) { OpenUrl(result, argc >= 1 ? 1 : 0, args); }
// Passing 1 hides the extra arguments from the count check in OpenUrl. Passing 0 when there are
// none makes that check report the missing argument before args[0] is read.
PLATFORM_HANDLER(F_UrlOpenFull) { OpenUrl(result, argc >= 1 ? 1 : 0, args); }
// There is no web page around the game here, so the answer is a fixed text. The argument is
// neither read nor checked.
PLATFORM_HANDLER(F_UrlGetDomain) {
    (void)argc, (void)args;
    SetText(result, "localhost");
}

// ------------------------------------ advertising, ratings, analytics, services

constexpr int32_t kAdSlots = 5;

// Checks the slot number in the given argument against 0 to kAdSlots - 1, so 4 passes and 5 is
// reported. The slot itself is not handed back, because nothing is kept per slot: callers need
// only know whether to go on.
bool AdSlot(int argc, RValue* args, int index) {
    const int32_t slot = ZVArgInt32(argc, args, index);
    if (slot < 0 || slot >= kAdSlots) {
        ZVError("Illegal advertising slot number");
        return false;
    }
    return true;
}

// Serves many names with different argument counts. It neither reads the arguments nor writes the
// result, so a wrong kind is not reported here, unlike with the coercing handlers below.
PLATFORM_HANDLER(F_NoEffect) { (void)result, (void)argc, (void)args; }
// Fixed answer for queries whose honest reply on this platform is no or none, such as whether an
// advertisement is available. It can be registered under any argument count because it reads no
// argument.
PLATFORM_HANDLER(F_ReturnZero) {
    (void)argc, (void)args;
    SetReal(result, 0.0);
}
PLATFORM_HANDLER(F_ReturnOne) {
    (void)argc, (void)args;
    SetReal(result, 1.0);
}
// Used for the names in kConsoleStoreNames. As 0 can be a real answer of a query, such as a count
// or an index, -1 keeps "not there" apart from it.
PLATFORM_HANDLER(F_ReturnMinusOne) {
    (void)argc, (void)args;
    SetReal(result, -1.0);
}
// Gives text rather than a number, so a script that joins the answer to other text or measures its
// length still gets a string.
PLATFORM_HANDLER(F_EmptyText) {
    (void)argc, (void)args;
    SetText(result, nullptr);
}

// The number of texts is a template parameter because handlers are plain function pointers and
// cannot carry data. Each count used at registration becomes its own function: F_CoerceStrings<3>
// looks at arguments 0, 1 and 2. A builtin may be registered with more arguments than are coerced,
// and the rest go unread.
template <int Strings>
PLATFORM_HANDLER(F_CoerceStrings) {
    (void)result;
    CoerceStrings(argc, args, 0, Strings);
}
// The whole-number counterpart of F_CoerceStrings. It is registered with 2 and with 3, and the
// result is left untouched.
template <int Ints>
PLATFORM_HANDLER(F_CoerceInts) {
    (void)result;
    CoerceInts(argc, args, 0, Ints);
}

PLATFORM_HANDLER(F_AdsMove) {
    (void)result;
    // The slot is the last argument but is checked first, so a bad slot is reported and the two
    // positions are then not looked at.
    if (AdSlot(argc, args, 2)) CoerceInts(argc, args, 0, 2);
}
PLATFORM_HANDLER(F_AdsDisable) {
    (void)result;
    // The return value is dropped: the call is made for the error AdSlot raises on a bad slot
    // number.
    AdSlot(argc, args, 0);
}
PLATFORM_HANDLER(F_AdsDisplaySize) {
    // Serves width and height alike, as nothing is shown and both are 0. After a bad slot the
    // result keeps what the caller put there.
    if (AdSlot(argc, args, 0)) SetReal(result, 0.0);
}

PLATFORM_HANDLER(F_AchievementMapLeaderboard) {
    (void)result;
    CoerceStrings(argc, args, 0, 2);
    // The third argument is looked at only when exactly three were passed, so a call with two
    // raises no error for the missing one.
    if (argc == 3) ZVGetInt32(args, 2);
}
PLATFORM_HANDLER(F_OpenfeintSendResult) {
    (void)result;
    ZVArgInt32(argc, args, 0);
    ZVArgString(argc, args, 1);
}

// Pairs after the event name: a key text and a number each; an odd last
// argument is ignored. A wrong pair is reported once every pair was looked at.
PLATFORM_HANDLER(F_AnalyticsEventExt) {
    (void)result;
    ZVArgString(argc, args, 0);
    bool malformed = false;
    // Starts at 1 to skip the event name and needs i + 1 to exist. With six arguments the pairs
    // are (1, 2) and (3, 4), and argument 5 stands alone and is skipped.
    for (int i = 1; i + 1 < argc; i += 2) {
        // The flag is set and the loop goes on, so several bad pairs give a single message.
        if (!IsString(&args[i]) || !IsNumber(&args[i + 1])) malformed = true;
    }
    if (malformed) Error_Show("malformed analytics parameter must be string, number pair", false);
}

// ------------------------------------------------------ Windows Phone tiles

const char kWinPhoneNotSupported[] = "Windows Phone functionality not supported on this platform\n";

// The name of a tile builtin and the word that stands for its argument in the usage message. Both
// point to string literals, so nothing has to be freed.
struct WinPhoneTextBuiltin {
    const char* name;
    const char* argument;
};
// The position in this table is the template argument of F_WinPhoneText and also the index used in
// Platform_RegisterFunctions. Entries added or moved here need the matching change there, or a
// builtin prints another one's name.
constexpr WinPhoneTextBuiltin kWinPhoneText[] = {
    {"winphone_tile_title", "title"},
    {"winphone_tile_back_title", "title"},
    {"winphone_tile_back_content", "content"},
    {"winphone_tile_back_content_wide", "content"},
    {"winphone_tile_front_image", "filename"},
    {"winphone_tile_front_image_small", "filename"},
    {"winphone_tile_front_image_wide", "filename"},
    {"winphone_tile_back_image", "filename"},
    {"winphone_tile_back_image_wide", "filename"},
    {"winphone_tile_icon_image", "filename"},
    {"winphone_tile_small_icon_image", "filename"},
    {"winphone_tile_small_background_image", "filename"},
};

template <int N>
PLATFORM_HANDLER(F_WinPhoneText) {
    // N picks the table row at compile time, since the handler is not told under which name it was
    // called. Row 0 with a number as argument prints "incorrect arguments to winphone_tile_title(
    // title )". A wrong call is only written to the console and raises no script error, so the
    // game runs on.
    SetReal(result, 0.0);
    if (argc == 1 && IsString(&args[0])) {
        MainConsole->Output(kWinPhoneNotSupported);
    } else {
        MainConsole->Output("incorrect arguments to %s( %s )\n", kWinPhoneText[N].name, kWinPhoneText[N].argument);
    }
}

PLATFORM_HANDLER(F_WinPhoneNotSupported) {
    (void)argc, (void)args;
    // For the tile builtins whose arguments are numbers or mixed. They are not checked at all: the
    // same message is printed and 0 is answered whatever was passed.
    SetReal(result, 0.0);
    MainConsole->Output(kWinPhoneNotSupported);
}

PLATFORM_HANDLER(F_WinPhoneTileCycleImages) {
    SetReal(result, 0.0);
    // One to nine file names are accepted, but only the kind of the first is looked at. The
    // builtin is registered with any number of arguments, so the range has to be tested here.
    if (argc >= 1 && argc <= 9 && IsString(&args[0])) {
        MainConsole->Output(kWinPhoneNotSupported);
        return;
    }
    MainConsole->Output("incorrect arguments to winphone_tile_cycle_images( filename1, filename2, ... up to filename9 )\n");
    // Unlike F_WinPhoneText this also raises a script error, after the usage line. The same text
    // is used for a wrong kind of the first argument.
    ZVError("Illegal argument count");
}

// ------------------------------------------ release mode, running another game

PLATFORM_HANDLER(F_QxlReleaseMode) {
    (void)result;
    // Half and above counts as on, so 0.5 itself switches release mode on. The application surface
    // builtins further down use a strict comparison, where 0.5 is off.
    SetReleaseMode(ZVArgReal(argc, args, 0) >= 0.5);
}

// The save-area path of the second argument and the save-area folder, kept
// with the next game for the runner core.
char* g_nextGameSavePath = nullptr;
char* g_nextGameSaveFolder = nullptr;

// Frees the old text and takes ownership of the new one, so text must come from the engine's
// allocator and must not be freed by the caller. Null is allowed and empties the slot. The new
// text is built before this runs, so it may even be derived from the old one.
void ReplaceText(char** slot, char* text) {
    ZV_FREE(*slot);
    *slot = text;
}

PLATFORM_HANDLER(F_PlayerRun) {
    (void)result;
    // Records which game is to run next and where to come back to; nothing is started in this
    // function itself. The texts are replaced one by one through ReplaceText, which owns them from
    // then on. Arguments after the second are not read.
    const char* game = ZVArgString(argc, args, 0);
    const char* save = ZVArgString(argc, args, 1);
    if (game == nullptr) game = "";
    // The bundle's game first: a file the game downloaded into its save area
    // never stands in for one it shipped with.
    char* path = LoadSave_BundleFileExists(game) ? LoadSave_BundlePath(game) : LoadSave_SavePath(game);
    // Returns before anything is replaced, so a name that cannot be resolved leaves an earlier
    // request for a next game as it was.
    if (path == nullptr) {
        MainConsole->Output("vor_aroziv_run: the game name %s names no file of the game's own\n", game);
        return;
    }
    ReplaceText(&Run_NextGame, path);
    // A copy is made because ReplaceText will free the slot later, while GameFile_Path goes on
    // belonging to the running game.
    ReplaceText(&Run_ReturnGame, GameFile_Path ? MemoryManager_CopyText(GameFile_Path) : nullptr);
    ReplaceText(&g_nextGameSavePath, save ? LoadSave_SavePath(save) : nullptr);
    ReplaceText(&g_nextGameSaveFolder, MemoryManager_CopyText(GetSavePrePend()));
    MainConsole->Output("Launching game from vor_aroziv_run..\n");
}

PLATFORM_HANDLER(F_PlayerRestarted) {
    (void)argc, (void)args;
    // Answers 1 once the first pass is over, that is when the flag is no longer set.
    SetReal(result, Run_FirstPass ? 0.0 : 1.0);
}

PLATFORM_HANDLER(F_PlayerLaunchArgs) {
    (void)argc, (void)args;
    // Without a launch address the answer is empty text, so scripts get a string in both cases.
    SetText(result, Run_LaunchAddress ? Run_LaunchAddress : "");
}

// ------------------------------------------------- console and store names

struct NamedCount {
    const char* name;
    // Handed to Function_Add unchanged by the loop in Platform_RegisterFunctions. The shared
    // handler never looks at it, so it matters to the function table alone.
    int32_t argumentCount;
};

// Services of consoles and stores this platform does not have: one handler
// answers -1 for every one of them and reads no argument.
constexpr NamedCount kConsoleStoreNames[] = {
    {"ps4_share_screenshot_enable", 1}, {"ps4_share_video_enable", 1}, {"ps4_touchpad_mouse_enable", 1},
    {"xboxone_get_user_count", 0}, {"xboxone_get_user", 1}, {"xboxone_get_activating_user", 1},
    {"xboxone_user_is_active", 1}, {"xboxone_user_is_guest", 1}, {"xboxone_user_is_signed_in", 1},
    {"xboxone_user_is_remote", 1}, {"xboxone_gamedisplayname_for_user", 1}, {"xboxone_appdisplayname_for_user", 1},
    {"xboxone_user_id_for_user", 1}, {"xboxone_agegroup_for_user", 1}, {"xboxone_gamerscore_for_user", 1},
    {"xboxone_reputation_for_user", 1}, {"xboxone_user_for_pad", 1}, {"xboxone_pad_count_for_user", 1},
    {"xboxone_pad_for_user", 2}, {"xboxone_sponsor_for_user", 2}, {"xboxone_show_account_picker", 2},
    {"xboxone_sprite_add_from_gamerpicture", 4}, {"xboxone_show_profile_card_for_user", 2},
    {"xboxone_generate_player_session_id", 0}, {"xboxone_set_savedata_user", 1}, {"xboxone_get_savedata_user", 0},
    {"xboxone_get_file_error", 0}, {"xboxone_was_terminated", 0}, {"xboxone_is_suspending", 0},
    {"xboxone_is_constrained", 0}, {"xboxone_suspend", 0}, {"xboxone_show_help", 1}, {"xboxone_check_privilege", 3},
    {"xboxone_fire_event", -1}, {"xboxone_get_stats_for_user", -1}, {"xboxone_stats_setup", 2},
    {"xboxone_stats_set_stat_real", 3}, {"xboxone_stats_set_stat_int", 3}, {"xboxone_stats_set_stat_string", 3},
    {"xboxone_stats_delete_stat", 2}, {"xboxone_stats_get_stat", 2}, {"xboxone_stats_get_stat_names", 1},
    {"xboxone_stats_add_user", 1}, {"xboxone_stats_remove_user", 1}, {"xboxone_stats_flush_user", 2},
    {"xboxone_stats_get_leaderboard", 6}, {"xboxone_stats_get_social_leaderboard", 7},
    {"xboxone_achievements_set_progress", 3}, {"xboxone_set_rich_presence", 3}, {"xboxone_matchmaking_create", 4},
    {"xboxone_matchmaking_find", 3}, {"xboxone_matchmaking_start", 1}, {"xboxone_matchmaking_stop", 1},
    {"xboxone_matchmaking_session_get_users", 1}, {"xboxone_matchmaking_session_leave", 1},
    {"xboxone_matchmaking_send_invites", 3}, {"xboxone_matchmaking_set_joinable_session", 2},
    {"xboxone_matchmaking_join_invite", 4}, {"xboxone_matchmaking_join_session", 3},
    {"xboxone_matchmaking_set_find_timeout", 1}, {"xboxone_chat_add_user_to_channel", 2},
    {"xboxone_chat_remove_user_from_channel", 2}, {"xboxone_chat_set_muted", 2}, {"xboxone_chat_get_muted", 1},
    {"xboxone_chat_add_user", 1}, {"xboxone_chat_remove_user", 1}, {"xboxone_chat_set_communication_relationship", 3},
    {"xboxone_set_service_configuration_id", 1}, {"xboxone_read_player_leaderboard", 4},
    {"xboxlive_get_user_count", 0}, {"xboxlive_get_user", 1}, {"xboxlive_get_activating_user", 1},
    {"xboxlive_user_is_active", 1}, {"xboxlive_user_is_guest", 1}, {"xboxlive_user_is_signed_in", 1},
    {"xboxlive_user_is_signing_in", 1}, {"xboxlive_user_is_remote", 1}, {"xboxlive_gamedisplayname_for_user", 1},
    {"xboxlive_appdisplayname_for_user", 1}, {"xboxlive_gamertag_for_user", -1}, {"xboxlive_user_id_for_user", 1},
    {"xboxlive_agegroup_for_user", 1}, {"xboxlive_gamerscore_for_user", 1}, {"xboxlive_reputation_for_user", 1},
    {"xboxlive_user_for_pad", 1}, {"xboxlive_pad_count_for_user", 1}, {"xboxlive_pad_for_user", 2},
    {"xboxlive_sponsor_for_user", 2}, {"xboxlive_show_account_picker", 2},
    {"xboxlive_sprite_add_from_gamerpicture", 4}, {"xboxlive_show_profile_card_for_user", 2},
    {"xboxlive_generate_player_session_id", 0}, {"xboxlive_read_player_leaderboard", 4},
    {"xboxlive_set_savedata_user", 1}, {"xboxlive_get_savedata_user", 0}, {"xboxlive_get_file_error", 0},
    {"xboxlive_fire_event", -1}, {"xboxlive_get_stats_for_user", -1}, {"xboxlive_stats_setup", 2},
    {"xboxlive_stats_set_stat_real", 3}, {"xboxlive_stats_set_stat_int", 3}, {"xboxlive_stats_set_stat_string", 3},
    {"xboxlive_stats_delete_stat", 2}, {"xboxlive_stats_get_stat", 2}, {"xboxlive_stats_get_stat_names", 1},
    {"xboxlive_stats_add_user", 1}, {"xboxlive_stats_remove_user", 1}, {"xboxlive_stats_flush_user", 2},
    {"xboxlive_stats_get_leaderboard", 6}, {"xboxlive_stats_get_social_leaderboard", 7},
    {"xboxlive_achievements_set_progress", 3}, {"xboxlive_set_rich_presence", 3}, {"xboxlive_matchmaking_create", -1},
    {"xboxlive_matchmaking_find", -1}, {"xboxlive_matchmaking_start", 1}, {"xboxlive_matchmaking_stop", 1},
    {"xboxlive_matchmaking_session_get_users", 1}, {"xboxlive_matchmaking_session_leave", 1},
    {"xboxlive_matchmaking_send_invites", 3}, {"xboxlive_matchmaking_set_joinable_session", 2},
    {"xboxlive_matchmaking_join_invite", 4}, {"xboxlive_matchmaking_join_session", 3},
    {"xboxlive_matchmaking_set_find_timeout", 1}, {"xboxlive_chat_add_user_to_channel", 2},
    {"xboxlive_chat_remove_user_from_channel", 2}, {"xboxlive_chat_set_muted", 2}, {"xboxlive_chat_get_muted", 1},
    {"xboxlive_chat_add_user", 1}, {"xboxlive_chat_remove_user", 1},
    {"xboxlive_chat_set_communication_relationship", 3}, {"xboxlive_set_service_configuration_id", 1},
    {"uwp_was_terminated", 0}, {"uwp_is_suspending", 0}, {"uwp_is_constrained", 0}, {"uwp_suspend", 0},
    {"uwp_show_help", 1}, {"uwp_check_privilege", 3},
    {"psn_get_leaderboard_score_range", 4}, {"psn_default_user_name", 0}, {"psn_name_for_pad", 1},
    {"psn_unlock_trophy", 2}, {"psn_get_trophy_unlock_state", 1}, {"psn_init_np_libs", 3}, {"psn_exit_np_libs", 0},
    {"psn_get_leaderboard_score", 2}, {"psn_post_leaderboard_score", 3}, {"psn_post_leaderboard_score_comment", 4},
    {"psn_check_np_availability", 2}, {"psn_tick_error_dialog", 0}, {"psn_get_friends_scores", 4},
    {"psn_name_for_user", 1}, {"psn_default_user", 0}, {"psn_user_for_pad", 1}, {"psn_set_content_restriction", 1},
    {"psn_load_modules", 0}, {"psn_get_avatar_url", 1}, {"psn_get_tus_data", 2}, {"psn_set_tus_data", 4},
    {"psn_get_tus_variable", 2}, {"psn_set_tus_variable", 3}, {"psn_delete_tus_data", 2},
    {"psn_content_restriction_add", 2}, {"psn_net_check", 1}, {"psn_setup_trophies", 0}, {"psn_tick", 0},
    {"psn_init_trophy", 1}, {"psn_np_status", 1}, {"psn_show_error_dialog", 1}, {"psn_check_free_space", 2},
    {"matchmaking_reset_create_params", 0}, {"matchmaking_add_create_param", 2}, {"matchmaking_session_create", 2},
    {"matchmaking_session_get_users", 1}, {"matchmaking_session_get_owner", 1}, {"matchmaking_session_set_closed", 1},
    {"matchmaking_session_set_open", 1}, {"matchmaking_session_set_hidden", 1}, {"matchmaking_reset_find_params", 0},
    {"matchmaking_add_find_param", 3}, {"matchmaking_session_find", 0}, {"matchmaking_session_join", 1},
    {"matchmaking_session_leave", 1}, {"matchmaking_session_update", 1}, {"matchmaking_start", 2},
    {"matchmaking_stop", 0}, {"matchmaking_session_invite_start", 1}, {"matchmaking_send_invites_no_ui", 4},
    {"matchmaking_send_invites", 3}, {"matchmaking_tick_invites", 0}, {"matchmaking_join_invite", 1},
    {"video_open", 1}, {"video_close", 0}, {"video_draw", 0}, {"video_set_volume", 1},
    {"switch_get_operation_mode", 0}, {"switch_get_performance_mode", 0}, {"switch_set_performance_config", 2},
    {"switch_set_cpu_boost_mode", 1}, {"switch_get_performance_config", 1},
    {"switch_language_get_desired_language", 0}, {"switch_set_local_network_mode", 1},
    {"switch_controller_vibration_permitted", 0}, {"switch_controller_show_strap_guide", 0},
    {"switch_controller_support_show", 0}, {"switch_controller_support_set_defaults", 0},
    {"switch_controller_support_set_all", 8}, {"switch_controller_support_set_identification_color", 2},
    {"switch_controller_support_set_identification_colour", 2},
    {"switch_controller_support_set_show_explain_text", 1},
    {"switch_controller_support_set_show_identification_colors", 1},
    {"switch_controller_support_set_show_identification_colours", 1},
    {"switch_controller_support_set_left_justify", 1}, {"switch_controller_support_set_permit_joycon_dual", 1},
    {"switch_controller_support_set_singleplayer_only", 1}, {"switch_controller_support_set_maintain_connections", 1},
    {"switch_controller_support_set_player_min", 1}, {"switch_controller_support_set_player_max", 1},
    {"switch_controller_support_set_explain_text", 2}, {"switch_controller_support_get_player_count", 0},
    {"switch_controller_support_get_selected_id", 0}, {"switch_controller_joycon_set_holdtype", 1},
    {"switch_controller_joycon_get_holdtype", 0}, {"switch_controller_joycon_left_connected", 1},
    {"switch_controller_joycon_right_connected", 1}, {"switch_controller_set_supported_styles", 1},
    {"switch_controller_get_supported_styles", 0}, {"switch_controller_set_handheld_activation_mode", 1},
    {"switch_controller_get_handheld_activation_mode", 0}, {"switch_controller_vibrate_hd", 6},
    {"switch_controller_acceleration", -1}, {"switch_controller_angular_velocity", -1},
    {"switch_controller_direction", -1}, {"switch_controller_angle", -1}, {"switch_controller_is_at_rest", -1},
    {"switch_controller_get_sixaxis_handle_count", 1}, {"switch_controller_set_gyro_zero_drift_mode", 2},
    {"switch_controller_get_gyro_zero_drift_mode", 3}, {"switch_controller_is_sensor_fusion_enabled", 2},
    {"switch_controller_enable_sensor_fusion", 3}, {"switch_controller_set_sensor_fusion_params", 4},
    {"switch_controller_get_sensor_fusion_params", 2}, {"switch_controller_reset_sensor_fusion_params", 2},
    {"switch_screenshot_disable", 0}, {"switch_screenshot_enable", 0}, {"switch_screenshot_set_orientation", 1},
    {"switch_recording_enable", 0}, {"switch_recording_disable", 0}, {"switch_save_data_mount", 1},
    {"switch_save_data_commit", 0}, {"switch_save_data_unmount", 0}, {"switch_theme_set", 1},
    {"switch_add_ssl_certificate", 2}, {"switch_accounts_get_accounts", 0}, {"switch_accounts_get_nickname", 1},
    {"switch_accounts_open_preselected_user", 0}, {"switch_accounts_open_user", 1}, {"switch_accounts_close_user", 1},
    {"switch_accounts_login_user", 1}, {"switch_accounts_is_user_open", 1}, {"switch_accounts_is_user_online", 1},
    {"switch_accounts_select_account", 3}, {"switch_accounts_get_online_token", 1}, {"switch_irsensor_get_mode", 1},
    {"switch_irsensor_set_mode", 2}, {"switch_irsensor_common_config_set_all", 5},
    {"switch_irsensor_common_config_set_exposure_time", 2}, {"switch_irsensor_common_config_set_light_target", 2},
    {"switch_irsensor_common_config_set_gain", 2}, {"switch_irsensor_common_config_is_negative_image_used", 2},
    {"switch_irsensor_cluster_config_set_defaults", 1}, {"switch_irsensor_cluster_config_set_window_of_interest", 5},
    {"switch_irsensor_cluster_config_set_object_pixel_count_min", 2},
    {"switch_irsensor_cluster_config_set_object_pixel_count_max", 2},
    {"switch_irsensor_cluster_config_set_object_intensity_min", 2},
    {"switch_irsensor_cluster_config_set_external_light_filtering", 2},
    {"switch_irsensor_cluster_create_state_buffer", 1}, {"switch_irsensor_moment_config_set_defaults", 1},
    {"switch_irsensor_moment_config_set_window_of_interest", 5}, {"switch_irsensor_moment_config_set_preprocess", 2},
    {"switch_irsensor_moment_config_set_preprocess_intensity_threshold", 2},
    {"switch_irsensor_moment_create_state_buffer", 1}, {"switch_irsensor_image_config_set_defaults", 1},
    {"switch_irsensor_image_config_set_format", 2}, {"switch_irsensor_image_config_set_orig_format", 2},
    {"switch_irsensor_image_config_set_trimming_format", 2}, {"switch_irsensor_image_config_set_trimming_start", 3},
    {"switch_irsensor_image_config_set_external_light_filtering", 2},
    {"switch_irsensor_image_create_state_buffers", 1}, {"switch_irsensor_hand_config_set_mode", 2},
    {"switch_irsensor_hand_create_state_buffers", 1}, {"switch_bnvib_load", 1}, {"switch_bnvib_unload", 1},
    {"switch_bnvib_get_value", 2}, {"switch_bnvib_is_looping", 1}, {"switch_bnvib_get_loop_end_position", 1},
    {"switch_bnvib_get_loop_interval", 1}, {"switch_bnvib_get_loop_start_position", 1},
    {"switch_bnvib_get_length", 1}, {"switch_bnvib_get_sampling_rate", 1}, {"switch_matchmaking_start", 1},
    {"switch_matchmaking_stop", 1}, {"switch_matchmaking_session_create", 6}, {"switch_matchmaking_session_leave", 2},
    {"switch_matchmaking_session_find", 3}, {"switch_matchmaking_session_join", 2},
    {"switch_matchmaking_session_autojoin", 3}, {"switch_gameserver_login_user", 3},
    {"switch_gameserver_logout_user", 1}, {"switch_controller_get_default_joycon_assignment", 0},
    {"switch_controller_set_default_joycon_assignment", 1}, {"switch_controller_start_lr_assignment", 0},
    {"switch_controller_stop_lr_assignment", 0}, {"switch_leaderboard_get_scores", -1},
    {"switch_leaderboard_post_score", 3}, {"switch_leaderboard_post_common_data", -1},
    {"switch_error_show_os_code", 1}, {"switch_show_store", 1}, {"switch_error_get_os_code_info", 1},
    {"switch_error_begin", 0}, {"switch_error_end", 0}, {"switch_error_set_application_code", 1},
    {"switch_error_set_dialog_message", 1}, {"switch_error_set_fullscreen_message", 1},
    {"switch_error_set_language_code", 1},
};

// ------------------------------------------------ achievements and cloud

bool PostArgumentsValid(int argc, RValue* args) {
    // The count comes first because the next test reads both args[0] and args[1]. Each failure is
    // reported here, so callers simply return on false.
    if (argc != 2) {
        ZVError("Illegal argument count");
        return false;
    }
    // Both must fit: text first, then a number of any kind IsNumber accepts. Numeric text such as
    // "5" in second place is refused and not converted.
    if (!IsString(&args[0]) || !IsNumber(&args[1])) {
        ZVError("Illegal argument type");
        return false;
    }
    return true;
}

PLATFORM_HANDLER(F_AchievementAvailable) {
    (void)argc, (void)args;
    // Platform_RegisterFunctions sets the flag to false, so this answers 0 unless something
    // changes it afterwards.
    SetReal(result, Achievements_Available() ? 1.0 : 0.0);
}

// Posts go to the platform's service while it is available; this platform
// has none, so its post hooks are empty.
PLATFORM_HANDLER(F_AchievementPost) {
    // Zero is the answer in each case, whether the arguments were wrong, the service is absent or
    // the post went through.
    SetReal(result, 0.0);
    if (!PostArgumentsValid(argc, args)) return;
    if (Achievements_Available()) {
        // The values are read and dropped, as there is no service to send them to. The arguments
        // have passed PostArgumentsValid, so a text and a number are known to be there.
        ZVGetString(args, 0);
        ZVGetFloat(args, 1);
    }
}

PLATFORM_HANDLER(F_AchievementPostScore) {
    SetReal(result, 0.0);
    // Takes the same two checks as F_AchievementPost but reads the score as a whole number instead
    // of a float.
    if (!PostArgumentsValid(argc, args)) return;
    if (Achievements_Available()) {
        ZVGetString(args, 0);
        ZVGetInt32(args, 1);
    }
}

PLATFORM_HANDLER(F_AchievementEvent) {
    (void)result;
    MainConsole->Output("Calling F_Zuvo_AchievementEvent\n");
    ZVArgString(argc, args, 0);
}

PLATFORM_HANDLER(F_AchievementLoadLeaderboard) {
    (void)result;
    // Argument 0 is text; 1, 2 and 3 are whole numbers. They are looked at in order, so the first
    // wrong one is reported first.
    ZVArgString(argc, args, 0);
    CoerceInts(argc, args, 1, 3);
}

PLATFORM_HANDLER(F_AchievementSendChallenge) {
    (void)result;
    // The order of kinds is text, text, number, number, text, which is why two helpers and a
    // single call share the five arguments.
    CoerceStrings(argc, args, 0, 2);
    CoerceInts(argc, args, 2, 2);
    ZVArgString(argc, args, 4);
}

bool CloudSaveArgumentsValid(int argc, RValue* args) {
    if (argc != 2) {
        ZVError("Illegal argument count");
        return false;
    }
    if (!IsString(&args[0]) && !IsString(&args[1])) {
        ZVError("Illegal argument type");
        return false;
    }
    return true;
}

// The platform's cloud hooks: this platform has no cloud, so a request is
// never answered and Cloud_OnResult is never called for it.
void CloudSaveHook(const char*, const char*, int32_t (*)(const CloudResult*, int32_t*)) {}
// The callback parameter is unnamed and dropped. A request made through this hook leaves nothing
// behind that would have to be cancelled or freed.
void CloudSynchroniseHook(int32_t (*)(const CloudResult*, int32_t*)) {}

PLATFORM_HANDLER(F_CloudFileSave) {
    // Answers a request id, or 0 when the arguments are wrong or the file cannot be read. The file
    // is loaded in full although the hook ignores it, so a missing file is still reported to the
    // console as it would be with a working cloud.
    SetReal(result, 0.0);
    if (!CloudSaveArgumentsValid(argc, args)) return;
    const char* name = ZVGetString(args, 0);
    const char* description = ZVGetString(args, 1);
    if (name == nullptr) name = "";
    unsigned char* data = nullptr;
    int length = 0;
    // The save area is searched before the bundle, so a file the game has written hides a shipped
    // file of the same name. If the save-area copy exists but cannot be read, the function gives
    // up and does not fall back to the bundle.
    if (LoadSave_SaveFileExists(name)) {
        data = LoadSave_ReadSaveFile(name, &length);
        if (data == nullptr) {
            // The full path is built only to make the message useful; the bare name stands in when
            // no path can be made. The path is owned here and freed after printing.
            char* path = LoadSave_SavePath(name);
            MainConsole->Output("ERROR!!! :: Failed to open file: %s\n", path ? path : name);
            ZV_FREE(path);
            return;
        }
    } else if (LoadSave_BundleFileExists(name)) {
        data = LoadSave_ReadBundleFile(name, &length);
        if (data == nullptr) {
            char* path = LoadSave_BundlePath(name);
            MainConsole->Output("ERROR!!! :: Failed to open file: %s\n", path ? path : name);
            ZV_FREE(path);
            return;
        }
    } else {
        MainConsole->Output("ERROR!!! :: Failed to open file: %s\n", name);
        return;
    }
    // The id is drawn only once the data is in memory, so a failed save uses up no request number.
    const int32_t id = Async_NextRequestId();
    CloudSaveHook(reinterpret_cast<const char*>(data), description, Cloud_OnResult);
    // The buffer still belongs to this function after the hook returns. A hook that wanted to send
    // the data later would have to copy it first.
    MemoryManager::Free(data);
    SetReal(result, id);
}

PLATFORM_HANDLER(F_CloudStringSave) {
    SetReal(result, 0.0);
    if (!CloudSaveArgumentsValid(argc, args)) return;
    const char* data = ZVGetString(args, 0);
    const char* description = ZVGetString(args, 1);
    // The texts come straight from the arguments, so there is nothing to load or free and no
    // failure between the checks and the request id.
    const int32_t id = Async_NextRequestId();
    CloudSaveHook(data, description, Cloud_OnResult);
    SetReal(result, id);
}

PLATFORM_HANDLER(F_CloudSynchronise) {
    (void)argc, (void)args;
    // Each call draws a new id even though no answer will come. A game that waits for the matching
    // event simply never receives it.
    const int32_t id = Async_NextRequestId();
    CloudSynchroniseHook(Cloud_OnResult);
    SetReal(result, id);
}

// ------------------------------------------- display, GUI and device input

constexpr float kNoGuiOffset = 2147483648.0f;
// Devices are numbered from 0 to one below this, so 9 is the last valid one.
constexpr int32_t kMouseDevices = 10;

// Used where a bad device must change nothing; the test covers negative numbers as well as those
// too high.
bool ValidDevice(int32_t device) { return device >= 0 && device < kMouseDevices; }

// The application surface's placement is computed once the first room has
// started; before that the room start computes it with the new settings.
void ReplaceGuiIfPlaced() {
    // Called after the GUI setters, never before, because the computation has to see the new size
    // and scale. With no current room it does nothing.
    if (Room_Current() != nullptr) AppSurface_ComputeScreenBounds();
}

PLATFORM_HANDLER(F_DisplayGetDpiX) {
    (void)argc, (void)args;
    // The value is asked from the system at each call and not kept, so it follows whatever
    // OS_GetDPIX reports at that moment.
    SetReal(result, OS_GetDPIX());
}
PLATFORM_HANDLER(F_DisplayGetDpiY) {
    (void)argc, (void)args;
    SetReal(result, OS_GetDPIY());
}

PLATFORM_HANDLER(F_DisplaySetGuiSize) {
    SetReal(result, 0.0);
    const int32_t width = ZVArgInt32(argc, args, 0), height = ZVArgInt32(argc, args, 1);
    // A fixed size and maximising exclude each other here: the size is stored first, then
    // maximising is switched off with scale 1 and both offsets at the no-offset mark. That mark is
    // 2 to the power 31, one more than the largest 32-bit whole number, so no whole-number offset
    // can be mistaken for it.
    GUI_SetSize(width, height);
    GUI_SetMaximise(false, kNoGuiOffset, kNoGuiOffset, 1.0f, 1.0f);
    ReplaceGuiIfPlaced();
}

PLATFORM_HANDLER(F_DisplaySetGuiMaximise) {
    (void)result;
    // Defaults for arguments that were not passed: scale 1 and no offset of its own. With one
    // argument only scaleX changes; an offset is taken over only when the arguments before it are
    // present too.
    float scaleX = 1.0f, scaleY = 1.0f, offsetX = kNoGuiOffset, offsetY = kNoGuiOffset;
    if (argc >= 1) scaleX = ZVGetFloat(args, 0);
    if (argc >= 2) scaleY = ZVGetFloat(args, 1);
    if (argc >= 3) offsetX = ZVGetFloat(args, 2);
    if (argc >= 4) offsetY = ZVGetFloat(args, 3);
    // A negative size means that none is set. F_DisplayGetGuiWidth and F_DisplayGetGuiHeight rely
    // on this and answer the window's size instead.
    GUI_SetSize(-1, -1);
    GUI_SetMaximise(true, offsetX, offsetY, scaleX, scaleY);
    ReplaceGuiIfPlaced();
}

PLATFORM_HANDLER(F_DisplayGetGuiWidth) {
    (void)argc, (void)args;
    int32_t width = 0, height = 0;
    GUI_GetSize(&width, &height);
    // Zero counts as a size that was set and is answered as it is; only a negative width falls
    // back to the window. After a maximise the answer therefore follows the window as it is
    // resized.
    SetReal(result, width >= 0 ? width : GR_Window_GetWidth());
}
PLATFORM_HANDLER(F_DisplayGetGuiHeight) {
    (void)argc, (void)args;
    int32_t width = 0, height = 0;
    GUI_GetSize(&width, &height);
    SetReal(result, height >= 0 ? height : GR_Window_GetHeight());
}

// A device outside 0..9 leaves the result as the caller set it.
template <bool Y>
PLATFORM_HANDLER(F_DeviceMouseToGui) {
    const int32_t device = ZVArgInt32(argc, args, 0);
    if (!ValidDevice(device)) return;
    // Raw window positions go through the GUI transform, which needs both coordinates even though
    // one is answered. Y is fixed at compile time, so the x and y builtins share this body.
    const float rx = static_cast<float>(Device_GetMouseXRaw(device));
    const float ry = static_cast<float>(Device_GetMouseYRaw(device));
    float gx = 0.0f, gy = 0.0f;
    GUI_TransformPoint(rx, ry, &gx, &gy);
    // Rounds down rather than towards zero: -0.5 becomes -1, while a cast would give 0 and make
    // the pixel column at the left edge count twice.
    SetReal(result, std::floor(Y ? gy : gx));
}

template <bool Y>
PLATFORM_HANDLER(F_DeviceMouseRaw) {
    // Answers the device position before any conversion to the room or the GUI layer.
    const int32_t device = ZVArgInt32(argc, args, 0);
    SetReal(result, Y ? Device_GetMouseYRaw(device) : Device_GetMouseXRaw(device));
}

template <bool Y>
PLATFORM_HANDLER(F_DeviceMouseRoom) {
    const int32_t device = ZVArgInt32(argc, args, 0);
    // Both coordinates are converted together, since the conversion takes a point, and the one
    // that was asked for is answered. The values come back as whole numbers, so no rounding is
    // needed here.
    int32_t roomX = 0, roomY = 0;
    GR_Window_WindowToRoom(Device_GetMouseXRaw(device), Device_GetMouseYRaw(device), &roomX, &roomY);
    SetReal(result, Y ? roomY : roomX);
}

// Check is one of the three IO_Check functions for held, pressed and released, bound at compile
// time so that one body serves all of them.
template <bool (*Check)(int, int)>
PLATFORM_HANDLER(F_DeviceMouseCheck) {
    const int32_t device = ZVArgInt32(argc, args, 0);
    const int32_t button = ZVArgInt32(argc, args, 1);
    // The order is swapped on purpose: scripts pass the device first and the button second, while
    // the IO functions take the button first. Both are whole numbers, so the compiler would not
    // notice a mix-up.
    SetReal(result, Check(button, device) ? 1.0 : 0.0);
}

PLATFORM_HANDLER(F_OsIsPaused) {
    (void)argc, (void)args;
    SetReal(result, Pause_Paused ? 1.0 : 0.0);
}

PLATFORM_HANDLER(F_ApplicationSurfaceEnable) {
    (void)result;
    // Only values above one half switch the surface on, so 0.5 itself means off.
    AppSurface_Enable(ZVArgReal(argc, args, 0) > 0.5);
}
PLATFORM_HANDLER(F_ApplicationSurfaceDrawEnable) {
    (void)result;
    AppSurface_SetDrawEnabled(ZVArgReal(argc, args, 0) > 0.5);
}
PLATFORM_HANDLER(F_ApplicationSurfaceIsEnabled) {
    (void)argc, (void)args;
    SetReal(result, AppSurface_IsEnabled() ? 1.0 : 0.0);
}

PLATFORM_HANDLER(F_ApplicationGetPosition) {
    (void)argc, (void)args;
    // Starts as zeros, so the array handed out holds defined numbers even if the call fills in
    // nothing.
    int32_t rect[4] = {0, 0, 0, 0};
    GR_Window_AppSurfaceRect(&rect[0], &rect[1], &rect[2], &rect[3]);
    // The old value must go before the kind is overwritten. Afterwards its reference could no
    // longer be found and the memory would leak.
    if (RValue_KindNeedsRelease(result->kind)) RValue_Free(result);
    result->flags = 0;
    result->kind = VALUE_ARRAY;
    // The result itself is passed to RefArray_Create. Kind and array pointer both have to be set
    // before the loop, because Array_SetValue works through the result value.
    result->arr = RefArray_Create(result);
    for (int i = 0; i < 4; ++i) {
        // The elements are plain reals and hold no reference, so they need no release after being
        // stored.
        RValue element;
        RValue_SetReal(&element, rect[i]);
        Array_SetValue(result, &element, i);
    }
}

// ------------------------------------------------------ digests and base64

PLATFORM_HANDLER(F_Base64Encode) {
    // Encodes the bytes of the text up to its terminator. Missing text is treated as empty.
    const char* text = ZVArgString(argc, args, 0);
    if (text == nullptr) text = "";
    const size_t length = strlen(text);
    // Room for the padded output and its terminator, in whole-number division. Four bytes give 16
    // / 3 + 4 = 9: eight characters and the end. One byte gives 1 + 4 = 5: four characters and the
    // end. The zero fill leaves a terminated string even for empty input.
    std::vector<char> out(4 * length / 3 + 4, '\0');
    Base64_Encode(text, static_cast<int>(length), out.data());
    SetText(result, out.data());
}

PLATFORM_HANDLER(F_Base64Decode) {
    const char* text = ZVArgString(argc, args, 0);
    if (text == nullptr) text = "";
    const size_t length = strlen(text);
    // One byte more than the decoder may write, so the text always ends.
    std::vector<char> out(3 * length / 4 + 5, '\0');
    // The second argument is how much the decoder may write, one less than the buffer holds, and
    // not the length of the input. For 8 input characters the buffer has 6 + 5 = 11 bytes and the
    // limit is 10. The result is taken as text, so decoded data that contains a zero byte ends
    // there.
    Base64_Decode(text, static_cast<int>(out.size() - 1), out.data(), true);
    SetText(result, out.data());
}

// Each code point as one 16-bit unit below U+10000; above, its low 16 bits
// and then the bits above them (not a surrogate pair); little-endian.
std::vector<uint8_t> UnicodeForm(const char* text) {
    std::vector<uint8_t> bytes;
    const char* at = text;
    while (*at != '\0') {
        // Moves the pointer past the character it has read, which is what makes the loop end. The
        // terminator is tested for before each call and is not added to the bytes.
        const uint32_t code = UTF8_DecodeChar(&at);
        // Appends one 16-bit unit, low byte first, independent of the byte order of the machine.
        auto unit = [&bytes](uint32_t u) {
            bytes.push_back(static_cast<uint8_t>(u & 0xff));
            bytes.push_back(static_cast<uint8_t>((u >> 8) & 0xff));
        };
        // The letter A, 0x41, gives the bytes 41 00. U+1F600 gives the unit F600 and then 0001, so
        // the bytes are 00 F6 01 00. Digests of such text depend on this exact form, so changing
        // it would change the answers games may have stored.
        unit(code & 0xffff);
        if (code >= 0x10000) unit(code >> 16);
    }
    return bytes;
}

// Wraps the MD5 calls in the Begin, Add, Text shape that the digest templates below expect. Begin
// must come first, Add may follow any number of times, and Text ends the digest, so it is called
// once and last.
struct Md5Digest {
    MD5Context context;
    void Begin() { MD5_Init(&context); }
    void Add(const void* bytes, size_t n) { MD5_Update(&context, bytes, n); }
    std::string Text() {
        MD5_Final(&context);
        // Two characters for each of the 16 bytes and one for the terminator. Each snprintf is
        // allowed 3 characters because it writes its own terminator, which the next round
        // overwrites; the last one ends the string.
        char hex[33];
        for (int i = 0; i < 16; ++i) snprintf(hex + 2 * i, 3, "%02x", context.digest[i]);
        return hex;
    }
};

// The same shape as Md5Digest, for SHA-1, so that the templates can take either type.
struct Sha1Digest {
    SHA1Context context;
    void Begin() { SHA1_Reset(&context); }
    void Add(const void* bytes, size_t n) { SHA1_Input(&context, bytes, n); }
    std::string Text() {
        // Empty text stands for a digest that could not be finished, so no half-computed value
        // reaches the script.
        if (!SHA1_Result(&context)) return std::string();
        // Five words of eight digits and the terminator. The %08x keeps leading zeros, so a word
        // of 0x1a2b prints as 00001a2b and the text is always 40 characters long; printing whole
        // words also makes it independent of byte order.
        char hex[41];
        for (int i = 0; i < 5; ++i) snprintf(hex + 8 * i, 9, "%08x", context.Intermediate_Hash[i]);
        return hex;
    }
};

template <class Digest>
PLATFORM_HANDLER(F_DigestUtf8) {
    // Hashes the bytes of the text as they are stored, without the terminator. Empty or missing
    // text gives the digest of no bytes, which is not an empty answer.
    const char* text = ZVArgString(argc, args, 0);
    if (text == nullptr) text = "";
    Digest digest;
    digest.Begin();
    digest.Add(text, strlen(text));
    SetText(result, digest.Text().c_str());
}

template <class Digest>
PLATFORM_HANDLER(F_DigestUnicode) {
    const char* text = ZVArgString(argc, args, 0);
    // Hashes the 16-bit form from UnicodeForm, so the same text gives another digest than
    // F_DigestUtf8: the letter A is one byte there and two bytes here.
    const std::vector<uint8_t> bytes = UnicodeForm(text ? text : "");
    Digest digest;
    digest.Begin();
    digest.Add(bytes.data(), bytes.size());
    SetText(result, digest.Text().c_str());
}

// A save-area file is read in pieces of at most 2048 bytes up to its size at
// opening; a bundle file through the game-file reader, whole. False when the
// file is in neither place or cannot be opened.
template <class Digest>
bool DigestFile(const char* name, Digest* digest) {
    // Prepares the digest before any file is looked for, so callers must not add anything
    // beforehand. The caller calls Text, and only when this returns true.
    digest->Begin();
    if (LoadSave_SaveFileExists(name)) {
        char* path = LoadSave_SavePath(name);
        // A descriptor of -1 covers both a path that could not be built and a failed open. In
        // either case control goes on to the bundle below instead of giving up.
        const int fd = path ? SaveArea_Open(path, O_RDONLY | O_CLOEXEC) : -1;
        ZV_FREE(path);
        if (fd >= 0) {
            struct stat st;
            int64_t remaining = fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
            uint8_t piece[2048];
            while (remaining > 0) {
                // Asks for no more than is left, so a file that grows while it is read does not
                // add to the digest. A file of 5000 bytes is read as 2048, 2048 and 904. A read
                // may return less than asked, which is why the count it returns is what gets
                // hashed and subtracted.
                const ssize_t n = read(fd, piece, remaining < 2048 ? static_cast<size_t>(remaining) : sizeof piece);
                // An interrupted read has delivered nothing, so it is simply tried again with the
                // same amount left.
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                digest->Add(piece, static_cast<size_t>(n));
                remaining -= n;
            }
            close(fd);
            return true;
        }
    }
    if (!LoadSave_BundleFileExists(name)) return false;
    int length = 0;
    unsigned char* bytes = LoadSave_ReadBundleFile(name, &length);
    if (bytes == nullptr) return false;
    // The length comes as a signed number, so it is checked before the conversion: a negative
    // value would otherwise turn into a huge size.
    digest->Add(bytes, length > 0 ? static_cast<size_t>(length) : 0);
    MemoryManager::Free(bytes);
    return true;
}

template <class Digest>
PLATFORM_HANDLER(F_DigestFile) {
    const char* name = ZVArgString(argc, args, 0);
    Digest digest;
    // Missing name and unreadable file both answer text without content. That keeps them apart
    // from an empty file, which has a 32 or 40 character digest of its own.
    if (name == nullptr || !DigestFile(name, &digest)) return SetText(result, nullptr);
    SetText(result, digest.Text().c_str());
}

// ------------------------------------------------ operating-system queries

constexpr size_t kInfoTextMax = 2047;

PLATFORM_HANDLER(F_OsGetInfo) {
    (void)argc, (void)args;
    // The map is created by the platform layer and its id is handed to the game, which then owns
    // it. Nothing here destroys it.
    const int32_t map = Platform_GetSystemInfo();
    char* id = nullptr;
    OS_GetDeviceId(&id);
    // The device id goes into the game's map and nowhere else.
    if (id && strcmp(id, "NOT YET SUPPORTED") != 0) {
        // Cut to kInfoTextMax bytes before it is stored. An id of 2047 bytes or fewer passes
        // unchanged.
        const std::string udid = std::string(id).substr(0, kInfoTextMax);
        DsMapAddString(map, "udid", udid.c_str());
    }
    // The id was allocated for this function, and the map was given its text from a separate
    // string, so it can be released here.
    ZV_FREE(id);
    SetReal(result, map);
}

PLATFORM_HANDLER(F_OsGetConfig) {
    (void)argc, (void)args;
    SetText(result, Game_ConfigName);
}

PLATFORM_HANDLER(F_OsGetLanguage) {
    (void)argc, (void)args;
    SetText(result, Platform_GetLanguage());
}

PLATFORM_HANDLER(F_OsGetRegion) {
    (void)argc, (void)args;
    SetText(result, Platform_GetRegion());
}

PLATFORM_HANDLER(F_OsPowersaveEnable) {
    (void)result;
    // Checks the kind of the argument and drops the value, as there is no power saving to switch.
    ZVArgBool(argc, args, 0);
}

// Locked: only the current orientation (always landscape, 0, here) is
// allowed; unlocked: every orientation is, as this platform's options keep
// no orientation choice.
PLATFORM_HANDLER(F_OsLockOrientation) {
    SetReal(result, 0.0);
    // Any value above zero locks, so 0.3 already does, unlike the one-half limit of the other
    // switches in this family.
    if (ZVArgReal(argc, args, 0) > 0.0) {
        const int current = 0;
        // With current fixed at 0 this is true, false, false, false. Writing it as comparisons
        // keeps exactly one of the four allowed whatever value current has.
        Display_SetOrientations(current == 0, current == 1, current == 2, current == 3);
    } else {
        Display_SetOrientations(true, true, true, true);
    }
}

PLATFORM_HANDLER(F_GetTimer) {
    (void)argc, (void)args;
    // Scripts have no other type for large counts here, so the time is passed as a real. Whole
    // numbers stay exact up to 2 to the power 53.
    SetReal(result, static_cast<double>(Timing_Time()));
}

PLATFORM_HANDLER(F_GetPlatform) {
    (void)argc, (void)args;
    SetReal(result, 6.0);
}

// ---------------------------------------------------- the callback queue

Mutex* g_callbackLock = nullptr;
// Minus one means the queue has not been created yet. It is made on the first queued callback, and
// the reader treats a negative id as nothing to do. It is read and written only while
// g_callbackLock is held.
int32_t g_callbackQueue = -1;

}  // namespace

// Stores a callback as a flat run of queue entries: script, argument count, then the arguments.
// Script 7 with "a" and 3.5 becomes 7, 2, "a", 3.5. Zuvo_Functions_ProcessCallbacks reads the same
// order, so both must change together. The lock is created by Platform_RegisterFunctions, which
// has to run first.
void Zuvo_Functions_QueueCallback(int32_t script, int argc, const RValue* args) {
    // Held until the function returns, so the entries of one record stay next to each other even
    // when several threads queue callbacks.
    MutexLock hold(g_callbackLock);
    if (g_callbackQueue < 0) g_callbackQueue = DsQueue_Create();
    // The number after the queue says how many pairs follow, each a real and a text. A null text
    // means that the real is the value. The casts give each item of a pair its exact type.
    DsQueue_EnqueuePairs(g_callbackQueue, 2, static_cast<double>(script), static_cast<const char*>(nullptr),
                         static_cast<double>(argc), static_cast<const char*>(nullptr));
    for (int i = 0; i < argc; ++i) {
        const RValue* a = &args[i];
        // A string value with no text behind it does not count as text here and takes the other
        // branch.
        if (RValue_Kind(a) == VALUE_STRING && a->str && a->str->text) {
            DsQueue_EnqueuePairs(g_callbackQueue, 1, 0.0, static_cast<const char*>(a->str->text));
        } else {
            // Any other value travels as its 8-byte payload read as a real.
            double payload = 0.0;
            // Copied with memcpy because the member may currently hold another kind. This moves
            // the bytes without converting them.
            memcpy(&payload, &a->real, sizeof payload);
            DsQueue_EnqueuePairs(g_callbackQueue, 1, payload, static_cast<const char*>(nullptr));
        }
    }
}

// Drains the queue, running one script per record. The lock is held the whole time, scripts
// included, so a thread that wants to queue a callback waits until the drain is over.
void Zuvo_Functions_ProcessCallbacks() {
    MutexLock hold(g_callbackLock);
    // The size is asked again in each round, since one round takes a whole record and not just one
    // entry.
    while (g_callbackQueue >= 0 && DsQueue_Size(g_callbackQueue) > 0) {
        RValue first;
        RValue_SetUndefined(&first);
        DsQueue_Dequeue(g_callbackQueue, &first);
        // A record starts with a script number, which is a real of zero or more. Text or a
        // negative number in that place cannot be one, and the loop drops single entries until a
        // possible start comes up.
        const bool isScript = RValue_Kind(&first) == VALUE_REAL && first.real >= 0.0;
        const int32_t script = isScript ? static_cast<int32_t>(first.real) : -1;
        // The script number was copied out above, so the value can be released before either way
        // of going on.
        RValue_Free(&first);
        if (!isScript) continue;  // not a record's start: dropped
        RValue countValue;
        RValue_SetUndefined(&countValue);
        DsQueue_Dequeue(g_callbackQueue, &countValue);
        const int32_t count = static_cast<int32_t>(RValue_AsReal(&countValue));
        RValue_Free(&countValue);
        // A negative count is treated as none, because its conversion to size_t would ask for an
        // enormous vector.
        std::vector<RValue> values(count > 0 ? static_cast<size_t>(count) : 0);
        for (RValue& v : values) {
            // The vector's values are given a defined kind first, so that the dequeue and the
            // later release find something valid to work on.
            RValue_SetUndefined(&v);
            DsQueue_Dequeue(g_callbackQueue, &v);
        }
        RValue scriptResult;
        RValue_SetUndefined(&scriptResult);
        // Points into values and owns nothing, so the vector must stay alive and unchanged until
        // Script_Perform has returned.
        ScriptArguments arguments{static_cast<int32_t>(values.size()), values.data()};
        Script_Perform(script, nullptr, nullptr, arguments.count, &scriptResult, &arguments);
        // The callback's return value has no receiver and is released, and then the arguments.
        // This happens after the call because the script may still use them while it runs.
        RValue_Free(&scriptResult);
        for (RValue& v : values) RValue_Free(&v);
    }
}

void Zuvo_Functions_Update() {
    // The platform's own per-frame hook is empty on this platform.
    AchievementCache_Update();
    Pause_Check();
}

// Sets up the state the builtins depend on and then enters their names into the function table. It
// has to run before callbacks are queued or processed, since the lock is made here. Several names
// often share one handler, the older Zuvo_ names among them, so a change to a handler reaches all
// its names.
void Platform_RegisterFunctions() {
    AchievementCache_Init();
    // Made once and kept: a second registration reuses the lock, so a thread that holds it is not
    // left with another object than the rest.
    if (g_callbackLock == nullptr) g_callbackLock = new Mutex("comsqxlcallbacks");
    AchievementCache_Load();
    // From here on the achievement posts check their arguments and send nothing.
    Achievements_SetAvailable(false);

    // The last number is the argument count given to the function table. Handlers still receive
    // the actual count in argc and use it for their own checks.
    Function_Add("virtual_key_add", F_VirtualKeyAdd, 5);
    Function_Add("Zuvo_AddVirtualKey", F_VirtualKeyAdd, 5);
    Function_Add("virtual_key_delete", F_VirtualKeyDelete, 1);
    Function_Add("Zuvo_DeleteVirtualKey", F_VirtualKeyDelete, 1);
    Function_Add("virtual_key_show", F_VirtualKeyShow, 1);
    Function_Add("Zuvo_ShowVirtualKey", F_VirtualKeyShow, 1);
    Function_Add("virtual_key_hide", F_VirtualKeyHide, 1);
    Function_Add("Zuvo_HideVirtualKey", F_VirtualKeyHide, 1);

    Function_Add("url_open", F_UrlOpen, 1);
    Function_Add("Zuvo_OpenURL", F_UrlOpen, 1);
    Function_Add("url_open_ext", F_UrlOpenExt, 2);
    Function_Add("Zuvo_OpenURL_ext", F_UrlOpenExt, 2);
    Function_Add("url_open_full", F_UrlOpenFull, 3);
    Function_Add("Zuvo_OpenURL_full", F_UrlOpenFull, 3);
    Function_Add("url_get_domain", F_UrlGetDomain, 1);

    // Five arguments are accepted but only the first two are looked at, while ads_enable takes
    // three and looks at all of them.
    Function_Add("Zuvo_EnableAds", F_CoerceInts<2>, 5);
    Function_Add("ads_enable", F_CoerceInts<3>, 3);
    Function_Add("ads_move", F_AdsMove, 3);
    Function_Add("ads_disable", F_AdsDisable, 1);
    // Takes no slot number, so it cannot share F_AdsDisable, which would look for one.
    Function_Add("Zuvo_DisableAds", F_NoEffect, 0);
    Function_Add("ads_get_display_width", F_AdsDisplaySize, 1);
    Function_Add("ads_get_display_height", F_AdsDisplaySize, 1);
    Function_Add("ads_event", F_CoerceStrings<1>, 1);
    Function_Add("ads_event_preload", F_CoerceStrings<1>, 1);
    Function_Add("ads_setup", F_CoerceStrings<1>, 2);
    Function_Add("ads_interstitial_available", F_ReturnZero, 0);
    Function_Add("ads_interstitial_display", F_ReturnZero, 0);
    Function_Add("ads_engagement_available", F_ReturnZero, 1);
    Function_Add("ads_engagement_active", F_ReturnZero, 1);
    Function_Add("ads_engagement_launch", F_NoEffect, 1);
    Function_Add("ads_set_reward_callback", F_NoEffect, 1);
    Function_Add("clickable_add", F_NoEffect, 6);
    Function_Add("clickable_add_ext", F_NoEffect, 8);
    Function_Add("clickable_change", F_NoEffect, 4);
    Function_Add("clickable_change_ext", F_NoEffect, 5);
    Function_Add("clickable_delete", F_NoEffect, 1);
    Function_Add("clickable_exists", F_NoEffect, 1);
    Function_Add("clickable_set_style", F_NoEffect, 2);
    Function_Add("shop_leave_rating", F_CoerceStrings<4>, 4);
    Function_Add("Zuvo_LeaveRating", F_CoerceStrings<4>, 4);
    Function_Add("analytics_event", F_CoerceStrings<1>, 1);
    Function_Add("analytics_event_ext", F_AnalyticsEventExt, FUNCTION_ANY_ARGS);
    Function_Add("openfeint_start", F_NoEffect, 0);
    Function_Add("Zuvo_OF_StartDashboard", F_NoEffect, 0);
    Function_Add("achievement_map_achievement", F_CoerceStrings<2>, 2);
    Function_Add("Zuvo_OF_AddAchievement", F_CoerceStrings<2>, 2);
    Function_Add("achievement_map_leaderboard", F_AchievementMapLeaderboard, 3);
    Function_Add("Zuvo_OF_AddLeaderboard", F_AchievementMapLeaderboard, 3);
    Function_Add("openfeint_send_challenge", F_CoerceStrings<3>, 3);
    Function_Add("Zuvo_OF_SendChallenge", F_CoerceStrings<3>, 3);
    Function_Add("openfeint_send_invite", F_CoerceStrings<1>, 1);
    Function_Add("Zuvo_OF_SendInvite", F_CoerceStrings<1>, 1);
    Function_Add("openfeint_send_social", F_CoerceStrings<3>, 3);
    Function_Add("Zuvo_OF_SendSocial", F_CoerceStrings<3>, 3);
    Function_Add("openfeint_set_url", F_CoerceStrings<1>, 1);
    Function_Add("Zuvo_OF_SetURL", F_CoerceStrings<1>, 1);
    Function_Add("openfeint_accept_challenge", F_EmptyText, 0);
    Function_Add("Zuvo_OF_AcceptChallenge", F_EmptyText, 0);
    Function_Add("achievement_login_status", F_ReturnZero, 0);
    Function_Add("Zuvo_OF_IsOnline", F_ReturnZero, 0);
    Function_Add("openfeint_send_result", F_OpenfeintSendResult, 2);
    Function_Add("Zuvo_OF_SendChallengeResult", F_OpenfeintSendResult, 2);
    Function_Add("Zuvo_GetSessionKey", F_ReturnZero, 0);
    Function_Add("extension_stubfunc_real", F_ReturnZero, 0);
    Function_Add("extension_stubfunc_string", F_EmptyText, 0);

    // The index is written twice per line, for the name and for the handler, and the two must
    // agree: the handler prints the name from its own row of kWinPhoneText.
    Function_Add(kWinPhoneText[0].name, F_WinPhoneText<0>, 1);
    Function_Add(kWinPhoneText[1].name, F_WinPhoneText<1>, 1);
    Function_Add(kWinPhoneText[2].name, F_WinPhoneText<2>, 1);
    Function_Add(kWinPhoneText[3].name, F_WinPhoneText<3>, 1);
    Function_Add(kWinPhoneText[4].name, F_WinPhoneText<4>, 1);
    Function_Add(kWinPhoneText[5].name, F_WinPhoneText<5>, 1);
    Function_Add(kWinPhoneText[6].name, F_WinPhoneText<6>, 1);
    Function_Add(kWinPhoneText[7].name, F_WinPhoneText<7>, 1);
    Function_Add(kWinPhoneText[8].name, F_WinPhoneText<8>, 1);
    Function_Add(kWinPhoneText[9].name, F_WinPhoneText<9>, 1);
    Function_Add(kWinPhoneText[10].name, F_WinPhoneText<10>, 1);
    Function_Add(kWinPhoneText[11].name, F_WinPhoneText<11>, 1);
    Function_Add("winphone_tile_count", F_WinPhoneNotSupported, 1);
    Function_Add("winphone_tile_background_color", F_WinPhoneNotSupported, 1);
    Function_Add("winphone_tile_background_colour", F_WinPhoneNotSupported, 1);
    Function_Add("winphone_tile_wide_content", F_WinPhoneNotSupported, 2);
    Function_Add("winphone_tile_cycle_images", F_WinPhoneTileCycleImages, FUNCTION_ANY_ARGS);

    Function_Add("qxl_release_mode", F_QxlReleaseMode, 1);
    Function_Add("vor_aroziv_run", F_PlayerRun, 4);
    Function_Add("vor_aroziv_restarted", F_PlayerRestarted, 0);
    Function_Add("vor_aroziv_launch_args", F_PlayerLaunchArgs, 0);

    // One loop enters the whole table under the shared handler, so supporting another missing
    // service means adding a row and nothing here.
    for (const NamedCount& n : kConsoleStoreNames) Function_Add(n.name, F_ReturnMinusOne, n.argumentCount);

    Function_Add("achievement_login", F_NoEffect, 0);
    Function_Add("Zuvo_LoginAchievements", F_NoEffect, 0);
    Function_Add("achievement_logout", F_NoEffect, 0);
    Function_Add("Zuvo_LogoutAchievements", F_NoEffect, 0);
    Function_Add("achievement_available", F_AchievementAvailable, 0);
    Function_Add("Zuvo_AchievementsAvailable", F_AchievementAvailable, 0);
    Function_Add("achievement_post", F_AchievementPost, 2);
    Function_Add("Zuvo_PostAchievement", F_AchievementPost, 2);
    // Shares the handler of achievement_post, so it takes the same text and number and is checked
    // in the same way.
    Function_Add("achievement_increment", F_AchievementPost, 2);
    Function_Add("achievement_post_score", F_AchievementPostScore, 2);
    Function_Add("Zuvo_PostScore", F_AchievementPostScore, 2);
    Function_Add("achievement_event", F_AchievementEvent, 1);
    Function_Add("achievement_show", F_NoEffect, 2);
    Function_Add("achievement_show_achievements", F_NoEffect, 0);
    Function_Add("achievement_show_leaderboards", F_NoEffect, 0);
    Function_Add("achievement_load_friends", F_NoEffect, 0);
    Function_Add("achievement_get_challenges", F_NoEffect, 0);
    Function_Add("achievement_reset", F_NoEffect, 0);
    Function_Add("achievement_get_pic", F_CoerceStrings<1>, 1);
    Function_Add("achievement_get_info", F_CoerceStrings<1>, 1);
    Function_Add("achievement_load_leaderboard", F_AchievementLoadLeaderboard, 4);
    Function_Add("achievement_load_progress", F_NoEffect, 0);
    Function_Add("achievement_send_challenge", F_AchievementSendChallenge, 5);
    Function_Add("achievement_show_challenge_notifications", F_CoerceInts<3>, 3);
    Function_Add("cloud_file_save", F_CloudFileSave, 2);
    Function_Add("cloud_string_save", F_CloudStringSave, 2);
    Function_Add("cloud_synchronise", F_CloudSynchronise, 0);

    Function_Add("display_get_dpi_x", F_DisplayGetDpiX, 0);
    Function_Add("display_get_dpi_y", F_DisplayGetDpiY, 0);
    Function_Add("display_set_gui_size", F_DisplaySetGuiSize, 2);
    Function_Add("display_set_gui_maximise", F_DisplaySetGuiMaximise, 2);
    Function_Add("display_set_gui_maximize", F_DisplaySetGuiMaximise, 2);
    Function_Add("display_get_gui_width", F_DisplayGetGuiWidth, 0);
    Function_Add("display_get_gui_height", F_DisplayGetGuiHeight, 0);
    // The template argument selects the axis: false for x, true for y. The same holds for the raw
    // and room variants that follow.
    Function_Add("device_mouse_x_to_gui", F_DeviceMouseToGui<false>, 1);
    Function_Add("device_mouse_y_to_gui", F_DeviceMouseToGui<true>, 1);
    Function_Add("device_mouse_raw_x", F_DeviceMouseRaw<false>, 1);
    Function_Add("device_mouse_raw_y", F_DeviceMouseRaw<true>, 1);
    Function_Add("Zuvo_MouseXRaw", F_DeviceMouseRaw<false>, 1);
    Function_Add("Zuvo_MouseYRaw", F_DeviceMouseRaw<true>, 1);
    Function_Add("device_mouse_x", F_DeviceMouseRoom<false>, 1);
    Function_Add("device_mouse_y", F_DeviceMouseRoom<true>, 1);
    Function_Add("Zuvo_MouseX", F_DeviceMouseRoom<false>, 1);
    Function_Add("Zuvo_MouseY", F_DeviceMouseRoom<true>, 1);
    Function_Add("device_mouse_check_button", F_DeviceMouseCheck<IO_Check_Mouse_Button>, 2);
    Function_Add("Zuvo_MouseCheckButton", F_DeviceMouseCheck<IO_Check_Mouse_Button>, 2);
    Function_Add("device_mouse_check_button_pressed", F_DeviceMouseCheck<IO_Check_Mouse_Button_Pressed>, 2);
    Function_Add("Zuvo_MouseCheckButtonPressed", F_DeviceMouseCheck<IO_Check_Mouse_Button_Pressed>, 2);
    Function_Add("device_mouse_check_button_released", F_DeviceMouseCheck<IO_Check_Mouse_Button_Released>, 2);
    Function_Add("Zuvo_MouseCheckButtonReleased", F_DeviceMouseCheck<IO_Check_Mouse_Button_Released>, 2);
    // Nothing on this platform tilts the device or opens a keypad.
    Function_Add("device_get_tilt_x", F_ReturnZero, 0);
    Function_Add("device_get_tilt_y", F_ReturnZero, 0);
    Function_Add("device_get_tilt_z", F_ReturnZero, 0);
    Function_Add("Zuvo_GetTiltX", F_ReturnZero, 0);
    Function_Add("Zuvo_GetTiltY", F_ReturnZero, 0);
    Function_Add("Zuvo_GetTiltZ", F_ReturnZero, 0);
    Function_Add("device_is_keypad_open", F_ReturnZero, 0);
    Function_Add("Zuvo_IsKeypadOpen", F_ReturnZero, 0);
    // Answers 1 regardless of the window's state. Games that stop their work without focus
    // therefore keep running.
    Function_Add("window_has_focus", F_ReturnOne, 0);
    Function_Add("os_is_paused", F_OsIsPaused, 0);
    Function_Add("Zuvo_OSPauseEvent", F_OsIsPaused, 0);
    Function_Add("application_surface_enable", F_ApplicationSurfaceEnable, 1);
    Function_Add("application_surface_draw_enable", F_ApplicationSurfaceDrawEnable, 1);
    Function_Add("application_surface_is_enabled", F_ApplicationSurfaceIsEnabled, 0);
    Function_Add("application_get_position", F_ApplicationGetPosition, 0);

    Function_Add("base64_encode", F_Base64Encode, 1);
    Function_Add("base64_decode", F_Base64Decode, 1);
    Function_Add("md5_string_utf8", F_DigestUtf8<Md5Digest>, 1);
    Function_Add("md5_string_unicode", F_DigestUnicode<Md5Digest>, 1);
    Function_Add("md5_file", F_DigestFile<Md5Digest>, 1);
    Function_Add("sha1_string_utf8", F_DigestUtf8<Sha1Digest>, 1);
    Function_Add("sha1_string_unicode", F_DigestUnicode<Sha1Digest>, 1);
    Function_Add("sha1_file", F_DigestFile<Sha1Digest>, 1);

    Function_Add("os_get_info", F_OsGetInfo, 0);
    Function_Add("os_get_config", F_OsGetConfig, 0);
    Function_Add("Zuvo_GetConfig", F_OsGetConfig, 0);
    Function_Add("os_get_language", F_OsGetLanguage, 0);
    Function_Add("os_get_region", F_OsGetRegion, 0);
    Function_Add("os_request_permission", F_ReturnZero, 1);
    Function_Add("os_check_permission", F_ReturnZero, 1);
    // A fixed yes that tests nothing, so games go on to try their requests and learn of a failure
    // from those.
    Function_Add("os_is_network_connected", F_ReturnOne, 0);
    Function_Add("os_powersave_enable", F_OsPowersaveEnable, 1);
    Function_Add("os_lock_orientation", F_OsLockOrientation, 1);
    Function_Add("get_timer", F_GetTimer, 0);
    Function_Add("Zuvo_GetTimer", F_GetTimer, 0);
    Function_Add("Zuvo_GetPlatform", F_GetPlatform, 0);
    Function_Add("Zuvo_GetDevice", F_ReturnMinusOne, 0);
    Function_Add("Zuvo_GetCPUDetails", F_ReturnZero, 0);
    Function_Add("code_is_compiled", F_ReturnOne, 0);

    Platform_RegisterHeaderConstants(Game_LayerEra);
    RegisterJSRuntimeBuiltins();
}
