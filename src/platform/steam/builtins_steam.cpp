// The steam_* builtins. Each is a thin wrapper: without a started store layer
// it answers its off value, so a game written for the store runs anywhere;
// with it, it converts its arguments and asks the layer.
#include <cstdint>

#include "foundation/memory_manager.h"
#include "platform/platform.h"
#include "platform/steam/steam_layer.h"
#include "script/coercion.h"
#include "script/function_table.h"
#include "script/array.h"
#include "script/value.h"

namespace {

// Releases whatever counted value the slot still holds before a number goes over it, so that
// reference is not lost. A builtin may therefore set its result twice: the second call finds a
// plain number and has nothing to release.
void SetReal(RValue* result, double d) {
    if (RValue_KindNeedsRelease(result->kind)) RValue_Free(result);
    RValue_SetReal(result, d);
}
// The 64-bit form is for store ids and handles. A double holds each whole number only up to 2^53,
// about 9.0e15, and user ids lie above that.
void SetInt64(RValue* result, int64_t n) {
    if (RValue_KindNeedsRelease(result->kind)) RValue_Free(result);
    RValue_SetInt64(result, n);
}
// A null text becomes an empty string, so callers may pass on what an interface returned without
// testing it first.
void SetText(RValue* result, const char* text) {
    if (RValue_KindNeedsRelease(result->kind)) RValue_Free(result);
    ZVCreateString(result, text ? text : "");
}

// Gives each builtin the signature that Function_Add takes. The two instance parameters have no
// names because no builtin here uses them; bodies reach result, argc and args by exactly these
// names.
#define STEAM_BUILTIN(fn) void fn(RValue* result, CInstance*, CInstance*, int argc, RValue* args)

// Hands back a reference to the flag itself, so each call reads its present value. The builtins
// test it before they call into the layer.
const bool& On() { return g_bSteamInitialised; }

// Reads argument 0, which is the name in the achievement, stat, leaderboard and file builtins. A
// null becomes an empty string, so the layer gets a real pointer in either case.
const char* Name(int argc, RValue* args) {
    const char* name = ZVArgString(argc, args, 0);
    return name ? name : "";
}

STEAM_BUILTIN(F_SteamInitialised) {
    (void)argc;
    (void)args;
    // The one builtin that asks the layer without testing On() first: its answer is 1 or 0 and
    // never the -1 that stands for "off" elsewhere, so a script can use it as a plain condition.
    SetReal(result, Steam_IsInitialised() ? 1 : 0);
}

STEAM_BUILTIN(F_SteamActivateOverlay) {
    // SetReal returns void, so returning its call sets the off value and leaves in one step,
    // before any argument is read.
    if (!On()) return SetReal(result, -1);
    SetReal(result, Steam_ActivateOverlay(ZVArgInt32(argc, args, 0)));
}
STEAM_BUILTIN(F_SteamIsOverlayEnabled) {
    (void)argc;
    (void)args;
    // -1 keeps "no store layer" apart from a 0 that the layer itself answers. A script that tests
    // only for zero would not see the difference.
    SetReal(result, On() ? Steam_IsOverlayEnabled() : -1);
}
STEAM_BUILTIN(F_SteamIsOverlayActivated) {
    (void)argc;
    (void)args;
    SetReal(result, On() ? Steam_IsOverlayActivated() : -1);
}
STEAM_BUILTIN(F_SteamActivateOverlayBrowser) {
    // The failure answer goes in first, so the early return below needs no answer of its own. Note
    // that the off value of the three overlay builtins written this way is 0, not -1.
    SetReal(result, 0);
    // The interface table may be null and so may an entry in it, so both are tested before the
    // method is called.
    ISteamFriends* f = g_SteamInterfaces ? g_SteamInterfaces->friends : nullptr;
    if (!On() || !f) return;
    const char* url = ZVArgString(argc, args, 0);
    f->ActivateGameOverlayToWebPage(url ? url : "");
    // 1 means that the request was handed to the client. The call returns nothing, so whether a
    // page really opened is not known here.
    SetReal(result, 1);
}
STEAM_BUILTIN(F_SteamActivateOverlayUser) {
    SetReal(result, 0);
    ISteamFriends* f = g_SteamInterfaces ? g_SteamInterfaces->friends : nullptr;
    if (!On() || !f) return;
    const char* dialog = ZVArgString(argc, args, 0);
    // The user id is read as a 64-bit integer, since passing it through a double would round it.
    // With only one argument it is 0.
    int64_t user = argc > 1 ? ZVGetInt64(args, 1) : 0;
    // The cast to unsigned keeps all 64 bits, so an id that a script got as a signed number
    // reaches the client unchanged.
    f->ActivateGameOverlayToUser(dialog ? dialog : "", static_cast<uint64_t>(user));
    SetReal(result, 1);
}
STEAM_BUILTIN(F_SteamActivateOverlayStore) {
    SetReal(result, 0);
    ISteamFriends* f = g_SteamInterfaces ? g_SteamInterfaces->friends : nullptr;
    if (!On() || !f) return;
    // The application id is read as a signed 32-bit number and then taken as unsigned with the
    // same bits: -1 would arrive as 4294967295. The closing 0 is the flag argument, which scripts
    // cannot set.
    f->ActivateGameOverlayToStore(static_cast<uint32_t>(ZVArgInt32(argc, args, 0)), 0);
    SetReal(result, 1);
}
STEAM_BUILTIN(F_SteamGetPersonaName) {
    (void)argc;
    (void)args;
    // There are three outcomes: an empty string when the layer is off, "Unknown" when it is on but
    // has no friends interface, and otherwise the name from the client.
    if (!On()) return SetText(result, "");
    ISteamFriends* f = g_SteamInterfaces ? g_SteamInterfaces->friends : nullptr;
    SetText(result, f ? f->GetPersonaName() : "Unknown");
}
STEAM_BUILTIN(F_SteamGetUserPersonaName) {
    // Without the layer the answer is 0 here, not -1.
    SetReal(result, 0);
    if (!On()) return;
    // The answer is the number that the request returns, not the name, so a script cannot use it
    // as text.
    SetReal(result, Steam_RequestPersonaName(static_cast<uint64_t>(argc > 0 ? ZVGetInt64(args, 0) : 0)));
}
STEAM_BUILTIN(F_SteamIsUserLoggedOn) {
    (void)argc;
    (void)args;
    ISteamUser* u = g_SteamInterfaces ? g_SteamInterfaces->user : nullptr;
    // && binds tighter than ?:, so -1 covers both a layer that is off and a missing user
    // interface, while 0 means a user who is not logged on.
    SetReal(result, On() && u ? (u->BLoggedOn() ? 1 : 0) : -1);
}
STEAM_BUILTIN(F_SteamGetUserSteamId) {
    (void)argc;
    (void)args;
    ISteamUser* u = g_SteamInterfaces ? g_SteamInterfaces->user : nullptr;
    // The answer is a 64-bit integer and not a real, because the whole id would not fit a double
    // exactly. The signed cast keeps the bits, and U64 turns them back when a script passes the id
    // in again.
    SetInt64(result, On() && u ? static_cast<int64_t>(u->GetSteamID()) : -1);
}
STEAM_BUILTIN(F_SteamGetUserAccountId) {
    (void)argc;
    (void)args;
    ISteamUser* u = g_SteamInterfaces ? g_SteamInterfaces->user : nullptr;
    // Keeps the low 32 bits of the id. For 76561197960265729, which is 0x0110000100000001, the
    // answer is 1. A 32-bit number fits a double exactly, so a real is enough here.
    SetReal(result, On() && u ? static_cast<double>(static_cast<uint32_t>(u->GetSteamID())) : -1);
}
STEAM_BUILTIN(F_SteamGetAppId) {
    (void)argc;
    (void)args;
    ISteamUtils* u = g_SteamInterfaces ? g_SteamInterfaces->utils : nullptr;
    // An unsigned 32-bit id also fits a double without loss.
    SetReal(result, On() && u ? static_cast<double>(u->GetAppID()) : -1);
}
// The one argument of the language builtins is never read.
STEAM_BUILTIN(F_SteamCurrentGameLanguage) {
    (void)argc;
    (void)args;
    ISteamApps* a = g_SteamInterfaces ? g_SteamInterfaces->apps : nullptr;
    // A missing layer, a missing interface and a null from the client all end as an empty string,
    // the last of them inside SetText.
    SetText(result, On() && a ? a->GetCurrentGameLanguage() : "");
}
STEAM_BUILTIN(F_SteamAvailableLanguages) {
    (void)argc;
    (void)args;
    ISteamApps* a = g_SteamInterfaces ? g_SteamInterfaces->apps : nullptr;
    SetText(result, On() && a ? a->GetAvailableGameLanguages() : "");
}

// Only the chosen branch of ?: is evaluated, so with the layer off the name argument is not even
// converted. The other one-line builtins depend on the same thing.
STEAM_BUILTIN(F_SteamSetAchievement) { SetReal(result, On() ? Steam_SetAchievement(Name(argc, args)) : -1); }
STEAM_BUILTIN(F_SteamGetAchievement) { SetReal(result, On() ? Steam_GetAchievement(Name(argc, args)) : -1); }
STEAM_BUILTIN(F_SteamClearAchievement) { SetReal(result, On() ? Steam_ClearAchievement(Name(argc, args)) : -1); }
STEAM_BUILTIN(F_SteamSetStatInt) {
    if (!On()) return SetReal(result, -1);
    // Argument 0 is the stat's name and argument 1 its new value, converted to a 32-bit integer.
    // The float form below must be used for fractions.
    SetReal(result, Steam_SetStatInt(Name(argc, args), ZVArgInt32(argc, args, 1)));
}
STEAM_BUILTIN(F_SteamSetStatFloat) {
    if (!On()) return SetReal(result, -1);
    // Script numbers are doubles and the stat is a float, so the value is rounded on the way: 0.1
    // is stored as about 0.10000000149.
    SetReal(result, Steam_SetStatFloat(Name(argc, args), static_cast<float>(ZVArgReal(argc, args, 1))));
}
STEAM_BUILTIN(F_SteamSetStatAvgRate) {
    if (!On()) return SetReal(result, -1);
    // The second argument narrows to float while the third stays a double, the same split as in
    // ISteamUserStats::UpdateAvgRateStat, which takes a float count and a double session length.
    SetReal(result, Steam_SetStatAvgRate(Name(argc, args), static_cast<float>(ZVArgReal(argc, args, 1)),
                                         ZVArgReal(argc, args, 2)));
}
STEAM_BUILTIN(F_SteamGetStatInt) { SetReal(result, On() ? Steam_GetStatInt(Name(argc, args)) : -1); }
STEAM_BUILTIN(F_SteamGetStatFloat) { SetReal(result, On() ? Steam_GetStatFloat(Name(argc, args)) : -1); }
STEAM_BUILTIN(F_SteamGetStatAvgRate) { SetReal(result, On() ? Steam_GetStatAvgRate(Name(argc, args)) : -1); }
// The reset builtins give no answer: the result stays as the caller set it.
STEAM_BUILTIN(F_SteamResetAllStats) {
    (void)result;
    (void)argc;
    (void)args;
    // This flag is the only difference from the builtin below: false here and true there, where
    // achievements are cleared as well.
    if (On()) Steam_ResetAllStats(false);
}
STEAM_BUILTIN(F_SteamResetAllStatsAchievements) {
    (void)result;
    (void)argc;
    (void)args;
    if (On()) Steam_ResetAllStats(true);
}
STEAM_BUILTIN(F_SteamStatsReady) {
    (void)argc;
    (void)args;
    SetReal(result, On() ? Steam_StatsReady() : -1);
}

STEAM_BUILTIN(F_SteamCreateLeaderboard) {
    if (!On()) return SetReal(result, -1);
    // The two integers pass through as the script gave them; the layer decides what they select.
    SetReal(result, Steam_CreateLeaderboard(Name(argc, args), ZVArgInt32(argc, args, 1), ZVArgInt32(argc, args, 2)));
}
// Uploads: score, then an optional buffer of details and the force flag.
void Upload(RValue* result, int argc, RValue* args, int bufferArg, int forceArg) {
    // bufferArg and forceArg are positions in args, and -1 says that the builtin has no such
    // argument. That lets four builtins with different argument lists share this body.
    if (!On()) return SetReal(result, -1);
    const int32_t score = ZVArgInt32(argc, args, 1);
    // A buffer of -1 tells the layer that no details go with the score.
    const int buffer = bufferArg >= 0 ? ZVArgInt32(argc, args, bufferArg) : -1;
    // The position is tested first, so args is never read at index -1. Without a force argument
    // the flag is false.
    const bool force = forceArg >= 0 && ZVArgBool(argc, args, forceArg);
    SetReal(result, Steam_UploadScore(Name(argc, args), buffer, force, score));
}
// The two numbers must agree with the argument counts given to Function_Add: 2 here, 3 for each of
// the next two and 4 for the last.
STEAM_BUILTIN(F_SteamUploadScore) { Upload(result, argc, args, -1, -1); }
STEAM_BUILTIN(F_SteamUploadScoreExt) { Upload(result, argc, args, -1, 2); }
STEAM_BUILTIN(F_SteamUploadScoreBuffer) { Upload(result, argc, args, 2, -1); }
// For example ("Level1", 500, 7, true) uploads score 500 with the details of buffer 7 and with
// force on. In the form without a buffer, force sits at position 2 instead.
STEAM_BUILTIN(F_SteamUploadScoreBufferExt) { Upload(result, argc, args, 2, 3); }
// The type tells the three download builtins apart: 0 for a plain range, 1 for the range around
// the user and 2 for friends.
void DownloadScores(RValue* result, int argc, RValue* args, int type) {
    if (!On()) return SetReal(result, -1);
    // The friends builtin is registered with the name as its only argument, so positions 1 and 2
    // are not read for type 2 and the range is 0 to 0. For the others the bounds are signed, so a
    // negative start passes through intact.
    const int start = type == 2 ? 0 : ZVArgInt32(argc, args, 1);
    const int end = type == 2 ? 0 : ZVArgInt32(argc, args, 2);
    SetReal(result, Steam_DownloadScores(Name(argc, args), type, start, end));
}
STEAM_BUILTIN(F_SteamDownloadScores) { DownloadScores(result, argc, args, 0); }
STEAM_BUILTIN(F_SteamDownloadScoresAroundUser) { DownloadScores(result, argc, args, 1); }
STEAM_BUILTIN(F_SteamDownloadFriendsScores) { DownloadScores(result, argc, args, 2); }

STEAM_BUILTIN(F_SteamIsCloudEnabledForApp) {
    (void)argc;
    (void)args;
    SetReal(result, On() ? Steam_IsCloudEnabledForApp() : -1);
}
STEAM_BUILTIN(F_SteamIsCloudEnabledForAccount) {
    (void)argc;
    (void)args;
    SetReal(result, On() ? Steam_IsCloudEnabledForAccount() : -1);
}
STEAM_BUILTIN(F_SteamGetQuotaTotal) {
    (void)argc;
    (void)args;
    // Both quota builtins ask the same layer function; true selects the total and false, below,
    // the free part.
    SetReal(result, On() ? Steam_Quota(true) : -1);
}
STEAM_BUILTIN(F_SteamGetQuotaFree) {
    (void)argc;
    (void)args;
    SetReal(result, On() ? Steam_Quota(false) : -1);
}
STEAM_BUILTIN(F_SteamFilePersisted) { SetReal(result, On() ? Steam_FilePersisted(Name(argc, args)) : -1); }
STEAM_BUILTIN(F_SteamFileDelete) { SetReal(result, On() ? Steam_FileDelete(Name(argc, args)) : -1); }
STEAM_BUILTIN(F_SteamFileExists) { SetReal(result, On() ? Steam_FileExists(Name(argc, args)) : -1); }
STEAM_BUILTIN(F_SteamFileSize) { SetReal(result, On() ? Steam_FileSize(Name(argc, args)) : -1); }
STEAM_BUILTIN(F_SteamFileShare) { SetReal(result, On() ? Steam_FileShare(Name(argc, args)) : -1); }
STEAM_BUILTIN(F_SteamFileWrite) {
    if (!On()) return SetReal(result, -1);
    // The name is argument 0 and the text argument 1. Each is replaced by an empty string if it is
    // null, so the layer gets two real pointers.
    const char* name = Name(argc, args);
    const char* text = ZVArgString(argc, args, 1);
    SetReal(result, Steam_FileWrite(name, text ? text : "", ZVArgInt32(argc, args, 2)));
}
STEAM_BUILTIN(F_SteamFileWriteFile) {
    if (!On()) return SetReal(result, -1);
    const char* name = Name(argc, args);
    const char* local = ZVArgString(argc, args, 1);
    // The store's file name comes first and the local one second; swapping them would still
    // compile, as both are plain strings.
    SetReal(result, Steam_FileWriteFile(name, local ? local : ""));
}
STEAM_BUILTIN(F_SteamFileRead) {
    if (!On()) return SetText(result, "");
    int32_t size = 0;
    // The layer hands over a buffer that this builtin must free. A null stands for no contents and
    // gives an empty string.
    char* bytes = Steam_FileRead(Name(argc, args), &size);
    SetText(result, bytes ? bytes : "");
    // Freed only after SetText has read the bytes; in the other order the string would be made
    // from released memory.
    ZV_FREE(bytes);
}
STEAM_BUILTIN(F_SteamPublishWorkshopFile) {
    if (!On()) return SetReal(result, -1);
    const char* texts[4];
    // The four texts are passed on in script order, so position i here is also position i in the
    // layer's call. A null is replaced one by one, and the other texts are kept.
    for (int i = 0; i < 4; ++i) {
        const char* t = ZVArgString(argc, args, i);
        texts[i] = t ? t : "";
    }
    SetReal(result, Steam_PublishWorkshopFile(texts[0], texts[1], texts[2], texts[3]));
}
STEAM_BUILTIN(F_SteamIsScreenshotRequested) {
    (void)argc;
    (void)args;
    SetReal(result, On() ? Steam_IsScreenshotRequested() : -1);
}
STEAM_BUILTIN(F_SteamSendScreenshot) {
    if (!On()) return SetReal(result, -1);
    SetReal(result, Steam_SendScreenshot(Name(argc, args), ZVArgInt32(argc, args, 1), ZVArgInt32(argc, args, 2)));
}
// Reads argument i as 64 raw bits, or 0 if the script gave fewer arguments. The -1 that a failed
// query builtin answers becomes 18446744073709551615 when it is passed back in, so it does not
// turn into a small number that looks like a handle.
uint64_t U64(int argc, RValue* args, int i) { return static_cast<uint64_t>(i < argc ? ZVGetInt64(args, i) : 0); }
// The same as Name, but for any position.
const char* Text(int argc, RValue* args, int i) {
    const char* t = ZVArgString(argc, args, i);
    return t ? t : "";
}

STEAM_BUILTIN(F_SteamUgcDownload) {
    // The content handle needs all 64 bits, hence U64; the second argument is text.
    SetReal(result, On() ? Steam_UGC_Download(U64(argc, args, 0), Text(argc, args, 1)) : -1);
}
STEAM_BUILTIN(F_SteamUgcCreateItem) {
    SetReal(result, On() ? Steam_UGC_CreateItem(static_cast<uint32_t>(ZVArgInt32(argc, args, 0)),
                                                ZVArgInt32(argc, args, 1))
                         : -1);
}
// No answer without the layer: the result stays as the caller set it.
STEAM_BUILTIN(F_SteamUgcStartItemUpdate) {
    // The handle is written by the layer, and it reaches the script only if the start succeeded.
    // On failure the result is left alone too, just as without the layer.
    uint64_t handle = 0;
    if (On() && Steam_UGC_StartItemUpdate(static_cast<uint32_t>(ZVArgInt32(argc, args, 0)), U64(argc, args, 1), &handle))
        SetInt64(result, static_cast<int64_t>(handle));
}
// Makes one builtin for each text of an item update. The item is named by the update handle in
// argument 0, and which tells the layer the text to set.
#define UGC_ITEM_TEXT(fn, which) \
    STEAM_BUILTIN(fn) { SetReal(result, On() ? Steam_UGC_SetItemText(which, U64(argc, args, 0), Text(argc, args, 1)) : -1); }
// The numbers 0 to 3 are an agreement with Steam_UGC_SetItemText, so a change here needs the same
// change there. Nothing in the compiler would notice a mismatch.
UGC_ITEM_TEXT(F_SteamUgcSetItemTitle, 0)
UGC_ITEM_TEXT(F_SteamUgcSetItemDescription, 1)
UGC_ITEM_TEXT(F_SteamUgcSetItemContent, 2)
UGC_ITEM_TEXT(F_SteamUgcSetItemPreview, 3)
STEAM_BUILTIN(F_SteamUgcSetItemVisibility) {
    // Argument 0 is again the handle from F_SteamUgcStartItemUpdate, so that builtin has to come
    // first.
    SetReal(result, On() ? Steam_UGC_SetItemVisibility(U64(argc, args, 0), ZVArgInt32(argc, args, 1)) : -1);
}
// The string elements of the array's first row, in order; others are skipped.
STEAM_BUILTIN(F_SteamUgcSetItemTags) {
    if (!On()) return SetReal(result, -1);
    // The list holds pointers to the text and not copies of it, so the script array has to stay as
    // it is until the layer's call has returned.
    std::vector<const char*> tags;
    // Each test guards the next: args[1] is read only if it was given, arr only if the value is an
    // array, and rowCount only if arr is not null. If one fails, the list stays empty.
    if (argc > 1 && RValue_Kind(&args[1]) == VALUE_ARRAY && args[1].arr && args[1].arr->rowCount > 0) {
        const RefArrayRow& row = args[1].arr->rows[0];
        // An array of "map", 5, "coop" gives the tags "map" and "coop", in that order; the number
        // is passed over without an error.
        for (int32_t i = 0; i < row.length; ++i)
            if (row.elements && RValue_Kind(&row.elements[i]) == VALUE_STRING)
                tags.push_back(ZVGetString(row.elements, i));
    }
    // The call is made even with no tags, so the layer decides what an empty list means for the
    // item.
    SetReal(result, Steam_UGC_SetItemTags(U64(argc, args, 0), tags));
}
STEAM_BUILTIN(F_SteamUgcSubmitItemUpdate) {
    SetReal(result, On() ? Steam_UGC_SubmitItemUpdate(U64(argc, args, 0), Text(argc, args, 1)) : -1);
}
STEAM_BUILTIN(F_SteamUgcGetItemUpdateProgress) {
    SetReal(result, On() ? Steam_UGC_GetItemUpdateProgress(U64(argc, args, 0), ZVArgInt32(argc, args, 1)) : -1);
}
// Subscribe and unsubscribe share one layer function, and only the last argument tells them apart.
STEAM_BUILTIN(F_SteamUgcSubscribeItem) { SetReal(result, On() ? Steam_UGC_Subscription(U64(argc, args, 0), true) : -1); }
STEAM_BUILTIN(F_SteamUgcUnsubscribeItem) {
    SetReal(result, On() ? Steam_UGC_Subscription(U64(argc, args, 0), false) : -1);
}
STEAM_BUILTIN(F_SteamUgcNumSubscribedItems) {
    (void)argc;
    (void)args;
    SetReal(result, On() ? Steam_UGC_NumSubscribedItems() : -1);
}
STEAM_BUILTIN(F_SteamUgcGetSubscribedItems) {
    SetReal(result, On() ? Steam_UGC_GetSubscribedItems(ZVArgInt32(argc, args, 0)) : -1);
}
STEAM_BUILTIN(F_SteamUgcGetItemInstallInfo) {
    SetReal(result, On() ? Steam_UGC_GetItemInstallInfo(U64(argc, args, 0), ZVArgInt32(argc, args, 1)) : -1);
}
STEAM_BUILTIN(F_SteamUgcGetItemUpdateInfo) {
    SetReal(result, On() ? Steam_UGC_GetItemUpdateInfo(U64(argc, args, 0), ZVArgInt32(argc, args, 1)) : -1);
}
STEAM_BUILTIN(F_SteamUgcRequestItemDetails) {
    // The second argument is a 32-bit number taken as unsigned; RequestUGCDetails, the interface
    // method with the same pair, has it as the greatest age in seconds.
    SetReal(result, On() ? Steam_UGC_RequestItemDetails(U64(argc, args, 0), static_cast<uint32_t>(ZVArgInt32(argc, args, 1)))
                         : -1);
}
// query is a reference for a reason. Callers write the handle through &q while working out made,
// and C++ does not fix the order in which arguments are evaluated. By value, the old 0 might be
// copied first; by reference, it is read here, after the call has filled it.
void Query(RValue* result, bool made, const uint64_t& query) {
    // A handle goes out as a signed 64-bit integer with the same bits, and -1 stands for every
    // failure, including a layer that is off.
    SetInt64(result, made ? static_cast<int64_t>(query) : -1);
}
STEAM_BUILTIN(F_SteamUgcCreateQueryUser) {
    uint64_t q = 0;
    // && stops at On(), so without the layer no query is made and q stays 0; Query then answers -1
    // and does not look at it.
    Query(result,
          On() && Steam_UGC_CreateQueryUser(ZVArgInt32(argc, args, 0), ZVArgInt32(argc, args, 1), ZVArgInt32(argc, args, 2),
                                            static_cast<uint32_t>(ZVArgInt32(argc, args, 3)), &q),
          q);
}
STEAM_BUILTIN(F_SteamUgcCreateQueryUserEx) {
    uint64_t q = 0;
    // Takes seven arguments where the short form takes four: the last three are added as unsigned
    // numbers at positions 4 to 6.
    Query(result,
          On() && Steam_UGC_CreateQueryUserEx(
                      ZVArgInt32(argc, args, 0), ZVArgInt32(argc, args, 1), ZVArgInt32(argc, args, 2),
                      static_cast<uint32_t>(ZVArgInt32(argc, args, 3)), static_cast<uint32_t>(ZVArgInt32(argc, args, 4)),
                      static_cast<uint32_t>(ZVArgInt32(argc, args, 5)), static_cast<uint32_t>(ZVArgInt32(argc, args, 6)), &q),
          q);
}
STEAM_BUILTIN(F_SteamUgcCreateQueryAll) {
    uint64_t q = 0;
    // The short and long forms share one layer function. The false marks the short form, and the
    // two zeros fill the places that the long form takes from arguments 3 and 4.
    Query(result,
          On() && Steam_UGC_CreateQueryAll(ZVArgInt32(argc, args, 0), ZVArgInt32(argc, args, 1),
                                           static_cast<uint32_t>(ZVArgInt32(argc, args, 2)), false, 0, 0, &q),
          q);
}
STEAM_BUILTIN(F_SteamUgcCreateQueryAllEx) {
    uint64_t q = 0;
    // With true the layer gets the two extra numbers from the script.
    Query(result,
          On() && Steam_UGC_CreateQueryAll(ZVArgInt32(argc, args, 0), ZVArgInt32(argc, args, 1),
                                           static_cast<uint32_t>(ZVArgInt32(argc, args, 2)), true,
                                           static_cast<uint32_t>(ZVArgInt32(argc, args, 3)),
                                           static_cast<uint32_t>(ZVArgInt32(argc, args, 4)), &q),
          q);
}
// Makes a builtin for a query setting that is text. Both macros call the same layer function, so
// the number it does not need is given as 0.
#define UGC_QUERY_TEXT(fn, which) \
    STEAM_BUILTIN(fn) {           \
        SetReal(result, On() ? Steam_UGC_QuerySetting(which, U64(argc, args, 0), Text(argc, args, 1), 0) : -1); \
    }
// The counterpart for numbers and switches: the text is empty and the value is argument 1 as a
// 64-bit integer, or 0 if it was left out.
#define UGC_QUERY_NUMBER(fn, which) \
    STEAM_BUILTIN(fn) {             \
        SetReal(result, On() ? Steam_UGC_QuerySetting(which, U64(argc, args, 0), "", argc > 1 ? ZVGetInt64(args, 1) : 0) : -1); \
    }
// The numbers 0 to 8 are shared with Steam_UGC_QuerySetting. 0, 2, 4 and 5 carry text and the rest
// a number, so a setting moved to the other macro would reach the layer with its value in the
// wrong place.
UGC_QUERY_TEXT(F_SteamUgcQuerySetCloudFilenameFilter, 0)
UGC_QUERY_NUMBER(F_SteamUgcQuerySetMatchAnyTag, 1)
UGC_QUERY_TEXT(F_SteamUgcQuerySetSearchText, 2)
UGC_QUERY_NUMBER(F_SteamUgcQuerySetRankedByTrendDays, 3)
UGC_QUERY_TEXT(F_SteamUgcQueryAddRequiredTag, 4)
UGC_QUERY_TEXT(F_SteamUgcQueryAddExcludedTag, 5)
UGC_QUERY_NUMBER(F_SteamUgcQuerySetReturnLongDescription, 6)
UGC_QUERY_NUMBER(F_SteamUgcQuerySetReturnTotalOnly, 7)
UGC_QUERY_NUMBER(F_SteamUgcQuerySetAllowCachedResponse, 8)
STEAM_BUILTIN(F_SteamUgcSendQuery) { SetReal(result, On() ? Steam_UGC_SendQuery(U64(argc, args, 0)) : -1); }

}  // namespace

// Starts the layer first, so it runs before any game code, then registers
// the builtins; the order fixes their indices.
void Steam_RegisterFunctions() {
    // The outcome is not looked at: the names are registered even when the store did not start,
    // and scripts that use them still find a function, which then gives its off value.
    Steam_Init();
    // The last number is the argument count. It has to cover the highest position that the builtin
    // reads.
    Function_Add("steam_activate_overlay", F_SteamActivateOverlay, 1);
    Function_Add("steam_is_overlay_enabled", F_SteamIsOverlayEnabled, 0);
    Function_Add("steam_is_overlay_activated", F_SteamIsOverlayActivated, 0);
    Function_Add("steam_get_persona_name", F_SteamGetPersonaName, 0);
    Function_Add("steam_initialised", F_SteamInitialised, 0);
    Function_Add("steam_is_cloud_enabled_for_app", F_SteamIsCloudEnabledForApp, 0);
    Function_Add("steam_is_cloud_enabled_for_account", F_SteamIsCloudEnabledForAccount, 0);
    Function_Add("steam_file_persisted", F_SteamFilePersisted, 1);
    Function_Add("steam_get_quota_total", F_SteamGetQuotaTotal, 0);
    Function_Add("steam_get_quota_free", F_SteamGetQuotaFree, 0);
    // Positions 0, 1 and 2 are read, so the count is 3.
    Function_Add("steam_file_write", F_SteamFileWrite, 3);
    Function_Add("steam_file_write_file", F_SteamFileWriteFile, 2);
    Function_Add("steam_file_read", F_SteamFileRead, 1);
    Function_Add("steam_file_delete", F_SteamFileDelete, 1);
    Function_Add("steam_file_exists", F_SteamFileExists, 1);
    Function_Add("steam_file_size", F_SteamFileSize, 1);
    Function_Add("steam_file_share", F_SteamFileShare, 1);
    Function_Add("steam_publish_workshop_file", F_SteamPublishWorkshopFile, 4);
    Function_Add("steam_is_screenshot_requested", F_SteamIsScreenshotRequested, 0);
    Function_Add("steam_send_screenshot", F_SteamSendScreenshot, 3);
    Function_Add("steam_is_user_logged_on", F_SteamIsUserLoggedOn, 0);
    Function_Add("steam_get_user_steam_id", F_SteamGetUserSteamId, 0);
    // The count is 1 for both language builtins although neither reads an argument, so scripts
    // have to pass one.
    Function_Add("steam_current_game_language", F_SteamCurrentGameLanguage, 1);
    Function_Add("steam_available_languages", F_SteamAvailableLanguages, 1);
    Function_Add("steam_activate_overlay_browser", F_SteamActivateOverlayBrowser, 1);
    Function_Add("steam_activate_overlay_user", F_SteamActivateOverlayUser, 2);
    Function_Add("steam_activate_overlay_store", F_SteamActivateOverlayStore, 1);
    Function_Add("steam_get_user_persona_name", F_SteamGetUserPersonaName, 1);
    Function_Add("steam_set_achievement", F_SteamSetAchievement, 1);
    Function_Add("steam_get_achievement", F_SteamGetAchievement, 1);
    Function_Add("steam_clear_achievement", F_SteamClearAchievement, 1);
    Function_Add("steam_set_stat_int", F_SteamSetStatInt, 2);
    Function_Add("steam_set_stat_float", F_SteamSetStatFloat, 2);
    Function_Add("steam_set_stat_avg_rate", F_SteamSetStatAvgRate, 3);
    Function_Add("steam_get_stat_int", F_SteamGetStatInt, 1);
    Function_Add("steam_get_stat_float", F_SteamGetStatFloat, 1);
    Function_Add("steam_get_stat_avg_rate", F_SteamGetStatAvgRate, 1);
    Function_Add("steam_reset_all_stats", F_SteamResetAllStats, 0);
    Function_Add("steam_reset_all_stats_achievements", F_SteamResetAllStatsAchievements, 0);
    Function_Add("steam_stats_ready", F_SteamStatsReady, 0);
    Function_Add("steam_create_leaderboard", F_SteamCreateLeaderboard, 3);
    Function_Add("steam_upload_score", F_SteamUploadScore, 2);
    Function_Add("steam_download_scores_around_user", F_SteamDownloadScoresAroundUser, 3);
    Function_Add("steam_download_scores", F_SteamDownloadScores, 3);
    // Only the name, which is why DownloadScores must not read a range for type 2.
    Function_Add("steam_download_friends_scores", F_SteamDownloadFriendsScores, 1);
    Function_Add("steam_upload_score_buffer", F_SteamUploadScoreBuffer, 3);
    Function_Add("steam_upload_score_ext", F_SteamUploadScoreExt, 3);
    Function_Add("steam_upload_score_buffer_ext", F_SteamUploadScoreBufferExt, 4);
    Function_Add("steam_get_app_id", F_SteamGetAppId, 0);
    Function_Add("steam_get_user_account_id", F_SteamGetUserAccountId, 0);
    Function_Add("steam_ugc_download", F_SteamUgcDownload, 2);
    Function_Add("steam_ugc_create_item", F_SteamUgcCreateItem, 2);
    Function_Add("steam_ugc_start_item_update", F_SteamUgcStartItemUpdate, 2);
    Function_Add("steam_ugc_set_item_title", F_SteamUgcSetItemTitle, 2);
    Function_Add("steam_ugc_set_item_description", F_SteamUgcSetItemDescription, 2);
    Function_Add("steam_ugc_set_item_visibility", F_SteamUgcSetItemVisibility, 2);
    Function_Add("steam_ugc_set_item_tags", F_SteamUgcSetItemTags, 2);
    Function_Add("steam_ugc_set_item_content", F_SteamUgcSetItemContent, 2);
    Function_Add("steam_ugc_set_item_preview", F_SteamUgcSetItemPreview, 2);
    Function_Add("steam_ugc_submit_item_update", F_SteamUgcSubmitItemUpdate, 2);
    Function_Add("steam_ugc_get_item_update_progress", F_SteamUgcGetItemUpdateProgress, 2);
    Function_Add("steam_ugc_subscribe_item", F_SteamUgcSubscribeItem, 1);
    Function_Add("steam_ugc_unsubscribe_item", F_SteamUgcUnsubscribeItem, 1);
    Function_Add("steam_ugc_num_subscribed_items", F_SteamUgcNumSubscribedItems, 0);
    Function_Add("steam_ugc_get_subscribed_items", F_SteamUgcGetSubscribedItems, 1);
    Function_Add("steam_ugc_get_item_install_info", F_SteamUgcGetItemInstallInfo, 2);
    Function_Add("steam_ugc_get_item_update_info", F_SteamUgcGetItemUpdateInfo, 2);
    Function_Add("steam_ugc_request_item_details", F_SteamUgcRequestItemDetails, 2);
    // The short query forms take 4 and 3 arguments and the long ones 7 and 5; these counts go with
    // the positions read in their bodies.
    Function_Add("steam_ugc_create_query_user", F_SteamUgcCreateQueryUser, 4);
    Function_Add("steam_ugc_create_query_user_ex", F_SteamUgcCreateQueryUserEx, 7);
    Function_Add("steam_ugc_create_query_all", F_SteamUgcCreateQueryAll, 3);
    Function_Add("steam_ugc_create_query_all_ex", F_SteamUgcCreateQueryAllEx, 5);
    Function_Add("steam_ugc_query_set_cloud_filename_filter", F_SteamUgcQuerySetCloudFilenameFilter, 2);
    Function_Add("steam_ugc_query_set_match_any_tag", F_SteamUgcQuerySetMatchAnyTag, 2);
    Function_Add("steam_ugc_query_set_search_text", F_SteamUgcQuerySetSearchText, 2);
    Function_Add("steam_ugc_query_set_ranked_by_trend_days", F_SteamUgcQuerySetRankedByTrendDays, 2);
    Function_Add("steam_ugc_query_add_required_tag", F_SteamUgcQueryAddRequiredTag, 2);
    Function_Add("steam_ugc_query_add_excluded_tag", F_SteamUgcQueryAddExcludedTag, 2);
    Function_Add("steam_ugc_query_set_return_long_description", F_SteamUgcQuerySetReturnLongDescription, 2);
    Function_Add("steam_ugc_query_set_return_total_only", F_SteamUgcQuerySetReturnTotalOnly, 2);
    Function_Add("steam_ugc_query_set_allow_cached_response", F_SteamUgcQuerySetAllowCachedResponse, 2);
    // A query is used in a fixed order: a create builtin gives the handle, the query_set and
    // query_add builtins shape it, and this one sends it.
    Function_Add("steam_ugc_send_query", F_SteamUgcSendQuery, 1);
}
