// The debugger's request handler: the dispatcher, the reply builder, the
// frame update and the control commands. Every count in a request is
// checked against the bytes left before it is looped over; a request that
// does not fit its bytes gets no reply and one console line, and changes
// nothing.
#include <cstdlib>

#include "core/remote_debugger.h"
#include "draw/draw.h"
#include "foundation/console.h"
#include "io/io.h"
#include "io/net.h"
#include "runtime/runtime.h"
#include "script/debug.h"
#include "script/script.h"
#include "script/value.h"

namespace {

// Turns one debugger request into a reply or a change of run state. ProcessDebugPacket reads the
// command number, wraps the remaining bytes in a DebugReader and the reply vector in a
// DebugWriter, and passes queries to Debug_ReadCommand, singly or as a batch. Handlers report a
// short request through the reader's bad flag, which is checked before the reply goes out. Control
// commands send nothing and act through the Debug_ functions and flags. The frame update also
// empties the samples, events and captured text gathered in Debugger.
void Send(zvSocket* link, const std::vector<uint8_t>& reply) {
    if (link && !reply.empty()) link->Send(reply.data(), static_cast<int64_t>(reply.size()));
}

void Misfit(int32_t command, int64_t length) {
    MainConsole->Output("Debugger request %d does not fit its %d bytes: no reply\n", command,
                        static_cast<int>(length));
}

// Both request words are read before anything is written or cleared, so a truncated request does
// not lose the collected data. What is reported is then reset, and each update covers the time
// since the last one.
void WriteFrameUpdate(DebugWriter* w, DebugReader* r) {
    const uint32_t tag = r->U32();
    const int32_t flags = r->S32();
    if (r->bad) return;
    w->U32(Run_DebuggerPaused ? 1 : 0);
    w->U32(tag);
    if (Game_LayerEra) {
        w->U32(static_cast<uint32_t>(Debugger.samples.size()));
        for (float f : Debugger.samples) w->F32(f);
        w->S32(Run_Fps);
        Debugger.samples.clear();
    } else {
        // No sample since the last report (the game was paused): a mean of 0.
        const float mean =
            Debugger.sampleCount > 0 ? static_cast<float>(Debugger.sampleSum) / Debugger.sampleCount : 0.0f;
        // The fraction is dropped: a sum of 100 over 3 samples is sent as 33.
        w->S32(static_cast<int32_t>(mean));
        Debugger.sampleSum = 0;
        Debugger.sampleCount = 0;
    }
    Debug_WriteHeap(w);
    if (Game_LayerEra) {
        w->U16(static_cast<uint16_t>(Debugger.events.size()));
        for (const DebugEvent& e : Debugger.events) {
            w->U16(static_cast<uint16_t>(e.category));
            w->String(e.text.c_str());
        }
        Debugger.events.clear();
        Debugger.eventsOverflowed = false;
    }
    // The capture buffer may still be empty, in which case data() may be null; the count guards
    // this read as the empty() test guards the write below.
    w->String(Debugger.captured > 0 ? Debugger.capture.data() : "");
    Debugger.captured = 0;
    if (!Debugger.capture.empty()) Debugger.capture[0] = '\0';
    // Bit 0 turns the profiler on, and bit 1 clears the sleep flag. Flags 3 means profiling with
    // Run_SleepFlag false; flags 0 means no profiling and the flag true.
    Profiler::SetEnabled((flags & 1) != 0);
    Run_SleepFlag = (flags & 2) == 0;
    Profiler::WriteReport(w->out);
}

void WriteWatches(DebugWriter* w, DebugReader* r) {
    // A watch item is at least its id, a name, a code length and four counts.
    const uint32_t n = r->Count(28);
    if (r->bad) return;
    w->U32(n);
    for (uint32_t i = 0; i < n && !r->bad; ++i) {
        const uint32_t id = r->U32();
        DebugCode code;
        if (!Debug_ReadCode(&r->at, r->end, &code)) {
            // Debug_ReadCode reports failure by its result, so the flag is set here to make the
            // dispatcher drop the whole reply.
            r->bad = true;
            return;
        }
        RValue result;
        Debug_EvaluateCode(code, &result);
        w->U32(id);
        Debug_WriteValue(w, &result);
        // The evaluated value belongs to this loop and is released once it has been written.
        if (RValue_KindNeedsRelease(result.kind)) RValue_Free(&result);
    }
}

// Command 9: all entries are read and checked before any is applied.
bool ReadBreakpoints(DebugReader* r) {
    struct Entry {
        uint64_t position;
        uint32_t enable;
        std::vector<uint8_t> condition;
    };
    // The smallest entry is an 8-byte position and a 4-byte enable word; layer-era games add a
    // 4-byte condition length, making 16.
    const uint32_t n = r->Count(Game_LayerEra ? 16 : 12);
    std::vector<Entry> entries;
    for (uint32_t i = 0; i < n && !r->bad; ++i) {
        Entry e;
        e.position = r->U64();
        e.enable = r->U32();
        if (Game_LayerEra) {
            const uint32_t length = r->U32();
            // The length comes from the request, so it is compared with the bytes left before the
            // copy; a larger one would read beyond the packet.
            if (r->bad || length > r->Left()) {
                r->bad = true;
                break;
            }
            e.condition.assign(r->at, r->at + length);
            r->at += length;
        }
        entries.push_back(std::move(e));
    }
    if (r->bad) return false;
    Debugger.breakpointsReceived = true;
    for (Entry& e : entries) {
        // An entry without a condition passes null and size 0, as every entry does in games before
        // the layer era.
        uint8_t* condition = nullptr;
        if (!e.condition.empty()) {
            condition = static_cast<uint8_t*>(malloc(e.condition.size()));
            if (condition) memcpy(condition, e.condition.data(), e.condition.size());
        }
        // A position that matches no instruction only costs that one entry. The rest are still
        // applied and the result stays true, because the request itself was well formed.
        if (!Debug_SetBreakpoint(e.position, e.enable != 0, static_cast<int32_t>(e.condition.size()), condition))
            MainConsole->Output("Breakpoint at %llx names no instruction: ignored\n",
                                static_cast<unsigned long long>(e.position));
    }
    return true;
}

}  // namespace

// Serves both single queries and the members of a batch. Command 19 is not among the cases, so a
// batch inside a batch ends up as an unknown command and cannot recurse. An unknown number writes
// no answer and leaves the reader's flag alone.
void Debug_ReadCommand(int32_t command, DebugWriter* w, DebugReader* r) {
    switch (command) {
        case 1: WriteFrameUpdate(w, r); break;
        case 7: Debug_WriteInstancesById(w, r); break;
        case 8: Debug_WriteObjectProperties(w, r); break;
        case 10: WriteWatches(w, r); break;
        case 11: {
            const int32_t flags = r->S32();
            if (!r->bad) Debug_WriteVMState(w, flags);
            break;
        }
        case 12: Debug_WriteArrayRows(w, r); break;
        case 13: Debug_WriteDsViews(w, r); break;
        case 15: w->U32(0xFFFFFFFFu); break;
        case 16: Debug_WriteBufferPages(w, r, nullptr); break;
        case 17: Debug_SetDsElement(w, r); break;
        case 18: Debug_WritePixels(w, r); break;
        default: MainConsole->Output("Debug_ReadCommand: unknown command %d\n", command); break;
    }
}

// The reply vector is cleared first, so it stays empty for control commands and refused requests.
// With a null link the reply is still built there but not sent.
void ProcessDebugPacket(zvSocket* link, std::vector<uint8_t>* reply, const uint8_t* request, int64_t length) {
    reply->clear();
    if (!request || length < static_cast<int64_t>(DEBUG_MIN_REQUEST)) {
        Misfit(-1, length);
        return;
    }
    int32_t command;
    // The command sits in bytes 12 to 15 and its arguments start at 16, so DEBUG_MIN_REQUEST must
    // not be less than 16.
    memcpy(&command, request + 12, 4);
    DebugReader r{request + 16, request + length};
    DebugWriter w{reply};
    switch (command) {
        case 1: case 7: case 8: case 10: case 11: case 12: case 13: case 15: case 16: case 17: case 18: case 19: {
            // The size limit is set only for these queries, not for the game structure or symbol
            // replies below.
            w.limit = DEBUG_MAX_REPLY;
            w.U32(DEBUG_MAGIC);
            const size_t total = w.Mark();
            w.U32(static_cast<uint32_t>(command));
            if (command == 19) {
                // Each sub-command is at least its number.
                const uint32_t n = r.Count(4);
                w.U32(n);
                for (uint32_t i = 0; i < n && !r.bad; ++i) {
                    const int32_t sub = r.S32();
                    // The number is repeated before its answer so the receiver can tell the
                    // answers of a batch apart.
                    w.U32(static_cast<uint32_t>(sub));
                    Debug_ReadCommand(sub, &w, &r);
                }
            } else {
                Debug_ReadCommand(command, &w, &r);
            }
            // Answers are written straight into the reply, so a misfit throws all of it away: if
            // the third member of a batch is short, the first two answers are dropped too.
            if (r.bad) {
                reply->clear();
                Misfit(command, length);
                return;
            }
            if (w.overflowed) {
                reply->clear();
                MainConsole->Output("Debugger reply %d would pass %u bytes: not sent\n", command,
                                    static_cast<unsigned>(DEBUG_MAX_REPLY));
                return;
            }
            // The total can be filled in only now that the last word has been written.
            w.Patch(total, static_cast<uint32_t>(w.Size()));
            Send(link, *reply);
            return;
        }
        case 2: {
            w.U32(DEBUG_MAGIC);
            const size_t total = w.Mark();
            w.U32(2);
            Debug_WriteGameStructure(&w);
            w.Patch(total, static_cast<uint32_t>(w.Size()));
            MainConsole->Output("Debug_SendGameStructure: packet size %d\n", static_cast<int>(w.Size()));
            Send(link, *reply);
            return;
        }
        case 21: {
            w.U32(DEBUG_MAGIC);
            const size_t total = w.Mark();
            // No command number is written between the total and the data here, unlike in the
            // other replies.
            Debug_WriteZVDebug(&w);
            w.Patch(total, static_cast<uint32_t>(w.Size()));
            MainConsole->Output("Debug_SendZVDebug: packet size %d\n", static_cast<int>(w.Size()));
            Send(link, *reply);
            return;
        }
        case 3:
            Debug_SetPaused(true);
            return;
        case 4:
            Debug_SetPaused(false);
            return;
        case 6: {
            const int32_t mode = r.S32();
            if (r.bad) {
                Misfit(command, length);
                return;
            }
            // The step is requested before the pause flag is lifted, so it is already in place
            // when the game runs on.
            Debug_RequestStep(mode);
            Run_DebuggerPaused = false;
            return;
        }
        case 9:
            if (!ReadBreakpoints(&r)) Misfit(command, length);
            return;
        case 14:
            Debug_RequestRestart();
            return;
        case 20:
            MainConsole->Output("Got Debugger quit command\n");
            // Only a flag is raised here; nothing is closed while the packet is still being
            // handled.
            Debugger.quitRequested = true;
            return;
        default:
            MainConsole->Output("ProcessDebugPacket called with unknown command %d\n", command);
            return;
    }
}
