// The game-structure packet (every code object with its bytecode, objects
// with their events, scripts, names, rooms and timelines) and the
// debug-symbol file, as the debugger receives them on attaching.
#include "core/remote_debugger.h"

#include <cstring>

#include "core/timeline.h"
#include "foundation/console.h"
#include "objects/events.h"
#include "objects/object.h"
#include "rooms/room.h"
#include "runtime/runtime.h"
#include "script/builtin_variables.h"
#include "script/code.h"
#include "script/debug.h"
#include "script/function_table.h"
#include "script/script_object.h"
#include "script/variable_names.h"

// Serialises the loaded game into a DebugWriter for an attached debugger. Debug_WriteGameStructure
// runs the section writers in a fixed order, and they take their data from the runtime's global
// tables. Where a count is not known in advance, a place is marked, the entries are written and
// the count is patched in afterwards. The name section also leaves state behind: it records here,
// by global id, which global names have gone out. Debug_WriteZVDebug is separate and copies the
// loaded symbol data.
std::vector<uint8_t> Debug_GlobalNameSent;
bool Debug_GlobalNamesMarked = false;

namespace {

// The count goes out before the list is walked, so Code_ListCount has to match the number of
// linked code objects; the locally counted total is used just for the console line.
void WriteCodeSection(DebugWriter* w) {
    w->U32(static_cast<uint32_t>(Code_ListCount));
    uint32_t written = 0;
    for (CCode* code = Code_ListHead; code; code = code->m_next) {
        w->U32(static_cast<uint32_t>(code->m_index));
        w->String(code->m_name);
        ++written;
        // A code object inside another's block is sent with its owner.
        int32_t size = 0;
        const uint8_t* bytes = Debug_CodeBytes(code, &size);
        // The entry keeps its index and name but gets length 0 and no bytes, so the entry count
        // still holds.
        if (code->m_startOffset != 0) {
            w->U32(0);
            continue;
        }
        const uint32_t length = static_cast<uint32_t>(size);
        w->U32(length);
        if (bytes) w->Bytes(bytes, length);
        // Zero bytes fill the block up to a multiple of four, while the length sent stays the
        // unpadded one: 10 bytes of code are sent as length 10, then 10 bytes and 2 zeros.
        for (uint32_t pad = length; pad % 4 != 0; ++pad) w->U8(0);
    }
    MainConsole->Output("%d code buffers added (%d)\n", static_cast<int>(written), static_cast<int>(w->Size()));
}

void WriteObjectSection(DebugWriter* w) {
    const size_t count = w->Mark();
    uint32_t n = 0;
    if (Object_Table) {
        for (auto* node = Object_Table->First(); node; node = Object_Table->Next(node)) {
            CObject* o = node->value;
            // Null entries are left out and not counted, which is why the object count is patched
            // at the end instead of being taken from the table.
            if (!o) continue;
            ++n;
            w->U32(static_cast<uint32_t>(o->m_index));
            w->U32(static_cast<uint32_t>(o->m_flags));
            w->U32(static_cast<uint32_t>(o->m_sprite));
            w->U32(static_cast<uint32_t>(o->m_mask));
            w->U32(static_cast<uint32_t>(o->m_depth));
            w->U32(static_cast<uint32_t>(o->m_parent));
            w->String(o->m_name);
            // The event map is scanned once per kind, so events come out grouped by kind. A kind
            // without events still sends a count of 0, and the kind itself is implied by its
            // position.
            for (int32_t kind = 0; kind < OBJECT_EVENT_KINDS; ++kind) {
                const size_t events = w->Mark();
                uint32_t m = 0;
                if (o->m_events) {
                    for (int s = 0; s < o->m_events->Size(); ++s) {
                        auto* e = o->m_events->SlotAt(s);
                        if (!e || !e->value || Event_KeyKind(e->key) != kind) continue;
                        CCode* code = e->value->m_code;
                        w->U32(static_cast<uint32_t>(Event_KeySubtype(e->key)));
                        // An event without code is still listed and counted, with all bits set in
                        // place of a code index.
                        w->U32(code ? static_cast<uint32_t>(code->m_index) : 0xFFFFFFFFu);
                        w->U64(Debug_CodeBase(code));
                        w->String(code ? code->m_name : nullptr);
                        ++m;
                    }
                }
                w->Patch(events, m);
            }
        }
    }
    w->Patch(count, n);
}

void WriteScriptSection(DebugWriter* w) {
    const int32_t n = Script_Count();
    w->U32(static_cast<uint32_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        const CScript* script = Script_Data(i);
        CCode* code = script ? Script_CodeOf(script) : nullptr;
        const int32_t index = code ? code->m_index : -1;
        w->U32(static_cast<uint32_t>(index));
        // The record varies in length: base and start offset follow only when the index is not
        // negative. A script without code sends 0xFFFFFFFF and then its name directly.
        if (index >= 0) {
            w->U64(Debug_CodeBase(code));
            w->U64(static_cast<uint64_t>(code->m_startOffset));
        }
        w->String(script ? Script_NameOf(script) : nullptr);
    }
}

void WriteNameSection(DebugWriter* w) {
    w->U32(static_cast<uint32_t>(Function_Count));
    for (int32_t i = 0; i < Function_Count; ++i) w->String(Function_Table[i].name);
    // The built-in names here and the string table at the end of the section belong to the older
    // layout; for layer-era games both are left out entirely, without even a zero count.
    if (!Game_LayerEra) {
        int32_t named = 0;
        for (int32_t i = 0; i < Variable_BuiltInCount; ++i)
            if (Variable_BuiltIns[i].name) ++named;
        w->U32(static_cast<uint32_t>(named));
        for (int32_t i = 0; i < named; ++i) w->String(Variable_BuiltIns[i].name);
    }
    // Global names: each one sent here is not sent again by the global list.
    Debug_GlobalNameSent.assign(static_cast<size_t>(Variable_GlobalNames.Length()), 0);
    Debug_GlobalNamesMarked = true;
    {
        const size_t count = w->Mark();
        int32_t g = 0;
        for (int32_t id = 0; id < Variable_GlobalNames.Length(); ++id) {
            const char* name = Variable_GlobalNames.Get(id);
            // Ids may have gaps, so each name travels with its id. Ids 0 and 2 named and 1 empty
            // gives a count of 2.
            if (!name) continue;
            w->S32(id);
            w->String(name);
            Debug_GlobalNameSent[static_cast<size_t>(id)] = 1;
            ++g;
        }
        w->Patch(count, static_cast<uint32_t>(g));
    }
    {
        const size_t count = w->Mark();
        int32_t n = 0;
        for (int32_t id = 0; id < Variable_InstanceNames.Length(); ++id) {
            const char* name = Variable_InstanceNames.Get(id);
            if (!name) continue;
            // Instance names are stored by slot but sent by variable id: slot 5 goes out as
            // VARIABLE_ID_BASE + 5.
            w->S32(id + VARIABLE_ID_BASE);
            w->String(name);
            ++n;
        }
        w->Patch(count, static_cast<uint32_t>(n));
    }
    const int32_t locals = Variable_LocalNames ? Variable_LocalNameCount : 0;
    w->U32(static_cast<uint32_t>(locals));
    for (int32_t c = 0; c < locals; ++c) {
        const VariableLocalNames& entry = Variable_LocalNames[c];
        w->String(entry.codeName);
        const int32_t k = entry.names ? entry.count : 0;
        w->U32(static_cast<uint32_t>(k));
        for (int32_t j = 0; j < k; ++j) {
            // Locals are numbered afresh for each code entry: the first is 200000, the third
            // 200002. An id therefore means something only together with the code name sent before
            // it.
            w->S32(200000 + j);
            w->String(entry.names[j]);
        }
    }
    if (!Game_LayerEra) {
        // The string table travels as a reference that names nothing.
        w->U64(0);
        const int32_t s = String_Table ? String_Count : 0;
        w->U32(static_cast<uint32_t>(s));
        for (int32_t i = 0; i < s; ++i) {
            // The characters start four bytes after the stored offset, so an entry of 100 has its
            // text at 104.
            const uint64_t at = static_cast<uint64_t>(String_Table[i]) + 4;
            const char* text = nullptr;
            if (GameFile_Data && at < static_cast<uint64_t>(GameFile_Size)) {
                const char* start = reinterpret_cast<const char*>(GameFile_Data + at);
                // The text is used only if its terminator lies inside the game file; otherwise
                // writing it as a C string would read past the end. A rejected entry is still
                // written, as a null name, so later strings keep their index.
                if (memchr(start, 0, static_cast<size_t>(GameFile_Size - at))) text = start;
            }
            w->String(text);
        }
    }
}

void WriteRoomSection(DebugWriter* w) {
    const int32_t rooms = Room_Number();
    w->U32(static_cast<uint32_t>(rooms));
    // Runs on across all rooms, because the instance names form one list for the whole game. If
    // the first room has two instances with creation code, the next room's first one takes name 2.
    int32_t creationName = 0;
    for (int32_t r = 0; r < rooms; ++r) {
        CRoom* room = Room_Data(r);
        w->String(room ? room->m_name : nullptr);
        CCode* creation = room ? room->m_creationCode : nullptr;
        if (creation) {
            w->U32(static_cast<uint32_t>(creation->m_index));
            w->U64(Debug_CodeBase(creation));
        } else {
            // Without creation code only this word is sent and no base follows, so a reader must
            // test the index before reading on.
            w->U32(0xFFFFFFFFu);
        }
        const size_t count = w->Mark();
        uint32_t m = 0;
        RoomEntryArray* entries = room ? room->m_instanceEntries : nullptr;
        for (int32_t i = 0; entries && i < entries->count; ++i) {
            const uint8_t* e = entries->Items()[i];
            if (!e) continue;
            const int32_t id = Room_EntryWord(e, 3);
            CCode* code = Code_GetCode(Room_EntryWord(e, 4));
            // Only instances with a valid id and real creation code are sent. Those skipped here
            // do not use up a name either.
            if (id < 0 || !code || code->m_index == -1) continue;
            w->U32(static_cast<uint32_t>(code->m_index));
            w->U64(Debug_CodeBase(code));
            const char* name = nullptr;
            if (Debug_InstanceNames && creationName < Debug_InstanceCount) {
                uint32_t offset;
                // Each name is a 4-byte file offset, so name 2 is read from byte 8. Copying it out
                // avoids relying on the block's alignment.
                memcpy(&offset, Debug_InstanceNames + 4 * static_cast<size_t>(creationName), 4);
                const char* text = nullptr;
                if (GameFile_String(offset, &text)) name = text;
            }
            // Advances even when no name was found, or every later instance would be given its
            // neighbour's name.
            ++creationName;
            w->String(name);
            w->U32(static_cast<uint32_t>(id));
            ++m;
        }
        w->Patch(count, m);
    }
}

void WriteTimelineSection(DebugWriter* w) {
    const int32_t n = TimeLine_Number();
    w->U32(static_cast<uint32_t>(n));
    for (int32_t t = 0; t < n; ++t) {
        CTimeLine* line = TimeLine_Data(t);
        w->String(line ? TimeLine_GetName(t) : "<undefined>");
        const int32_t m = line ? line->MomentCount() : 0;
        w->U32(static_cast<uint32_t>(m));
        for (int32_t k = 0; k < m; ++k) {
            const TimeLineSlot slot = line->MomentEvent(k);
            CCode* code = nullptr;
            // A slot holds either a script or an event, so it must be tested before the cast;
            // treating a script slot as a CEvent would read a bogus code pointer. Script moments
            // are sent without code.
            if (slot && !TimeLine_SlotIsScript(slot)) code = reinterpret_cast<CEvent*>(slot)->m_code;
            w->U32(static_cast<uint32_t>(line->MomentTime(k)));
            w->U32(code ? static_cast<uint32_t>(code->m_index) : 0xFFFFFFFFu);
            // Here the base is written even when there is no code, unlike in the room and script
            // sections, so every moment has the same layout.
            w->U64(Debug_CodeBase(code));
        }
    }
}

}  // namespace

// Each section follows its own tag word but has no byte length. A reader finds the next tag only
// by consuming the counts exactly, so a change to a section's layout has to be matched on the
// debugger's side.
void Debug_WriteGameStructure(DebugWriter* w) {
    w->U32(0x5645525Fu);
    w->U32(9);
    w->U32(6);  // os_type: Linux
    w->U32(0x434F4445u);
    WriteCodeSection(w);
    w->U32(0x4F424A5Fu);
    WriteObjectSection(w);
    w->U32(0x53435254u);
    WriteScriptSection(w);
    w->U32(0x46554E43u);
    WriteNameSection(w);
    w->U32(0x43434F44u);
    WriteRoomSection(w);
    w->U32(0x544D4C4Eu);
    WriteTimelineSection(w);
}

void Debug_WriteZVDebug(DebugWriter* w) {
    // With no symbol data loaded a single zero word is sent, so the reply still has a body.
    if (Debug_Data && Debug_DataSize > 0)
        w->Bytes(Debug_Data, static_cast<size_t>(Debug_DataSize));
    else
        w->U32(0);
}
