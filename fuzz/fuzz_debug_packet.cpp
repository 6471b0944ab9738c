// libFuzzer target for the remote debugger's request handler: each input is
// one request, handed to the handler with no socket on a small loaded game
// (code objects, an object with events, a room). Watch items are only read
// and patched, never run: a watch is code the debugger wrote, and code may
// loop for ever.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/game_file.h"
#include "core/remote_debugger.h"
#include "core/startup.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "lib/data_file_writer.h"
#include "lib/object_chunks.h"
#include "lib/room_chunks.h"
#include "runtime/runtime.h"
#include "script/debug.h"
#include "script/script.h"

static int s_fatalErrors = 0;
void ZVError(const char*, ...) { ++s_fatalErrors; }

namespace {

DummyConsole s_silent;
std::vector<uint8_t> s_gameFile;
std::vector<uint8_t> s_reply;
volatile size_t s_sink = 0;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    MemoryManager::Init();
    MainConsole = &s_silent;
    DebugConsole = &s_silent;
    Run_ChildGame = true;
    RunnerInit();
    zvtools::DataFileWriter w;
    w.Header().lastInstanceId = 100100;
    w.Header().roomOrder.push_back(0);
    std::string error;
    const int create = w.AddCode("qxl_Object_obj_f_Create_0", "push.i 3\npop.v.i global.a\nexit.i\n", &error);
    const int step = w.AddCode("qxl_Object_obj_f_Step_0", "push.v global.a\npush.i 1\nadd.i.v\npop.v.v global.a\nexit.i\n",
                               &error);
    if (create < 0 || step < 0) abort();
    zvtools::ObjectDef o;
    o.name = "obj_f";
    o.events = {{0, 0, create}, {3, 0, step}};
    zvtools::AddObject(w, o);
    zvtools::RoomEntry room;
    room.name = "rm_f";
    zvtools::RoomInstanceEntry placed;
    placed.objectIndex = 0;
    placed.id = 100001;
    room.instances = {placed};
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
    if (!w.Build(&s_gameFile, &error)) abort();
    if (!GameFile_PreScan(s_gameFile.data(), static_cast<int>(s_gameFile.size()))) abort();
    if (!GameFile_Dispatch(s_gameFile.data(), static_cast<int>(s_gameFile.size()))) abort();
    Debug_InitBreakpoints();
    s_reply.reserve(131072);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    // The handler reads the bytes it is given and not one more: a copy of
    // exactly this size lets the sanitizer see any read past them.
    std::vector<uint8_t> request(data, data + size);
    uint32_t command = 0;
    if (size >= 16) memcpy(&command, request.data() + 12, 4);
    if (command == 10 || command == 19) {
        if (size < 20) return 0;
        const uint8_t* at = request.data() + 20;  // past the count
        const uint8_t* end = request.data() + size;
        for (int item = 0; item < 8 && end - at >= 4; ++item) {
            at += 4;  // the watch id
            DebugCode code;
            if (!Debug_ReadCode(&at, end, &code)) break;
            s_sink += code.bytes.size() + code.strings.size();
        }
        return 0;
    }
    ProcessDebugPacket(nullptr, &s_reply, request.data(), static_cast<int64_t>(request.size()));
    s_sink += s_reply.size();
    // Whatever the request did to the table, the game's code gets its words back.
    Debug_RestoreBreakpointWords();
    Debug_ClearBreakpoints();
    Debug_ForgetHandles();
    Run_DebuggerPaused = false;
    New_Room = -1;
    return 0;
}
