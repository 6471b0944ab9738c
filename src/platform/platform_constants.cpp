// The platform family's named constants: operating systems (this platform
// is os_linux, 6), devices, browsers, game-service and achievement events,
// asset kinds and data-structure kinds. The operating-system names are
// registered again here so that the platform's own values are the newest.
// "os_psp" and the on-screen keyboard constants depend on the game's header
// and are registered once it has been read.
#include "platform/platform.h"
#include "script/constants.h"
#include "script/script.h"

namespace {

// Feeds fixed tables of name and number pairs to the script constant table in two stages.
// Platform_RegisterConstants, which Platform_ServeScript puts into the interpreter's service
// table, adds the two tables that hold for every game. Platform_RegisterHeaderConstants then
// settles the names that depend on the game's mode, through its one flag. Both go through AddAll,
// so a new constant normally needs just a new row in the right table.
struct NamedValue {
    // Each row points at a string literal, which lives as long as the program, so the pointer
    // stays valid after registration.
    const char* name;
    double value;
};

constexpr NamedValue kOsBeforePsp[] = {
    {"os_unknown", -1}, {"os_win32", 0}, {"os_windows", 0}, {"os_macosx", 1},
};

// os_linux must stay equal to the 6 that GV_OsType returns for os_type, or a script's comparison
// of the two fails; likewise browser_not_a_browser and the -1 of os_browser. The os_llvm_ values
// are 65536 plus the plain system's number: os_llvm_linux is 65536 + 6 = 65542. Values may repeat
// across groups, as device_ios_ipad and device_tablet are both 2.
constexpr NamedValue kConstants[] = {
    {"os_ios", 3}, {"os_android", 4}, {"os_symbian", 5}, {"os_linux", 6}, {"os_winphone", 7}, {"os_tizen", 8},
    {"os_win8native", 9}, {"os_wiiu", 10}, {"os_3ds", 11}, {"os_psvita", 12}, {"os_bb10", 13}, {"os_ps4", 14},
    {"os_xboxone", 15}, {"os_ps3", 16}, {"os_xbox360", 17}, {"os_uwp", 18}, {"os_amazon", 19},
    {"os_llvm_win32", 65536}, {"os_llvm_macosx", 65537}, {"os_llvm_psp", 65538}, {"os_llvm_ios", 65539},
    {"os_llvm_android", 65540}, {"os_llvm_symbian", 65541}, {"os_llvm_linux", 65542}, {"os_llvm_winphone", 65543},
    {"device_ios_unknown", -1}, {"device_ios_iphone", 0}, {"device_ios_iphone_retina", 1}, {"device_ios_ipad", 2},
    {"device_ios_ipad_retina", 3}, {"device_ios_iphone5", 4}, {"device_emulator", 256}, {"device_tablet", 2},
    {"browser_not_a_browser", -1}, {"browser_unknown", 0}, {"browser_ie", 1}, {"browser_firefox", 2},
    {"browser_chrome", 3}, {"browser_safari", 4}, {"browser_safari_mobile", 5}, {"browser_opera", 6},
    {"browser_android_default", 7}, {"browser_windows_store", 8}, {"browser_tizen", 9}, {"browser_ie_mobile", 10},
    {"of_challenge_win", 0}, {"of_challenge_lose", 1}, {"of_challenge_tie", 2},
    {"leaderboard_type_number", 0}, {"leaderboard_type_time_mins_secs", 1},
    {"achievement_our_info", 1002}, {"achievement_friends_info", 1003}, {"achievement_leaderboard_info", 1004},
    {"achievement_achievement_info", 1005}, {"achievement_pic_loaded", 1006},
    {"achievement_challenge_completed", 1007}, {"achievement_challenge_completed_by_remote", 1008},
    {"achievement_challenge_received", 1009}, {"achievement_challenge_list_received", 1010},
    {"achievement_challenge_launched", 1011}, {"achievement_stat_event", 1015},
    {"achievement_filter_all_players", 0}, {"achievement_filter_friends_only", 1},
    {"achievement_filter_favorites_only", 2}, {"achievement_filter_friends_alt", 3},
    {"achievement_type_achievement_challenge", 0}, {"achievement_type_achievement_score", 1},
    {"asset_unknown", -1}, {"asset_object", 0}, {"asset_sprite", 1}, {"asset_sound", 2}, {"asset_room", 3},
    {"asset_background", 4}, {"asset_path", 5}, {"asset_script", 6}, {"asset_font", 7}, {"asset_timeline", 8},
    {"ds_type_map", 1}, {"ds_type_list", 2}, {"ds_type_stack", 3}, {"ds_type_queue", 4}, {"ds_type_grid", 5},
    {"ds_type_priority", 6},
};

// The on-screen keyboard of a layer-mode game.
constexpr NamedValue kKeyboardConstants[] = {
    {"kbv_type_default", 0}, {"kbv_type_ascii", 1}, {"kbv_type_url", 2}, {"kbv_type_email", 3},
    {"kbv_type_numbers", 4}, {"kbv_type_phone", 5}, {"kbv_type_phone_name", 6},
    {"kbv_returnkey_default", 0}, {"kbv_returnkey_go", 1}, {"kbv_returnkey_google", 2}, {"kbv_returnkey_join", 3},
    {"kbv_returnkey_next", 4}, {"kbv_returnkey_route", 5}, {"kbv_returnkey_search", 6}, {"kbv_returnkey_send", 7},
    {"kbv_returnkey_yahoo", 8}, {"kbv_returnkey_done", 9}, {"kbv_returnkey_continue", 10},
    {"kbv_returnkey_emergency", 11},
    {"kbv_autocapitalize_none", 0}, {"kbv_autocapitalize_words", 1}, {"kbv_autocapitalize_sentences", 2},
    {"kbv_autocapitalize_characters", 3},
};

// N is deduced from the array itself, so no count has to be kept in step with a table; a plain
// pointer would not compile here.
template <size_t N>
void AddAll(const NamedValue (&list)[N]) {
    for (const NamedValue& c : list) Code_Constant_AddReal(c.name, c.value);
}

}  // namespace

void Platform_RegisterConstants() {
    AddAll(kOsBeforePsp);
    AddAll(kConstants);
}

// The flag picks one of two exclusive outcomes: keyboard constants without os_psp, or os_psp
// without keyboard constants.
void Platform_RegisterHeaderConstants(bool layerMode) {
    if (layerMode) {
        // The layer era has no "os_psp", though the start-up table has it.
        Code_Constant_Withdraw("os_psp");
        // Numbering restarts at 0 for each prefix: kbv_type_url, kbv_returnkey_google and
        // kbv_autocapitalize_sentences are all 2.
        AddAll(kKeyboardConstants);
    } else {
        // 2 is the number the start-up tables leave free between os_macosx (1) and os_ios (3).
        Code_Constant_AddReal("os_psp", 2);
    }
}
