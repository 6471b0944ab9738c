/*
 * Turns entries of the loaded game data into runnable code objects and starts them. Code_AddCode
 * makes an object and lets Init fill it, either from the compiled function table or from offsets
 * into the data, which are checked before use. Code_Predecode then decodes the bytecode and finds
 * the handler index to start from, and Code_Execute hands the object to the compiled function or
 * the interpreter. Objects are reachable in two ways: through the linked list that Init and the
 * destructor maintain, and by position in a growing array.
 */
#include "script/code.h"

#include <cstdio>
#include <cstring>

#include "runtime/runtime.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "script/runtime_error.h"
#include "script/script.h"
#include "script/vm.h"
#include "script/vm_buffer.h"

bool Code_Present = false;
int32_t Code_Count = 0;
const uint32_t* Code_Entries = nullptr;
int32_t String_Count = 0;
const uint32_t* String_Table = nullptr;
const uint8_t* Debug_Data = nullptr;
int32_t Debug_DataSize = 0;
const uint32_t* Debug_LineInfo = nullptr;
int32_t Debug_LineInfoCount = 0;
const uint32_t* Debug_ScriptInfo = nullptr;
int32_t Debug_ScriptInfoCount = 0;
int32_t Variable_LocalCount = 0;
bool Game_NewCodeFormat = true;
bool Code_CompiledMode = false;
CompiledCodeTableRecord* CompiledCodeTable = nullptr;

// Linked through m_next with the newest object first. Init adds to it and the destructor removes,
// so the count changes only together with a link.
CCode* Code_ListHead = nullptr;
int32_t Code_ListCount = 0;

namespace {

const char kTag[] = "Files/Code/Code_Main";

// Separate from the linked list: entries keep the order in which they were added and may be null.
// g_codeCount is the used part, g_codeCapacity the allocated part.
CCode** g_codeArray = nullptr;
int32_t g_codeCount = 0;
int32_t g_codeCapacity = 0;

// Copies the bytes because an offset from the data need not be a multiple of 4, and a direct
// 32-bit read there would be undefined.
inline uint32_t U32At(const uint8_t* p) {
    uint32_t w;
    memcpy(&w, p, 4);
    return w;
}

// True when [offset, offset + length) lies inside the loaded game data.
bool InGameData(int64_t offset, int64_t length) {
    // The sum is formed in 64 bits, so a large 32-bit offset plus a length cannot wrap round and
    // pass as small.
    return GameFile_Data && offset >= 0 && length >= 0 && offset + length <= GameFile_Size;
}

// A zero-terminated text at a game-data offset; null for 0 or an offset
// outside the data.
const char* GameText(uint32_t offset) {
    if (offset == 0 || !InGameData(offset, 1)) return nullptr;
    return reinterpret_cast<const char*>(GameFile_Data + offset);
}

// The source text of a code index from the debug-information file.
const char* DebugSource(int32_t index) {
    // There are two steps to the text: the table gives the offset of a record, and the record's
    // first word gives the offset of the text. Both count from the start of Debug_Data, and 0
    // means none. A negative index is not tested here; Init calls this only with an index of 0 or
    // more.
    if (!Debug_ScriptInfo || !Debug_Data || index >= Debug_ScriptInfoCount) return nullptr;
    uint32_t record = Debug_ScriptInfo[index];
    if (record == 0 || static_cast<int64_t>(record) + 4 > Debug_DataSize) return nullptr;
    uint32_t text = U32At(Debug_Data + record);
    if (text == 0 || text >= static_cast<uint32_t>(Debug_DataSize)) return nullptr;
    return reinterpret_cast<const char*>(Debug_Data + text);
}

// The line table of a code index: a buffer over its words.
VMBuffer* DebugLineTable(int32_t index) {
    if (!Debug_LineInfo || !Debug_Data || index >= Debug_LineInfoCount) return nullptr;
    uint32_t table = Debug_LineInfo[index];
    if (table == 0 || static_cast<int64_t>(table) + 4 > Debug_DataSize) return nullptr;
    uint32_t words = U32At(Debug_Data + table);
    // The first word counts the words that follow. With 6 words the table needs 4 + 24 bytes
    // inside the data, and the buffer covers the 24 after the count.
    if (static_cast<int64_t>(table) + 4 + 4 * static_cast<int64_t>(words) > Debug_DataSize) return nullptr;
    return new VMBuffer(const_cast<uint8_t*>(Debug_Data) + table + 4, static_cast<int32_t>(4 * words));
}

}  // namespace

// A new object belongs to no list and has no code. Because m_notListed starts at 1, it can be
// destroyed without Init having run.
CCode::CCode()
    : m_next(nullptr),
      m_kind(1),
      m_valid(0),
      m_sourceText(""),
      m_buffer(nullptr),
      m_debugInfo(nullptr),
      m_source(""),
      m_name(nullptr),
      m_index(-1),
      m_compiledEntry(nullptr),
      m_notListed(1),
      m_startOffset(0),
      m_localsCount(0),
      m_argumentCount(0),
      m_flags(0),
      m_ready(false),
      m_startIndex(0) {
    m_constant.i64 = 0;
    m_constant.flags = 0;
    m_constant.kind = VALUE_REAL;
}

CCode::~CCode() {
    if (!m_notListed) {
        // Walks the addresses of the links rather than the objects, so removing the head needs no
        // special case.
        for (CCode** link = &Code_ListHead; *link; link = &(*link)->m_next) {
            if (*link == this) {
                *link = m_next;
                --Code_ListCount;
                break;
            }
        }
    }
    delete m_buffer;
    delete m_debugInfo;
    if (RValue_KindNeedsRelease(m_constant.kind)) RValue_Free(&m_constant);
}

void CCode::Init(int32_t index, int32_t kindArgument) {
    // m_startIndex belongs to the old buffer, so the object must count as unprepared before that
    // buffer goes.
    m_ready = false;
    delete m_buffer;
    delete m_debugInfo;
    m_buffer = nullptr;
    m_debugInfo = nullptr;
    m_compiledEntry = nullptr;
    m_startOffset = 0;
    m_localsCount = 0;
    m_argumentCount = 0;
    m_flags = 0;
    m_notListed = 0;
    m_index = index;
    m_name = nullptr;
    m_sourceText = "";

    // Compiled mode takes only the function and its name from the table. The data entry is not
    // read, so the object has neither bytecode nor a line table.
    if (Code_CompiledMode) {
        if (CompiledCodeTable && index >= 0 && index < CompiledCodeTable->functionCount &&
            CompiledCodeTable->functionList) {
            m_compiledEntry = &CompiledCodeTable->functionList[index];
            m_name = m_compiledEntry->name;
        }
    } else if (index >= 0 && index < Code_Count && Code_Entries) {
        // Every offset and length of the entry is checked against the data;
        // a malformed entry gives a code object with no bytecode.
        const uint32_t entryOffset = Code_Entries[index];
        // The older header is a name offset and a length, with the bytecode right behind it. The
        // newer one adds a packed word, a relative code offset and a start offset.
        const int64_t header = Game_NewCodeFormat ? 20 : 8;
        if (!InGameData(entryOffset, header)) {
            MainConsole->Output("Code entry %d lies outside the game data\n", index);
        } else {
            const uint8_t* entry = GameFile_Data + entryOffset;
            const int64_t length = U32At(entry + 4);
            int64_t codeOffset = static_cast<int64_t>(entryOffset) + 8;
            if (Game_NewCodeFormat) {
                const uint32_t headerWord = U32At(entry + 8);
                int32_t relative;
                memcpy(&relative, entry + 12, 4);
                // The relative offset is signed and counts from its own field, 12 bytes into the
                // entry: an entry at 1000 with -200 has its bytecode at 812.
                codeOffset = static_cast<int64_t>(entryOffset) + 12 + relative;
                // The packed word holds locals in the low 16 bits, arguments in the next 13 and
                // flags in the top 3: 0x20020005 gives 5 locals, 2 arguments and flag 1.
                m_localsCount = static_cast<int32_t>(headerWord & 0xffff);
                m_argumentCount = static_cast<int32_t>((headerWord >> 16) & 0x1fff);
                m_flags = static_cast<int32_t>(headerWord >> 29);
                m_startOffset = static_cast<int32_t>(U32At(entry + 16));
            }
            m_name = GameText(U32At(entry));
            if (!InGameData(codeOffset, length) || length > INT32_MAX) {
                MainConsole->Output("Code entry %d: its bytecode lies outside the game data\n", index);
                // Header values are dropped along with the bytecode, while the name and debug
                // information are still kept for reports.
                m_localsCount = m_argumentCount = m_flags = m_startOffset = 0;
            } else {
                m_buffer = new VMBuffer(GameFile_Data + codeOffset, static_cast<int32_t>(length));
            }
            const char* source = DebugSource(index);
            // Becomes null, not the empty text set above, when the debug information has no source
            // for this index. m_source takes the same value.
            m_sourceText = source;
            m_debugInfo = DebugLineTable(index);
        }
    }
    m_source = m_sourceText;
    m_valid = 1;
    // Only the low byte counts: 0, 1 and 2 give kinds 1, 2 and 3.
    m_kind = (kindArgument & 0xff) + 1;
    if (RValue_KindNeedsRelease(m_constant.kind)) RValue_Free(&m_constant);
    // The constant restarts as the real 0, which is what a kind-3 object yields until another
    // value is stored in it.
    m_constant.i64 = 0;
    m_constant.flags = 0;
    m_constant.kind = VALUE_REAL;
    if (index >= 0) {
        m_next = Code_ListHead;
        Code_ListHead = this;
        ++Code_ListCount;
    } else {
        // Restores the mark cleared above, so that the destructor does not search the list for an
        // object that was never linked.
        m_notListed = 1;
    }
}

int32_t CCode::LocalsLimit() const {
    // Older entries carry no locals count, so -1 is returned in place of a limit.
    if (!Game_NewCodeFormat) return -1;
    return m_localsCount > Variable_LocalCount ? m_localsCount : Variable_LocalCount;
}

bool Code_Predecode(CCode* code, char* reason, size_t reasonSize) {
    // Having no bytecode counts as success, but m_ready stays false and reason is not written.
    if (!code || !code->m_buffer || code->m_buffer->m_size <= 0) return true;
    VMBuffer* buffer = code->m_buffer;
    // A buffer that is already decoded is not decoded again. The limit and entry offset are set on
    // it before the decode.
    if (!buffer->IsDecoded()) {
        buffer->m_localsLimit = code->LocalsLimit();
        buffer->m_entryOffset = code->m_startOffset;
        if (!buffer->Predecode(reason, reasonSize)) return false;
    }
    const int32_t start = code->m_startOffset;
    // The range is tested before the map is read. A map value of 0 is valid only for offset 0; at
    // offset 12, a 0 in slot 3 means no instruction begins there. A start equal to the size is
    // accepted, so the map needs a slot for the end too.
    if (start < 0 || start > buffer->m_size || (start & 3) != 0 ||
        (start != 0 && start < buffer->m_size && buffer->m_indexMap[start / 4] == 0)) {
        snprintf(reason, reasonSize, "start offset %d is not an instruction", start);
        return false;
    }
    code->m_startIndex = buffer->m_indexMap[start / 4];
    code->m_ready = true;
    return true;
}

bool Code_Prepare(CCode* code) {
    char reason[160];
    if (Code_Predecode(code, reason, sizeof reason)) return true;
    MainConsole->Output("Unable to load code %s: %s\n", code->m_name ? code->m_name : "<unknown>", reason);
    return false;
}

namespace {

// A code run inside a profiler zone, or compiled code: the zone opened here
// is closed here however the run ends.
__attribute__((noinline)) void ExecuteInZone(CInstance* self, CInstance* other, CCode* code, RValue* result) {
    // Only a zone opened here is closed here: the flag may change inside.
    const bool zone = Profiler_Active;
    if (zone) Script_Host.Profiler_Push(1, code->m_index);
    struct ZoneEnd {
        bool open;
        ~ZoneEnd() {
            if (open) Script_Host.Profiler_Pop();
        }
    } zoneEnd{zone};
    // A compiled entry takes precedence over bytecode, even when its function is null and nothing
    // runs. The function gets no result pointer, so result is left as it was.
    if (code->m_compiledEntry) {
        if (code->m_compiledEntry->function) code->m_compiledEntry->function(self, other, nullptr, 0, nullptr);
        return;
    }
    if (code->m_buffer && code->m_buffer->m_size > 0) {
        VM_Execute(code, self, other, result, nullptr, 0, nullptr, nullptr);
    }
}

}  // namespace

bool Code_Execute(CInstance* self, CInstance* other, CCode* code, RValue* result) {
    if (!Run_CodeExecutionOn || !code) return true;
    // Clears the mark of an earlier error before this run. The early return above leaves it
    // untouched.
    Error_Occurred = false;
    if (code->m_kind == 1 || code->m_kind == 2) {
        // Bytecode outside a profiler zone has nothing to close after the
        // run, so it goes to the interpreter directly.
        if (__builtin_expect(Profiler_Active || code->m_compiledEntry, 0)) {
            ExecuteInZone(self, other, code, result);
        } else if (code->m_buffer && code->m_buffer->m_size > 0) {
            VM_Execute(code, self, other, result, nullptr, 0, nullptr, nullptr);
        }
    } else if (code->m_kind == 3 && result) {
        // A constant needs no interpreter; without a result to receive it, nothing happens.
        RValue_Assign(result, &code->m_constant);
    }
    return true;
}

bool Code_ExecuteOn(ZVObjectBase* self, ZVObjectBase* other, CCode* code, RValue* result) {
    return Code_Execute(reinterpret_cast<CInstance*>(self), reinterpret_cast<CInstance*>(other), code, result);
}

int32_t Code_AddCode(int32_t index, int32_t kindArgument) {
    if (g_codeCount >= g_codeCapacity) {
        // The first allocation takes the entry count of the game data, and later ones grow by
        // half: 100 becomes 150. If that leaves no room, as when the count is 0, 16 places are
        // added.
        int64_t capacity = g_codeCapacity == 0 ? Code_Count : (static_cast<int64_t>(g_codeCapacity) * 3 + 1) / 2;
        if (capacity <= g_codeCount) capacity = g_codeCount + 16;
        void* grown = MemoryManager::ReAlloc(g_codeArray, static_cast<uint64_t>(capacity) * sizeof(CCode*), kTag,
                                             __LINE__);
        // The array and its capacity are replaced only after success; on failure nothing is
        // appended and -1 is returned.
        if (!grown) return -1;
        g_codeArray = static_cast<CCode**>(grown);
        g_codeCapacity = static_cast<int32_t>(capacity);
    }
    CCode* code = nullptr;
    if (index != -1 && (Code_CompiledMode || Code_Present)) {
        code = new CCode();
        code->Init(index, kindArgument);
    }
    // A null entry uses up a position as well, so callers must expect null from Code_GetCode even
    // for a position below the count.
    g_codeArray[g_codeCount] = code;
    return g_codeCount++;
}

CCode* Code_GetCode(int32_t position) {
    if (position < 0 || position >= g_codeCount) return nullptr;
    return g_codeArray[position];
}

int32_t Code_ArrayCount() { return g_codeCount; }
