/*
 * Splits the command line text into tokens and turns them into option variables and an argument
 * list. ParseCommandLine drives it: it resets a group of options, empties the list, then calls
 * NextCommandToken until the text ends. Each call leaves its token in the shared g_token and hands
 * it to AppendArgument, so option names and their values both end up in Run_Arguments. The next
 * read overwrites g_token, so the parser keeps its own copies of whatever it still needs.
 */
#include "core/command_line.h"
#include "core/remote_debugger.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "audio/audio.h"
#include "core/game_file.h"
#include "core/options.h"
#include "data/data.h"
#include "draw/draw.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "gfx/gfx.h"
#include "input/input.h"
#include "io/io.h"
#include "physics/physics.h"
#include "platform/platform.h"

namespace {

// The token being read. It grows with the token, so no argument is cut or
// overruns it however long it is.
std::string g_token;

// The room of the argument list (Run_Arguments), which grows as needed.
int g_argumentCapacity = 0;

// The cast gives the same answer whether plain char is signed or unsigned on the platform. A byte
// such as 0xC3 becomes -61 and separates, so a path with non-ASCII letters has to be quoted to
// stay one token.
bool IsSeparator(char c) { return static_cast<signed char>(c) <= 32; }

// The old text is freed before the new one is copied, so value must not point into *slot. An
// option given twice keeps its last value.
void SetText(char** slot, const char* value) {
    ZV_FREE(*slot);
    *slot = MemoryManager_CopyText(value);
}

// Frees the texts but keeps the pointer block and g_argumentCapacity, so the next parse reuses the
// room.
void ClearArguments() {
    for (int i = 0; i < Run_ArgumentCount; ++i) ZV_FREE(Run_Arguments[i]);
    Run_ArgumentCount = 0;
}

void AppendArgument(const char* token) {
    if (Run_ArgumentCount == g_argumentCapacity) {
        // The room goes 100, 200, 400 and so on, which keeps the number of reallocations small.
        int capacity = g_argumentCapacity ? g_argumentCapacity * 2 : 100;
        if (capacity <= g_argumentCapacity) return;  // cannot grow further: drop the token
        void* grown = ZV_REALLOC(Run_Arguments, sizeof(char*) * static_cast<size_t>(capacity));
        if (!grown) return;
        // The list pointer and the capacity change only after the reallocation succeeded. On
        // failure both stay as they were and just this token is missing from the list.
        Run_Arguments = static_cast<char**>(grown);
        g_argumentCapacity = capacity;
    }
    char* copy = MemoryManager_CopyText(token);
    // The count moves only when the copy exists, so the list holds no null entries.
    if (copy) Run_Arguments[Run_ArgumentCount++] = copy;
}

// Base-10 integer of a value; out-of-range values are held at the int limits.
int ParseInt(const char* text) {
    errno = 0;
    long v = strtol(text, nullptr, 10);
    // Where long has 64 bits these tests do the limiting: "3000000000" gives 2147483647. Where it
    // has 32 bits strtol already stops at the same limits. Text without leading digits, the empty
    // text included, gives 0.
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

bool StartsWith(const char* text, const char* prefix) {
    return strncmp(text, prefix, strlen(prefix)) == 0;
}

}  // namespace

size_t NextCommandToken(size_t position, const char* text) {
    g_token.clear();
    if (!text) return position;
    while (text[position] != '\0' && IsSeparator(text[position])) ++position;
    // Only separators were left: g_token stays empty and nothing is appended. An empty pair of
    // quotes passes this test and does append an empty argument.
    if (text[position] == '\0') return position;
    bool quoted = false;
    for (char c; (c = text[position]) != '\0'; ++position) {
        // Quotes may open and close inside a token: a"b c"d is read as the single token ab cd. A
        // quote that is not closed runs to the end of the text.
        if (c == '"') {
            quoted = !quoted;
            continue;
        }
        if (!quoted && IsSeparator(c)) break;
        g_token.push_back(c);
    }
    AppendArgument(g_token.c_str());
    return position;
}

const char* CommandLine_Token() { return g_token.c_str(); }

void ParseCommandLine(const char* text) {
    // Only the options assigned here return to a default. Others, such as Run_ScriptTrace,
    // Run_Headless and Run_GameFile, keep what an earlier call or other code gave them. The resets
    // come before the null test, so a null text still performs them.
    Run_DebugMode = false;
    DebugOverlay_Flags = 0;
    Extension_CallsOff = false;
    Run_CodeExecutionOn = true;
    Audio_Off = false;
    Run_InAWindow = false;
    IO_RecordInput = false;
    IO_PlaybackInput = false;
    ClearArguments();
    g_token.clear();
    if (!text) return;

    size_t pos = 0;
    // Reads the option's value; an absent value gives the empty text.
    auto value = [&]() -> std::string {
        // Takes the next token whatever it looks like: in "-game -debug" the file name becomes
        // "-debug" and debug mode is not switched on. It returns a copy, which the next read
        // cannot change.
        pos = NextCommandToken(pos, text);
        return g_token;
    };

    while (text[pos] != '\0') {
        pos = NextCommandToken(pos, text);
        // Both conditions are needed. An empty token in the middle of the text is a quoted empty
        // argument and the loop goes on; an empty one at the end means nothing is left to
        // interpret.
        if (g_token.empty() && text[pos] == '\0') break;
        // A copy is needed because value() overwrites g_token while this option is still being
        // handled.
        const std::string option = g_token;
        const char* o = option.c_str();

        if (option == "-debug") {
            // Only before the game file is named: the "-game game.unx" that the
            // process entry appends makes a later "-debug" ineffective.
            if (!Run_GameFile) {
                Run_DebugMode = true;
                DebugOverlay_Flags = 2;
                Physics_InstallErrorHook();
            }
        } else if (option == "-trace") {
            Run_ScriptTrace = true;
        } else if (option == "-vmtrace") {
            Run_VMTrace = true;
        } else if (option == "-ext") {
            Extension_CallsOff = true;
        } else if (option == "-noerrors") {
            Option_ShowErrors = false;
        } else if (option == "-oldexec") {
            Run_CodeExecutionOn = false;
        } else if (option == "-noaudio") {
            Audio_Off = true;
        } else if (option == "-inawindow") {
            Run_InAWindow = true;
        } else if (option == "-game") {
            SetText(&Run_GameFile, value().c_str());
        } else if (option == "-exit") {
            SetText(&Run_ExitGame, value().c_str());
        } else if (option == "-dir") {
            SetText(&Run_StartFolder, value().c_str());
        } else if (option == "-zvdebugpath") {
            SetText(&Run_DebugPath, value().c_str());
        } else if (option == "-record") {
            IO_RecordInput = true;
            SetText(&IO_InputFile, value().c_str());
        } else if (option == "-steam") {
            Game_Sandboxed = true;
        } else if (option == "-software") {
            Run_Software = true;
        } else if (option == "-intel") {
            Graphics_ClearByDrawing = true;
            Run_IntelSecondFlag = true;
        } else if (option == "-audiodebug") {
            // Adds its bit to the flags, whereas "-debug" assigns them: "-debug -audiodebug" gives
            // 0x12, the reverse order gives 2.
            DebugOverlay_Flags |= 0x10;
        } else if (option == "-networkdebug") {
            Network_Debug = true;
        } else if (option == "-vanillaGFX") {
            Run_VanillaGraphics = true;
        } else if (option == "-playback") {
            IO_PlaybackInput = true;
            SetText(&IO_InputFile, value().c_str());
        } else if (option == "-output") {
            Run_OutputOn = true;
            SetText(&Run_OutputFile, value().c_str());
        } else if (option == "-debugoutput") {
            Run_DebugOutputOn = true;
            Console_EnableDebugOutput();
            SetText(&Run_DebugOutputFile, value().c_str());
        } else if (option == "-headless") {
            Run_Headless = true;
        } else if (option == "-debugserver") {
            // The remote debugger listens on the loopback address only.
            Debug_ServerRequested = true;
            Debug_ServerAddress = "127.0.0.1";
        } else if (option == "-debugserveraddress") {
            // Listening elsewhere is an explicit choice of address.
            Debug_ServerRequested = true;
            Debug_ServerAddress = value();
        } else if (option == "-profiledump") {
            // Two values follow, read in this order: the file name, then the count. A missing
            // count is read as the empty text and becomes 0.
            SetText(&Run_ProfileDumpFile, value().c_str());
            Run_ProfileDumpCount = ParseInt(value().c_str());
        } else if (StartsWith(o, "zuzuvovo:")) {
            const char* rest = StartsWith(o, "zuzuvovo://") ? o + 11 : o + 9;
            std::string address = rest;
            if (!address.empty() && address.back() == '/') address.pop_back();
            SetText(&Run_LaunchAddress, address.c_str());
        } else if (option == "-sleepmargin") {
            Run_SleepMargin = ParseInt(value().c_str());
            Run_SleepMarginSet = true;
        } else if (option == "-multivb") {
            Run_MultiVB = true;
            Run_MultiVBOther = false;
        } else if (option == "-novb") {
            Run_NoVB = true;
            Run_MultiVB = true;
        } else if (option == "-compresstextures") {
            Run_CompressTextures = true;
        } else if (option == "-manualvsync") {
            Run_ManualVSync = true;
        } else if (option == "-nodirectinput") {
            Run_NoDirectInput = true;
        }
        // Any other token only stays in the argument list.
    }
}
