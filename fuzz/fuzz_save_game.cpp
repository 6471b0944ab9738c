// libFuzzer target for the saved-game load. A small layer-era game (a room
// with a layer, an object with variables, two running room copies with their
// instances) is loaded once; each input then becomes a save buffer that the
// load path reads at the next "frame step" (LoadGame_Execute), as
// game_load_buffer would queue it. The first input byte picks the form:
//   odd   a valid save of the running game, cut to the length in bytes 1-4
//         and patched by each following group of three bytes (a 16-bit
//         offset scaled over the save, then the byte stored there)
//   even  the rest of the input is the save as it stands
// Fatal errors are only counted, and the consoles are silent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/command_line.h"
#include "core/game_file.h"
#include "core/runner_state.h"
#include "core/startup.h"
#include "data/buffer.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "lib/data_file_writer.h"
#include "lib/object_chunks.h"
#include "lib/room_chunks.h"
#include "objects/instance.h"
#include "objects/object.h"
#include "objects/objects.h"
#include "rooms/room.h"
#include "rooms/rooms.h"
#include "script/script.h"

static int s_fatalErrors = 0;
void ZVError(const char*, ...) { ++s_fatalErrors; }

namespace {

DummyConsole s_silent;
std::vector<uint8_t> s_gameFile;
std::vector<uint8_t> s_validSave;

bool BuildGame() {
    zvtools::DataFileWriter w;
    w.Header().majorVersion = 2;
    w.Header().lastInstanceId = 100100;
    w.Header().roomOrder = {0, 1};
    std::string error;
    const int create = w.AddCode("qxl_Object_obj_a_Create_0",
                                 ".var instance hp\npush.d 11\nconv.d.v\npop.v.v self.hp\n"
                                 "push.s \"text\"\nconv.s.v\npop.v.v global.name\nexit.i\n",
                                 &error);
    if (create < 0) return false;
    zvtools::ObjectDef o;
    o.name = "obj_a";
    o.events = {{0, 0, create}};
    zvtools::AddObject(w, o);
    for (int r = 0; r < 2; ++r) {
        zvtools::RoomEntry room;
        room.name = "rm_" + std::to_string(r);
        room.entryVersion = 2;
        zvtools::RoomInstanceEntry e;
        e.objectIndex = 0;
        e.id = 100001 + r * 2;
        zvtools::RoomInstanceEntry f = e;
        f.id = e.id + 1;
        f.x = 10;
        room.instances = {e, f};
        zvtools::RoomLayerEntry layer;
        layer.name = std::string("Inst");
        layer.id = 1;
        layer.type = 2;
        layer.instanceIds = {e.id, f.id};
        room.layers = {layer};
        w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
    }
    return w.Build(&s_gameFile, &error);
}

// Running copies of both rooms, the first one current, as a started game
// would hold them (without running any event).
void MakeRunningRooms() {
    RoomArray_SetLength(&Run_RoomCopies, Room_Number());
    for (int i = 0; i < Room_Number() && i < Run_RoomCopies.length; ++i) {
        CRoom* copy = new CRoom();
        if (!copy) continue;
        copy->CopyFrom(Room_Data(i), true, true);
        Run_RoomCopies.rooms[i] = copy;
        if (i == 0) continue;
        // A room that is not being played keeps its instances out of the id
        // map and the objects' lists, as a persistent room left behind does.
        for (CInstance* instance = copy->m_active.head; instance; instance = instance->i_next) {
            if (instance->i_object) instance->i_object->RemoveInstance(instance);
            InstanceIdMap_Remove(instance);
        }
    }
    Run_CurrentRoomIndex = 0;
    Run_CurrentRoom = Run_RoomCopies.length > 0 ? Run_RoomCopies.rooms[0] : nullptr;
}

std::vector<uint8_t> BufferBytes(int32_t index) {
    IBuffer* b = GetIBuffer(index);
    if (!b) return {};
    return std::vector<uint8_t>(b->data, b->data + b->cursor);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    MemoryManager::Init();
    MainConsole = &s_silent;
    DebugConsole = &s_silent;
    Run_ChildGame = true;
    RunnerInit();
    if (!BuildGame()) abort();
    if (!GameFile_PreScan(s_gameFile.data(), static_cast<int>(s_gameFile.size())) ||
        !GameFile_Dispatch(s_gameFile.data(), static_cast<int>(s_gameFile.size())))
        abort();
    MakeRunningRooms();
    const int32_t index = CreateBuffer(4096, BUFFER_GROW, 1);
    if (!SaveGame_ToBuffer(index)) abort();
    s_validSave = BufferBytes(index);
    // The valid save must load, or the patched forms test only the refusals.
    IBuffer* saved = GetIBuffer(index);
    saved->cursor = 0;
    if (!LoadGame_FromBuffer(index) || !LoadGame_Execute()) abort();
    FreeIBuffer(index);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    std::vector<uint8_t> save;
    if (data[0] & 1) {
        save = s_validSave;
        if (size >= 5) {
            uint32_t cut = 0;
            memcpy(&cut, data + 1, 4);
            if (cut < save.size()) save.resize(cut);
        }
        for (size_t at = 5; at + 3 <= size && !save.empty(); at += 3) {
            const size_t offset = ((size_t(data[at]) | size_t(data[at + 1]) << 8) * save.size()) >> 16;
            save[offset] = data[at + 2];
        }
    } else {
        save.assign(data + 1, data + size);
    }
    // A fixed buffer of exactly the save's bytes: the reader must stop at its
    // size.
    const int32_t index = CreateBuffer(static_cast<int32_t>(save.size()), BUFFER_FIXED, 1);
    IBuffer* buffer = GetIBuffer(index);
    if (!buffer) return 0;
    if (!save.empty()) memcpy(buffer->data, save.data(), save.size());
    if (LoadGame_FromBuffer(index)) LoadGame_Execute();
    FreeIBuffer(index);
    return 0;
}
