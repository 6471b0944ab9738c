// The profiler's call tree, its per-frame bookkeeping, the debugger report
// and the dump file. Times are microseconds of the monotonic clock.
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/console.h"
#include "foundation/timing.h"
#include "io/io.h"
#include "runtime/runtime.h"
#include "script/code.h"
#include "script/function_table.h"

// Profiler_Active lives with the interpreter, which tests it before every
// builtin and code zone.

namespace {

// One place in the call tree: the same key reached through two different parents gets two nodes.
// Links are indices into g.nodes rather than pointers, so they stay valid when the vector
// reallocates; -1 means no link.
struct ProfileNode {
    uint32_t key;
    int64_t calls;
    int64_t time;
    int32_t firstChild;
    int32_t nextSibling;
    // Microseconds since the last sample was taken. EndFrame zeroes it after copying it out, while
    // calls and time run on until the nodes are reset.
    int32_t frameTime;
};

// A zone that has been pushed and not yet popped. The node index is only meaningful for the
// current contents of g.nodes, so whoever rebuilds the nodes must also clear the stack.
struct ProfileStackEntry {
    int32_t kind;
    int32_t id;
    int32_t node;
    // Read on a clock that has the profiler's own cost taken out (time minus g.overhead), so it
    // can only be compared with another reading made the same way.
    int64_t start;
};

// Indexed by the id of a runtime zone, so the order here must match the zone constants.
const char* const kZoneNames[PROFILE_ZONE_COUNT] = {
    "HandleCollision", "Collision_Instance", "Compute_BoundingBox", "PreciseCollision", "HandleStep",
    "HandleInstanceMovement", "PhysicsWorldUpdate", "UpdateActiveLists", "HandleAlarm", "HandleMouse",
    "HandleOther", "ParticleSystem_UpdateAll", "DrawRoom", "DrawTheRoom", "GraphicsFlush",
    "SpriteDraw", "SpriteDrawSimple", "SoundTick", "ProcessMessages", "Mainloop_Process",
    "RoomSpeedSync", "DoAStep", "RoundTrip", "ProfileCode", "TickDebugger",
    "Start_Frame", "End_Frame",
};

struct State {
    // Microseconds spent inside Push since the frame began; subtracted from clock readings so that
    // the bookkeeping isn't charged to the zones being measured.
    int64_t overhead = 0;
    std::vector<ProfileStackEntry> stack;
    std::vector<ProfileNode> nodes;
    bool initialised = false, enabled = false, paused = false, inFrame = false;
    bool collectSamples = false, dumpRequested = false;
    std::string dumpPath;
    int64_t lastDumpTime = 0;
    int32_t dumpInterval = 0;
    int32_t frameCount = 0;
    // A frameStart of 0 means there is no previous frame to measure from, as at startup or after a
    // pause.
    int64_t frameStart = 0, frameTotal = 0, wallTotal = 0;
    int64_t stepStart = 0, stepTime = 0, stepTotal = 0;
    // Index of the node under which the next Push or AddTime looks for its child; 0 is the root.
    int32_t current = 0;
    std::vector<int32_t> samples;
    std::vector<std::string> scriptNames;
    bool scriptNamesBuilt = false;
};
State g;

// Packs the kind into the top 4 bits and the id into the low 28: kind 2 with id 5 gives
// 0x20000005. The mask keeps a negative id from spilling into the kind.
uint32_t KeyOf(int32_t kind, int32_t id) {
    return static_cast<uint32_t>(kind) << 28 | (static_cast<uint32_t>(id) & 0xFFFFFFFu);
}

// Leaves the tree with just its root at index 0, which the rest of the code takes for granted.
// clear() keeps the old capacity, so a reset normally allocates nothing.
void AddRoot() {
    g.nodes.clear();
    if (g.nodes.capacity() < 128) g.nodes.reserve(128);
    g.nodes.push_back(ProfileNode{0, 0, 0, -1, -1, 0});
}

// Searches only the children of the current node, in order of first appearance, and appends a
// missing one at the tail. The cost grows with the number of distinct children, not with the
// number of calls.
int32_t FindOrAddChild(int32_t kind, int32_t id) {
    const uint32_t key = KeyOf(kind, id);
    int32_t last = -1;
    for (int32_t c = g.nodes[g.current].firstChild; c >= 0; c = g.nodes[c].nextSibling) {
        if (g.nodes[c].key == key) return c;
        last = c;
    }
    // Doubling keeps the growth off the per-call path.
    if (g.nodes.size() + 1 >= g.nodes.capacity()) g.nodes.reserve(g.nodes.capacity() * 2);
    const int32_t index = static_cast<int32_t>(g.nodes.size());
    g.nodes.push_back(ProfileNode{key, 0, 0, -1, -1, 0});
    // With no children seen, the new node becomes the parent's first child; otherwise it is hooked
    // behind the last sibling the loop visited.
    if (last < 0)
        g.nodes[g.current].firstChild = index;
    else
        g.nodes[last].nextSibling = index;
    return index;
}

// Least significant byte first, whatever the byte order of the machine.
void Put32(std::vector<uint8_t>* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutF32(std::vector<uint8_t>* out, float f) {
    uint32_t v;
    memcpy(&v, &f, 4);
    Put32(out, v);
}

// Turns a packed key back into text for the dump. Script names come from g.scriptNames, so
// BuildScriptNames has to run first; ids out of range or without a name print as <?>.
std::string NameOf(uint32_t key) {
    const uint32_t kind = key >> 28;
    const uint32_t id = key & 0xFFFFFFFu;
    switch (kind) {
        case PROFILE_KIND_BUILTIN:
            if (static_cast<int64_t>(id) < Function_Count && Function_Table) return Function_Table[id].name;
            return "<?>";
        case PROFILE_KIND_CODE:
            if (id < g.scriptNames.size() && !g.scriptNames[id].empty()) return g.scriptNames[id];
            return "<?>";
        case PROFILE_KIND_RUNTIME:
            if (id < static_cast<uint32_t>(PROFILE_ZONE_COUNT)) return std::string("[") + kZoneNames[id] + "]";
            return "<?>";
        default:
            return "<?>";
    }
}

// Runs once per State: code added to the list later gets no name until Init or Free replaces g.
// Indices skipped by the list stay as empty strings, which NameOf treats as unknown.
void BuildScriptNames() {
    if (g.scriptNamesBuilt) return;
    g.scriptNamesBuilt = true;
    for (CCode* code = Code_ListHead; code; code = code->m_next) {
        if (code->m_index < 0 || !code->m_name) continue;
        if (static_cast<size_t>(code->m_index) >= g.scriptNames.size()) g.scriptNames.resize(code->m_index + 1);
        g.scriptNames[code->m_index] = code->m_name;
    }
}

// One dump line, cut to 1021 characters as the line format allows.
void Line(FILE* f, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The newline is written separately, so a line that was cut still ends properly.
void Line(FILE* f, const char* format, ...) {
    char text[1022];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    fputs(text, f);
    fputc('\n', f);
}

}  // namespace

void Profiler_Push(int32_t kind, int32_t id) { Profiler::Push(kind, id); }
void Profiler_Pop() { Profiler::Pop(); }

void Profiler::Init(const char* dumpPath, int32_t dumpInterval) {
    g = State();
    g.initialised = true;
    g.dumpRequested = dumpPath != nullptr && dumpPath[0] != '\0';
    // Depends on dumpRequested set just above: per-frame samples are gathered only when no dump
    // file was asked for, since they feed WriteReport and not the dump.
    g.collectSamples = !g.dumpRequested && !Game_LayerEra;
    g.dumpInterval = dumpInterval;
    g.stack.reserve(10);
    AddRoot();
    g.current = 0;
    // Stays off even when a dump path enables the profiler; BeginFrame turns it on, so measuring
    // starts at a frame boundary.
    Profiler_Active = false;
    if (g.collectSamples) g.samples.reserve(32768);
    if (g.dumpRequested) {
        g.enabled = true;
        // A bare name goes to the save area, as the game's own files do.
        if (strchr(dumpPath, '/'))
            g.dumpPath = dumpPath;
        else
            g.dumpPath = std::string(GetSavePrePend()) + dumpPath;
    }
}

void Profiler::BeginFrame() {
    if (!g.enabled) {
        Profiler_Active = false;
        g.frameStart = 0;
        return;
    }
    // Resuming or enabling takes effect here, at the next frame, whereas pausing or disabling
    // clears the flag at once.
    Profiler_Active = !g.paused;
    if (g.paused) {
        g.frameStart = 0;
        return;
    }
    g.inFrame = true;
    // Start stamps on the stack were made against the old overhead, so the stack must be emptied
    // together with this reset.
    g.overhead = 0;
    g.stack.clear();
    g.current = 0;
    const int64_t now = Timing_Time();
    // Wall time runs from one frame's start to the next, including whatever happens between
    // EndFrame and BeginFrame. The zero check keeps a paused stretch out of it.
    if (g.frameStart != 0) g.wallTotal += now - g.frameStart;
    g.frameStart = now;
}

// Opens a zone beneath the current node and makes it current; each call needs a matching Pop.
void Profiler::Push(int32_t kind, int32_t id) {
    if (!g.initialised || g.nodes.empty()) return;
    const int64_t t0 = Timing_Time();
    const int32_t node = FindOrAddChild(kind, id);
    g.current = node;
    if (g.stack.size() == g.stack.capacity()) g.stack.reserve(g.stack.capacity() + 10);
    g.stack.push_back(ProfileStackEntry{kind, id, node, 0});
    const int64_t t1 = Timing_Time();
    g.overhead += t1 - t0;
    // Set last, so this call's own cost is already in the overhead. With t0 = 100, t1 = 103 and no
    // earlier overhead, start is 100; a pop at 150 gives (150 - 3) - 100 = 47, the time since 103.
    // Pushes nested inside raise the overhead and so drop out of the result too.
    g.stack.back().start = t1 - g.overhead;
}

void Profiler::Pop() {
    // Nothing open (a pop without its push, or a reset in between): nothing to close.
    if (g.stack.empty()) return;
    const ProfileStackEntry top = g.stack.back();
    g.stack.pop_back();
    const int64_t elapsed = (Timing_Time() - g.overhead) - top.start;
    // Guards the index in case the tree has become smaller than it was at the push.
    if (top.node >= 0 && top.node < static_cast<int32_t>(g.nodes.size())) {
        ProfileNode& n = g.nodes[top.node];
        n.calls += 1;
        // Each addition is the low 32 bits of the entry's time.
        n.time += static_cast<int64_t>(static_cast<uint32_t>(elapsed));
        n.frameTime += static_cast<int32_t>(elapsed);
    }
    // Goes back to the enclosing zone, or to the root when nothing is open, so the next push lands
    // beside the one just closed.
    g.current = g.stack.empty() ? 0 : g.stack.back().node;
}

void Profiler::BeginStep() {
    // Read before the push and, in EndStep, after the pop, so the step time encloses the zone
    // recorded for it.
    g.stepStart = Timing_Time() - g.overhead;
    g.stepTime = 0;
    Push(PROFILE_KIND_RUNTIME, PROFILE_DO_A_STEP);
}

void Profiler::EndStep() {
    Pop();
    g.stepTime = Timing_Time() - g.overhead - g.stepStart;
    g.stepTotal += g.stepTime;
}

// Books a duration measured by the caller as one call beneath the current node. The new node
// doesn't become current and nothing goes on the stack, so no Pop follows.
void Profiler::AddTime(int32_t kind, int32_t id, int64_t duration) {
    if (!Profiler_Active || g.nodes.empty()) return;
    const int32_t node = FindOrAddChild(kind, id);
    g.nodes[node].calls += 1;
    g.nodes[node].time += static_cast<int64_t>(static_cast<uint32_t>(duration));
    g.nodes[node].frameTime += static_cast<int32_t>(duration);
}

void Profiler::EndFrame() {
    // Cleared before the early return, so a frame paused halfway doesn't keep WriteReport blocked.
    g.inFrame = false;
    if (!Profiler_Active) return;
    g.frameCount += 1;
    const int64_t now = Timing_Time();
    // Frame time without the profiler's cost: start 4000, now 20000 and overhead 500 give 15500
    // microseconds.
    const int64_t d = now - g.frameStart - g.overhead;
    g.frameTotal += d;
    if (g.collectSamples) {
        const int32_t n = static_cast<int32_t>(g.nodes.size());
        // Three header words (frame time, step time, node count) plus three words for each node.
        const size_t need = g.samples.size() + static_cast<size_t>(n) * 3 + 3;
        size_t capacity = g.samples.capacity() ? g.samples.capacity() : 32768;
        while (capacity < need) capacity *= 2;
        g.samples.reserve(capacity);
        g.samples.push_back(static_cast<int32_t>(d));
        g.samples.push_back(static_cast<int32_t>(g.stepTime));
        g.samples.push_back(n);
        // A lone root is written as a count of 1 with no node records; WriteReport follows the
        // same rule.
        if (n >= 2) {
            for (ProfileNode& node : g.nodes) {
                // Kind and id as one decimal number: kind 1 with id 42 becomes 100042.
                g.samples.push_back(static_cast<int32_t>((node.key & 0xFFFFFFFu) + (node.key >> 28) * 100000u));
                g.samples.push_back(node.frameTime);
                node.frameTime = 0;
                // Both links share one word, the sibling in the high half and the child in the low
                // half. A missing link becomes 0xFFFF, so sibling 3 with no child is 0x0003FFFF.
                g.samples.push_back(static_cast<int32_t>(static_cast<uint32_t>(node.nextSibling) << 16 |
                                                         (static_cast<uint32_t>(node.firstChild) & 0xFFFFu)));
            }
        }
    }
    if (g.dumpRequested && g.dumpInterval > 0) {
        // The first frame only starts the timer, so the first dump comes after a full interval.
        if (g.lastDumpTime == 0) g.lastDumpTime = now;
        // The interval is in seconds; widening before the multiplication keeps large values from
        // overflowing 32 bits.
        if (now - g.lastDumpTime > static_cast<int64_t>(g.dumpInterval) * 1000000) {
            Dump();
            g.lastDumpTime = now;
        }
    }
}

void Profiler::SetPaused(bool paused) {
    g.paused = paused;
    if (paused) Profiler_Active = false;
}

void Profiler::SetEnabled(bool enabled) {
    g.enabled = enabled;
    if (!enabled) Profiler_Active = false;
}

// Appends the totals gathered since the last reset, then starts over. During a frame, or with no
// frames counted, it writes a single zero and keeps the data for a later call.
void Profiler::WriteReport(std::vector<uint8_t>* out) {
    if (g.inFrame || g.frameCount == 0) {
        Put32(out, 0);
        return;
    }
    Put32(out, static_cast<uint32_t>(g.frameCount));
    // Microseconds to milliseconds.
    PutF32(out, static_cast<float>(g.frameTotal) / 1000.0f);
    PutF32(out, static_cast<float>(g.stepTotal) / 1000.0f);
    PutF32(out, static_cast<float>(g.wallTotal) / 1000.0f);
    const int32_t n = static_cast<int32_t>(g.nodes.size());
    Put32(out, static_cast<uint32_t>(n));
    if (n >= 2) {
        for (const ProfileNode& node : g.nodes) {
            Put32(out, (node.key & 0xFFFFFFFu) + (node.key >> 28) * 100000u);
            Put32(out, static_cast<uint32_t>(node.calls));
            Put32(out, static_cast<uint32_t>(node.time));
            // Links go out as full words here, so a missing one is 0xFFFFFFFF, unlike the packed
            // form in the samples.
            Put32(out, static_cast<uint32_t>(node.firstChild));
            Put32(out, static_cast<uint32_t>(node.nextSibling));
        }
    }
    if (g.collectSamples) {
        Put32(out, 1);
        for (int32_t s : g.samples) Put32(out, static_cast<uint32_t>(s));
        // Keeps its capacity for the next batch of frames.
        g.samples.clear();
    } else {
        Put32(out, 0);
    }
    ResetNodes();
}

void Profiler::ResetNodes() {
    g.frameCount = 0;
    g.frameTotal = g.wallTotal = g.stepTotal = 0;
    // Open entries refer to nodes about to vanish; a Pop arriving later finds the stack empty and
    // does nothing.
    g.stack.clear();
    AddRoot();
    g.current = 0;
}

// Writes a flat table, overwriting the previous file. Counters aren't reset, so periodic dumps
// cover everything since the last reset.
void Profiler::Dump() {
    if (g.dumpPath.empty()) return;
    MainConsole->Output("Dumping profile data to %s\n", g.dumpPath.c_str());
    const int fd = SaveArea_Open(g.dumpPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    FILE* f = fd >= 0 ? fdopen(fd, "w") : nullptr;
    if (!f) {
        // Reached with a valid descriptor only if fdopen failed, in which case the stream never
        // took ownership of it.
        if (fd >= 0) close(fd);
        MainConsole->Output("...FAILED to open file\n");
        return;
    }
    BuildScriptNames();
    struct Entry {
        uint32_t key;
        int64_t calls;
        int64_t time;
    };
    std::vector<Entry> entries;
    // Starts at 1 to leave out the root. Nodes with the same key are merged across parents: 2
    // calls of 30 in total and 1 call of 10 become 3 calls and 40.
    for (size_t i = 1; i < g.nodes.size(); ++i) {
        const ProfileNode& n = g.nodes[i];
        auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.key == n.key; });
        if (it == entries.end())
            entries.push_back(Entry{n.key, n.calls, n.time});
        else
            it->calls += n.calls, it->time += n.time;
    }
    // Most expensive first; equal times keep the order in which they were found.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.time > b.time; });
    const double frames = static_cast<double>(g.frameCount);
    // Averages over no frames (or no calls) print 0 rather than a division's NaN.
    auto per = [](double value, double divisor) { return divisor != 0 ? value / divisor : 0.0; };
    Line(f, "%s (%s)\n", GameFile_Path ? GameFile_Path : "<null>", "Linux");
    Line(f, "%-30s %d", "Frame Count:", g.frameCount);
    Line(f, "%-30s %d", "Frame total ms:", static_cast<int>(static_cast<float>(g.frameTotal) / 1000.0f));
    Line(f, "%-30s %.2f", "Average frame time(ms):", per(static_cast<double>(g.frameTotal) / 1000.0, frames));
    Line(f, "%-30s %.2f", "Average step time(ms):", per(static_cast<double>(g.stepTotal) / 1000.0, frames));
    Line(f, "%s", "");
    Line(f, "%-50s %-12s %-12s %s", "CALL", "MS/FRAME", "MS/CALL", "CALLS/FRAME");
    for (const Entry& e : entries) {
        // Times are averaged in microseconds and then scaled: 6000 over 3 frames prints as 2.000
        // MS/FRAME.
        Line(f, "%-50s %-12.3f %-12.3f %.3f", NameOf(e.key).c_str(), per(static_cast<double>(e.time), frames) * 0.001,
             per(static_cast<double>(e.time), static_cast<double>(e.calls)) * 0.001,
             per(static_cast<double>(e.calls), frames));
    }
    // Closes the underlying descriptor as well.
    fclose(f);
}

void Profiler::DumpIfEnabled() {
    if (g.initialised && g.dumpRequested && !g.dumpPath.empty()) Dump();
}

void Profiler::Free() {
    if (!g.initialised) return;
    // A fresh State has no nodes, so Push and AddTime return early until Init runs again.
    g = State();
    Profiler_Active = false;
}

bool Profiler::Initialised() { return g.initialised; }
bool Profiler::Enabled() { return g.enabled; }
// Counts the root too: 1 right after Init, 0 before it or after Free.
int32_t Profiler::NodeCount() { return static_cast<int32_t>(g.nodes.size()); }
int32_t Profiler::FrameCount() { return g.frameCount; }
const char* Profiler::DumpPath() { return g.dumpPath.c_str(); }
