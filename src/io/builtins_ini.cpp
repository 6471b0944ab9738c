// The INI builtins: one current document at a time, read from the save area
// (else the bundle) and written into the save area when it changed.
#include <cstdio>
#include <cstring>

#include "foundation/console.h"
#include "foundation/ini_file.h"
#include "foundation/memory_manager.h"
#include "io/file_builtins.h"
#include "foundation/load_save.h"
#include "script/coercion.h"
#include "script/function_table.h"
#include "script/value.h"

namespace {

// Keeps the document that scripts work on in g_ini, which is null while none is open. The open
// functions end the old document through CloseDocument before making a new one. Reads, writes and
// deletes first ask Have, which raises a non-fatal error when nothing is open, and then pass
// section, key and value to the IniFile. Changes stay in memory until CloseDocument serialises
// them, from ini_close, from the next open or from the call made at game end.
IniFile* g_ini = nullptr;

// Serialises the document (writing it when it changed); the text, or null.
// A write that fails (no save area, a read-only or full home) leaves the
// previous file as it was and is said in one line, as for buffers.
char* CloseDocument(const char* builtin) {
    if (!g_ini) return nullptr;
    // Must be noted before Serialise, which clears the changed mark when its write succeeds. A
    // mark still set afterwards therefore means the write failed. A document opened from a string
    // has no file name, so it is never due and gives no message.
    const bool due = g_ini->Changed() && g_ini->FileName();
    char* text = g_ini->Serialise();
    if (due && g_ini->Changed()) {
        MainConsole->Output("%s: unable to write %s; nothing saved\n", builtin, g_ini->FileName());
    }
    // The text outlives the document and belongs to the caller, who releases it with ZV_FREE.
    delete g_ini;
    g_ini = nullptr;
    return text;
}

bool Have(const char* message) {
    if (g_ini) return true;
    File_Raise(message);
    return false;
}

const char kRead[] = "Trying to read from undefined INI file";
const char kWrite[] = "Trying to write to undefined INI file";
const char kChange[] = "Trying to change undefined INI file";

void F_IniOpenFromString(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    // The old document goes first, whatever the argument is; a missing text then opens an empty
    // document.
    ZV_FREE(CloseDocument("ini_open_from_string"));
    const char* text = ZVArgString(argc, args, 0);
    g_ini = new IniFile();
    g_ini->OpenFromString(text ? text : "");
}

void F_IniOpen(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const char* name = ZVArgString(argc, args, 0);
    // Tested before the close, so a missing or empty name leaves the current document open and
    // unsaved.
    if (!name || !*name) return;
    ZV_FREE(CloseDocument("ini_open"));
    g_ini = new IniFile(name, true);
}

void F_IniClose(RValue* result, CInstance*, CInstance*, int, RValue*) {
    char* text = CloseDocument("ini_close");
    ZVCreateString(result, text ? text : "");
    ZV_FREE(text);
}

void F_IniReadString(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const char* def = ZVArgString(argc, args, 2);
    if (!Have(kRead)) {
        // Without a document the result is the empty text, not the caller's default; ini_read_real
        // does give its default in that case.
        ZVCreateString(result, "");
        return;
    }
    IniKey* key = g_ini->FindKey(ZVArgString(argc, args, 0), ZVArgString(argc, args, 1));
    // Copied first: the default's text may live in the scratch area.
    ZVCreateString(result, key && key->value ? key->value : def ? def : "");
}

void F_IniReadReal(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const double def = ZVArgReal(argc, args, 2);
    // Set before the check, so the default stands when no document is open, the key is missing or
    // it has no value.
    File_SetReal(result, def);
    if (!Have(kRead)) return;
    IniKey* key = g_ini->FindKey(ZVArgString(argc, args, 0), ZVArgString(argc, args, 1));
    if (key && key->value) File_SetReal(result, LoadSave_StrtodC(key->value, nullptr));
}

void F_IniWriteString(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Have(kWrite)) return;
    g_ini->WriteString(ZVArgString(argc, args, 0), ZVArgString(argc, args, 1), ZVArgString(argc, args, 2));
}

void F_IniWriteReal(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Have(kWrite)) return;
    char text[256];
    // Six decimals are kept: 0.5 is stored as 0.500000, and 0.0000001 as 0.000000.
    LoadSave_FormatC(text, sizeof text, "%f", ZVArgReal(argc, args, 2));
    g_ini->WriteString(ZVArgString(argc, args, 0), ZVArgString(argc, args, 1), text);
}

void F_IniKeyExists(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    File_SetReal(result, 0.0);
    if (!Have(kRead)) return;
    // Tests the key alone, so a key without a value exists here although the read functions give
    // their default for it.
    File_SetReal(result, g_ini->FindKey(ZVArgString(argc, args, 0), ZVArgString(argc, args, 1)) ? 1.0 : 0.0);
}

void F_IniSectionExists(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    File_SetReal(result, 0.0);
    if (!Have(kRead)) return;
    File_SetReal(result, g_ini->FindSection(ZVArgString(argc, args, 0)) ? 1.0 : 0.0);
}

void F_IniKeyDelete(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (Have(kChange)) g_ini->DeleteKey(ZVArgString(argc, args, 0), ZVArgString(argc, args, 1));
}

void F_IniSectionDelete(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (Have(kChange)) g_ini->DeleteSection(ZVArgString(argc, args, 0));
}

}  // namespace

// The serialised text is dropped; the call matters for the write that happens on the way.
void Ini_CloseCurrent() { ZV_FREE(CloseDocument("game end")); }

void Ini_RegisterFunctions() {
    // The last number is the argument count, one more than the highest index the handler reads:
    // ini_read_string reads index 2, so it has 3.
    Function_Add("ini_open_from_string", F_IniOpenFromString, 1);
    Function_Add("ini_open", F_IniOpen, 1);
    Function_Add("ini_close", F_IniClose, 0);
    Function_Add("ini_read_string", F_IniReadString, 3);
    Function_Add("ini_read_real", F_IniReadReal, 3);
    Function_Add("ini_write_string", F_IniWriteString, 3);
    Function_Add("ini_write_real", F_IniWriteReal, 3);
    Function_Add("ini_key_exists", F_IniKeyExists, 2);
    Function_Add("ini_section_exists", F_IniSectionExists, 1);
    Function_Add("ini_key_delete", F_IniKeyDelete, 2);
    Function_Add("ini_section_delete", F_IniSectionDelete, 1);
}
