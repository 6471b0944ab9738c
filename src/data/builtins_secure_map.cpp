// The secure map builtins: a map saved to a file or a buffer in a form that
// only this machine reads back. Loading never reports: anything refused gives -1.
#include <cstring>

#include "data/buffer.h"
#include "data/builtins_ds.h"
#include "data/secure_map.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "data/data.h"
#include "foundation/file_utils.h"
#include "script/coercion.h"
#include "script/function_table.h"

namespace {

void SetReal(RValue* result, double d) {
    RValue_Free(result);
    RValue_SetReal(result, d);
}

void F_DsMapSecureSave(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    // The script gets 0 whether or not anything was saved; a failed write is told on the console
    // alone.
    SetReal(result, 0);
    int32_t map = ZVGetInt32(args, 0);
    const char* name = ZVGetString(args, 1);
    char* text = SecureMap_BuildText(map);
    // A null text skips the write without a message. strlen leaves the closing zero byte out of
    // the saved file.
    if (text && !LoadSave_WriteSaveFile(name, text, static_cast<int64_t>(strlen(text))))
        MainConsole->Output("ds_map_secure_save: unable to write %s; nothing saved\n", name ? name : "");
    MemoryManager::Free(text);
}

void F_DsMapSecureSaveBuffer(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    int32_t map = ZVGetInt32(args, 0);
    int32_t buffer = ZVGetInt32(args, 1);
    char* text = SecureMap_BuildText(map);
    RValue value;
    RValue_SetUndefined(&value);
    // A null text goes on as an empty string, so the buffer write still runs and its status
    // becomes the script's result.
    ZVCreateString(&value, text ? text : "");
    MemoryManager::Free(text);
    int status = Buffer_WriteByIndex(buffer, BUFFER_TEXT, &value);
    RValue_Free(&value);
    SetReal(result, status);
}

void F_DsMapSecureLoad(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    // Set before anything can fail: each early return and each skipped step below leaves this -1
    // in place.
    SetReal(result, -1);
    char* path = LoadSave_SavePath(ZVGetString(args, 0));
    LoadSaveFile* file = path ? LoadSave_fopen(path, "rb") : nullptr;
    // Freed before the check on file, so that a failed open does not leak it.
    MemoryManager::Free(path);
    if (!file) return;
    LoadSave_fseek(file, 0, 2);
    int32_t size = LoadSave_fsize(file);
    // The cursor must be back at 0, or the read below would start at the end and find nothing.
    LoadSave_fseek(file, 0, 0);
    if (size > 0) {
        char* block = static_cast<char*>(MemoryManager::Alloc(static_cast<uint64_t>(size), __FILE__, __LINE__, false));
        if (block) {
            int32_t read = LoadSave_fread(block, 1, size, file);
            // The count actually read is passed on, not the size asked for, so a short read never
            // makes the decoder look at unfilled bytes.
            SetReal(result, SecureMap_Decode(block, static_cast<size_t>(read)));
            MemoryManager::Free(block);
        }
    }
    LoadSave_fclose(file);
}

void F_DsMapSecureLoadBuffer(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, -1);
    IBuffer* buffer = GetIBuffer(ZVGetInt32(args, 0));
    if (!buffer) return;
    int64_t start = buffer->cursor < 0 ? 0 : buffer->cursor;
    int64_t left = buffer->size - start;
    // This also turns away a cursor at or past the end: with size 100 and cursor 100, left is 0
    // and the result stays -1.
    if (left < static_cast<int64_t>(SECURE_MAP_HEADER_LENGTH)) return;
    // From the cursor to the end of the size, never round it.
    char* block = static_cast<char*>(MemoryManager::Alloc(static_cast<uint64_t>(left), __FILE__, __LINE__, false));
    if (!block) return;
    int32_t read = buffer->ReadBlock(block, static_cast<int32_t>(left), 1);
    SetReal(result, SecureMap_Decode(block, static_cast<size_t>(read)));
    MemoryManager::Free(block);
}

}  // namespace

void SecureMap_RegisterBuiltins() {
    Function_Add("ds_map_secure_save", F_DsMapSecureSave, 2);
    Function_Add("ds_map_secure_save_buffer", F_DsMapSecureSaveBuffer, 2);
    Function_Add("ds_map_secure_load", F_DsMapSecureLoad, 1);
    Function_Add("ds_map_secure_load_buffer", F_DsMapSecureLoadBuffer, 1);
}
