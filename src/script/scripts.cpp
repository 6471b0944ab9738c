/*
 * Fills the script table from the SCPT chunk or from a stream, turns its entries into runnable
 * code and runs scripts by index. A load comes first, then Script_Prepare, which compiles the
 * whole table before any code runs; Script_Perform relies on that compiled form. Loading,
 * compiling, reading and clearing share s_scriptsHoldText, which tells whether m_codeIndexOrText
 * is a number or a pointer to free, so it may change only while the table is empty. A load that
 * fails partway leaves the scripts read so far in the table for Script_Shutdown or the next load
 * to release.
 */
#include "script/scripts.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "runtime/runtime.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "foundation/stream.h"
#include "script/code.h"
#include "script/script.h"
#include "script/script_object.h"
#include "script/vm.h"
#include "script/vm_buffer.h"

char Script_CompileError[256] = "";

namespace {

const char kTag[] = "Files/Script/Script_Main";
const char kUndefined[] = "<undefined>";

// The seed of the scramble over stored script streams.
constexpr uint32_t kStreamSeed = 0x7A5C91E3u;

// Whether the scripts of the table hold owned source texts (a game without
// code) rather than CODE entry indices.
bool s_scriptsHoldText = false;

const char* OwnedText(const CScript* script) {
    return s_scriptsHoldText ? reinterpret_cast<const char*>(script->m_codeIndexOrText) : nullptr;
}

// Deletes a script with what it owns besides its code object.
void DeleteScript(CScript* script) {
    // The text and the stored stream are released here because the CScript destructor deletes only
    // m_code.
    if (!script) return;
    if (s_scriptsHoldText) MemoryManager::Free(reinterpret_cast<void*>(script->m_codeIndexOrText));
    script->m_codeIndexOrText = 0;
    delete static_cast<CStream*>(script->m_storedStream);
    script->m_storedStream = nullptr;
    delete script;
}

// Empties slot i of the table.
void ClearSlot(int32_t i) {
    // The script goes before its name, since the m_name of a script read from a stream points at
    // the Script_Names copy.
    DeleteScript(Script_Array[i]);
    Script_Array[i] = nullptr;
    MemoryManager::Free(Script_Names[i]);
    Script_Names[i] = nullptr;
}

// The copy lets p have any alignment. The word is in the machine's byte order: bytes 01 02 00 00
// give 513 on a little-endian one.
uint32_t ReadWord(const uint8_t* p) {
    uint32_t w;
    memcpy(&w, p, 4);
    return w;
}

// The global object stands as self and other where no instance runs the
// code; code only ever uses them as script objects.
CInstance* GlobalAsInstance() { return reinterpret_cast<CInstance*>(Global_Object); }

// A script's code begins its bytecode block (the script file itself, not a
// function declared inside it).
bool BeginsBlock(const CScript* script) { return script && script->m_code && script->m_code->m_startOffset == 0; }

// Runs the "GLOB" code indices once each, with the global object as self
// and other.
bool RunGlobalInitCode() {
    // The first index that cannot be prepared ends the run, while the effects of earlier ones
    // stay. Each code object is deleted right after its own run.
    for (int32_t i = 0; i < Glob_Count; ++i) {
        uint32_t index;
        memcpy(&index, Glob_List + i, sizeof index);
        CCode* code = new (std::nothrow) CCode();
        if (!code) return false;
        code->Init(static_cast<int32_t>(index), 0);
        if (!Code_Prepare(code)) {
            delete code;
            return false;
        }
        RValue result;
        RValue_SetUndefined(&result);
        Code_Execute(GlobalAsInstance(), GlobalAsInstance(), code, &result);
        RValue_Free(&result);
        delete code;
    }
    return true;
}

// --------------------------------------------------------- stream form

bool ReadStreamItem(CStream* stream, int32_t index) {
    // An item is a presence flag, the name, a body version and the body. Body version 400 is a
    // compressed stream, kept for Script_GetText to unscramble; 800 is plain text. Until the
    // script is in the table, each failure path must release what was read so far.
    if (!stream->ReadBoolean()) return true;  // absent
    char* name = stream->ReadString();
    const int32_t bodyVersion = stream->ReadInteger();
    CStream* stored = nullptr;
    char* text = nullptr;
    if (bodyVersion == 400) {
        stored = stream->ZDecompressStream();
        if (!stored) {
            MemoryManager::Free(name);
            return false;
        }
    } else if (bodyVersion == 800) {
        text = stream->ReadString();
    } else {
        MemoryManager::Free(name);
        return false;
    }
    CScript* script = new (std::nothrow) CScript();
    if (!script) {
        MemoryManager::Free(name);
        MemoryManager::Free(text);
        delete stored;
        return false;
    }
    Script_Names[index] = name ? name : MemoryManager_CopyText("");
    script->m_name = Script_Names[index] ? Script_Names[index] : "";
    script->m_storedStream = stored;
    script->m_codeIndexOrText = reinterpret_cast<intptr_t>(text);
    Script_Array[index] = script;
    return true;
}

}  // namespace

// ------------------------------------------------------------- loading

bool Script_Load(uint8_t* body, uint32_t length, uint8_t*) {
    if (length < 4) {
        MainConsole->Output("Chunk SCPT: too short for its script count\n");
        return false;
    }
    const uint32_t count = ReadWord(body);
    // Dividing avoids the overflow that 4 * count could have. A length of 12 has room for (12 - 4)
    // / 4 = 2 offsets, so a count of 3 is refused.
    if (count > (length - 4) / 4 || count > INT32_MAX) {
        MainConsole->Output("Chunk SCPT: its %u script offsets do not fit in it\n", count);
        return false;
    }
    const int32_t n = static_cast<int32_t>(count);
    // The old slots are cleared before s_scriptsHoldText changes, because DeleteScript needs the
    // old setting to know whether their field is a pointer.
    for (int32_t i = 0; i < Script_Number; ++i) ClearSlot(i);
    if (!Script_Resize(n)) {
        MainConsole->Output("Chunk SCPT: no memory for %d scripts\n", n);
        return false;
    }
    s_scriptsHoldText = !Code_Present;
    for (int32_t i = 0; i < n; ++i) {
        Script_Array[i] = nullptr;
        Script_Names[i] = nullptr;
    }

    for (int32_t i = 0; i < n; ++i) {
        // The offsets follow the count, so that of script 2 is at byte 4 + 4 * 2 = 12.
        const uint32_t record = ReadWord(body + 4 + 4 * static_cast<size_t>(i));
        if (record == 0) continue;  // an absent script
        const char* name = nullptr;
        const char* text = nullptr;
        uint32_t second = 0;
        // A record is two words: the name's offset, then a text offset or a code index. The range
        // test comes first so that the name word is read only from inside the file.
        if (!GameFile_InFile(record, 8) || !GameFile_String(ReadWord(GameFile_Data + record), &name)) {
            MainConsole->Output("Chunk SCPT: script %d lies outside the file\n", i);
            return false;
        }
        second = ReadWord(GameFile_Data + record + 4);
        if (s_scriptsHoldText && !GameFile_String(second, &text)) {
            MainConsole->Output("Chunk SCPT: the source text of script %d lies outside the file\n", i);
            return false;
        }
        CScript* script = new (std::nothrow) CScript();
        char* nameCopy = MemoryManager_CopyText(name ? name : "");
        char* textCopy = s_scriptsHoldText && text ? MemoryManager_CopyText(text) : nullptr;
        if (!script || !nameCopy || (text && s_scriptsHoldText && !textCopy)) {
            delete script;
            MemoryManager::Free(nameCopy);
            MemoryManager::Free(textCopy);
            MainConsole->Output("Chunk SCPT: no memory for script %d\n", i);
            return false;
        }
        script->m_name = name ? name : "";
        script->m_codeIndexOrText = s_scriptsHoldText ? reinterpret_cast<intptr_t>(textCopy) : second;
        Script_Array[i] = script;
        Script_Names[i] = nameCopy;
    }
    return true;
}

// In version 800 each item sits in a compressed stream of its own; in 400 the items follow one
// another in this stream. An unknown version leaves the old table alone, but a bad count is found
// only after the table has been emptied.
bool Script_LoadStream(CStream* stream) {
    if (!stream) return false;
    const int32_t version = stream->ReadInteger();
    if (version != 400 && version != 800) return false;
    const int32_t count = stream->ReadInteger();
    Script_Shutdown();
    if (count < 0 || !Script_Resize(count)) return false;
    s_scriptsHoldText = true;
    for (int32_t i = 0; i < count; ++i) {
        Script_Array[i] = nullptr;
        Script_Names[i] = nullptr;
    }
    for (int32_t i = 0; i < count; ++i) {
        bool ok;
        if (version == 800) {
            CStream* item = stream->ZDecompressStream();
            ok = item && ReadStreamItem(item, i);
            delete item;
        } else {
            ok = ReadStreamItem(stream, i);
        }
        if (!ok) return false;
    }
    return true;
}

// ------------------------------------------------------------ compiling

bool Script_Compile(CScript* script) {
    // Compiled mode only points the script at its function entry and builds no CCode; otherwise a
    // CCode is made for the index. Script_Perform looks at m_code first and then at
    // m_compiledEntry.
    Script_CompileError[0] = '\0';
    const int64_t index = script->m_codeIndexOrText;
    if (Code_CompiledMode) {
        if (!CompiledCodeTable || !CompiledCodeTable->functionList || index < 0 ||
            index >= CompiledCodeTable->functionCount) {
            snprintf(Script_CompileError, sizeof Script_CompileError, "code entry %lld has no compiled function",
                     static_cast<long long>(index));
            return false;
        }
        script->m_compiledEntry = &CompiledCodeTable->functionList[index];
        return true;
    }
    if (s_scriptsHoldText || !Code_Entries) {
        snprintf(Script_CompileError, sizeof Script_CompileError, "the game has no compiled code");
        return false;
    }
    if (index < 0 || index >= Code_Count) {
        snprintf(Script_CompileError, sizeof Script_CompileError, "code entry %lld does not exist",
                 static_cast<long long>(index));
        return false;
    }
    // Compiling again replaces the earlier code object. If predecoding refuses the new one, it
    // stays in m_code and is deleted with the script.
    delete script->m_code;
    script->m_code = new (std::nothrow) CCode();
    if (!script->m_code) return false;
    script->m_code->Init(static_cast<int32_t>(index), 0);
    // Bytecode that cannot run is refused now rather than at its first call.
    if (!Code_Predecode(script->m_code, Script_CompileError, sizeof Script_CompileError)) return false;
    return true;
}

// The result is a new text that the caller releases. A script that has just a code index gives an
// empty one.
char* Script_GetText(const CScript* script) {
    if (!script) return MemoryManager_CopyText("");
    if (const char* text = OwnedText(script)) return MemoryManager_CopyText(text);
    CStream* stored = static_cast<CStream*>(script->m_storedStream);
    if (!stored) return MemoryManager_CopyText("");
    // The stored stream stays as it is: a copy is unscrambled and read.
    CStream copy(0);
    const int64_t position = stored->GetPosition();
    stored->SetPosition(0);
    copy.CopyFrom(stored, 0, false);
    stored->SetPosition(position);
    copy.Unscramble(kStreamSeed, 0, 0);
    copy.SetPosition(0);
    char* text = copy.ReadString();
    return text ? text : MemoryManager_CopyText("");
}

bool Script_Prepare() {
    for (int32_t i = 0; i < Script_Number; ++i) {
        CScript* script = Script_Array[i];
        if (!script || Script_Compile(script)) continue;
        char text[1024];
        snprintf(text, sizeof text, "COMPILATION ERROR in Script: %s\n%s", Script_GetName(i), Script_CompileError);
        Error_Show(text, true);
        return false;
    }
    // This waits until the whole table is compiled, because the code may call scripts by index,
    // and Script_Perform would run nothing for one without its compiled form and still return
    // true.
    if (!RunGlobalInitCode()) return false;

    if (Game_CollectorOn) {
        // A debugger that holds the game at start-up is served until it lets go.
        Script_Host.Debug_StartUpWait();
        if (Script_Host.Debug_IsConnected()) Script_Host.Debug_WaitWhilePaused();
        for (int32_t i = 0; i < Script_Number; ++i) {
            if (!BeginsBlock(Script_Array[i])) continue;
            RValue result;
            // Script_Perform does not touch result when the code is empty, so it needs a valid
            // kind beforehand for the release test below.
            RValue_SetUnset(&result);
            Script_Perform(i, GlobalAsInstance(), GlobalAsInstance(), 0, &result, nullptr);
            if (RValue_KindNeedsRelease(result.kind)) RValue_Free(&result);
        }
    }
    return true;
}

// -------------------------------------------------------------- running

bool Script_Perform(int32_t index, CInstance* self, CInstance* other, int argCount, RValue* result,
                    ScriptArguments* arguments) {
    // False means only that there is no such script. Empty code counts as done: the call returns
    // true and leaves result, VM_Args and the arguments as they were.
    CScript* script = Script_Data(index);
    if (!script) return false;
    CCode* code = script->m_code;
    if (code && (code->m_compiledEntry || (code->m_buffer && code->m_buffer->m_size == 0))) return true;

    // n is the smaller of argCount and the count held in arguments, and not below 0: argCount 5
    // with 3 values gives 3, and a null values array gives 0.
    RValue* values = arguments ? arguments->values : nullptr;
    int n = values && argCount > 0 ? argCount : 0;
    if (arguments && n > arguments->count) n = arguments->count > 0 ? arguments->count : 0;

    // A running script can lead to another Script_Perform, so the outer call's arguments are kept
    // here and put back at the end.
    RValue* const savedArgs = VM_Args;
    const int32_t savedCount = VM_ArgCount;
    VM_Args = values;
    VM_ArgCount = n;
    if (code) {
        Code_Execute(self, other, code, result);
    } else if (script->m_compiledEntry && script->m_compiledEntry->function) {
        // Compiled functions take an array of pointers to the values. Up to 16 fit in small; 17 or
        // more use an allocation that is freed right after the call.
        RValue* small[16];
        RValue** pointers = n <= 16 ? small
                                    : static_cast<RValue**>(MemoryManager::Alloc(
                                          static_cast<uint64_t>(n) * sizeof(RValue*), kTag, __LINE__, false));
        if (pointers) {
            for (int i = 0; i < n; ++i) pointers[i] = &values[i];
            script->m_compiledEntry->function(self, other, result, n, pointers);
            if (pointers != small) MemoryManager::Free(pointers);
        }
    }
    // The call uses up its arguments: the first n are released and left undefined, so the caller
    // finds no stale contents in them. Values past n stay as the caller left them.
    for (int i = 0; i < n; ++i) {
        if (RValue_KindNeedsRelease(values[i].kind)) RValue_Free(&values[i]);
        RValue_SetUndefined(&values[i]);
    }
    VM_Args = savedArgs;
    VM_ArgCount = savedCount;
    return true;
}

// -------------------------------------------------------------- look-ups

bool Script_Exists(int32_t index) { return Script_Data(index) != nullptr; }

// The caller must not free the name, and must not keep it after the slot is cleared.
const char* Script_GetName(int32_t index) {
    CScript* script = Script_Data(index);
    if (!script) return kUndefined;
    return Script_Names[index] ? Script_Names[index] : script->m_name;
}

void Script_Shutdown() {
    // The slots are cleared while Script_Number still bounds them and the flag still tells a text
    // from an index. Resizing to 0 keeps the arrays for the next load.
    for (int32_t i = 0; i < Script_Number; ++i) ClearSlot(i);
    Script_Resize(0);
    s_scriptsHoldText = false;
}
