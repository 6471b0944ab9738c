// The runner's command line: the tokenizer, the option parser and the option
// state it sets, and the argument list that "parameter_count" and
// "parameter_string" read.
#pragma once
#include <cstddef>

// --- Option state. Texts are memory-manager copies or null.
// Reset at the start of every parse: debug mode, debug overlay flags (draw),
// extensions off (platform), code execution, no audio (audio), in a window,
// record and playback (input). The others keep their values across passes.
extern bool Run_DebugMode;        // "-debug" (before the game file is named)
extern bool Run_ScriptTrace;      // "-trace": every script call and code run is printed
extern bool Run_VMTrace;          // "-vmtrace": stored only
extern bool Run_CodeExecutionOn;  // "-oldexec" clears it: running code does nothing
extern bool Run_InAWindow;        // "-inawindow": full-screen bit cleared when read
extern char* Run_GameFile;        // "-game": the data file to run
extern char* Run_ExitGame;        // "-exit": the game to run after this one
extern char* Run_StartFolder;     // "-dir": stored only
extern char* Run_DebugPath;       // "-zvdebugpath": stored only
extern bool Run_Software;         // "-software": stored only
extern bool Run_IntelSecondFlag;  // also set by "-intel"; nothing reads it
extern bool Run_VanillaGraphics;  // "-vanillaGFX": stored only
extern bool Run_OutputOn;         // "-output" and its file: stored only
extern char* Run_OutputFile;
extern bool Run_DebugOutputOn;    // "-debugoutput": the debug console prints
extern char* Run_DebugOutputFile;
extern bool Run_Headless;         // "-headless": no game-file prompt, no dialogs,
                                  // no splash step, room start ends the process
extern char* Run_ProfileDumpFile; // "-profiledump" file and count
extern int Run_ProfileDumpCount;
extern char* Run_LaunchAddress;   // from a "zuzuvovo:" token
extern int Run_SleepMargin;       // "-sleepmargin"; 10 by default
extern bool Run_SleepMarginSet;   // set with it; nothing reads it
extern bool Run_MultiVB;          // "-multivb", "-novb": stored only
extern bool Run_MultiVBOther;     // cleared by "-multivb"; nothing reads it
extern bool Run_NoVB;
extern bool Run_CompressTextures; // "-compresstextures": stored only
extern bool Run_ManualVSync;      // "-manualvsync": stored only
extern bool Run_NoDirectInput;    // "-nodirectinput": stored only
extern bool Run_ReleaseMode;      // true by default; see SetReleaseMode

// --- Relaunch: the game to run in the next pass and the one to return to.
extern char* Run_NextGame;
extern char* Run_ReturnGame;
// Set when this pass runs a game launched by another game.
extern bool Run_ChildGame;

// Reads the token that starts at or after position in text into the token
// buffer and appends a copy of it to the argument list; returns the position
// after it. Separators are the bytes that are 32 or less taken as signed
// (blanks, control bytes and 0x80-0xFF) outside double quotes; a double quote
// toggles quoting and is not copied. At the end of the text the token is empty
// and nothing is appended.
size_t NextCommandToken(size_t position, const char* text);
// The token that NextCommandToken read last.
const char* CommandLine_Token();

// Resets the marked options and the argument list, then reads every option of
// text (null or empty: only the resets).
void ParseCommandLine(const char* text);

// The argument list: every token the parser read, option values included.
int CommandLine_ArgumentCount();
// Entry index, or null outside the list.
const char* CommandLine_Argument(int index);

// Stores the release-mode flag and re-registers the data-structure and
// vertex-buffer builtins in their checked or unchecked forms.
void SetReleaseMode(bool on);
