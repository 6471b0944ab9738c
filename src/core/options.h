// Game options: defaults set before every load, the options chunk "OPTN" of
// the data file, and the [Linux] section of "options.ini" beside it.
#pragma once
#include <cstdint>

class IniFile;

// Error dialogs are shown while set; "-noerrors" clears it, and the defaults
// set it again at every load.
extern bool Option_ShowErrors;
extern bool Option_NewAudio;        // chooses the audio chunk readers; not reset by the defaults
extern bool Option_ShowCursor;
extern uint32_t Option_WindowColour;
extern bool Option_SetDisplayMode;  // "Init Graphics" asks for a display-mode change
// Option_AbortOnError: script/vm_services.h.
extern bool Option_Bit26;           // not reset by the defaults; forced on for layer-era games
extern bool Option_Bit27;           // likewise
extern bool Option_Unrestricted;    // file names used unchanged; not reset by the defaults
extern bool Option_FullScreen;      // read, not used (false under "-inawindow")
extern int Option_VersionMajor;     // from the constants "VersionMajor" and "VersionMinor"
extern int Option_VersionMinor;
// "@@DrawColour": the draw colour is reset to this at game start.
extern uint32_t Option_StartDrawColour;

// The option constants, in chunk order: copies of their names and value texts.
extern char** Option_ConstantNames;
extern char** Option_ConstantValues;
extern int32_t Option_ConstantCount;

// Options the chunk carries that this runner reads but does not use, kept in
// file order: the flags (old layout: each flag field; new layout: the flag
// word's unused bits in bit order) and the integer fields.
constexpr int OPTION_UNUSED_FLAGS = 20;
constexpr int OPTION_UNUSED_INTS = 7;
extern bool Option_UnusedFlags[OPTION_UNUSED_FLAGS];
extern int32_t Option_UnusedInts[OPTION_UNUSED_INTS];

// Orientations allowed by the options file (all true until it says otherwise).
extern bool Option_OrientLandscape;
extern bool Option_OrientLandscapeFlipped;
extern bool Option_OrientPortrait;
extern bool Option_OrientPortraitFlipped;

// The process's options file, null when there is none.
extern IniFile* Game_OptionsIni;

// Sets the defaults and empties the constants list.
void Options_SetDefaults();
// Reads "OPTN". False, with a message, when the chunk is malformed; a
// new-layout chunk of another version is ignored (true, defaults kept).
bool Options_Load(uint8_t* body, uint32_t length, uint8_t* base);
// Applies [Linux] of the options file.
void Options_FromIni(IniFile* ini);
