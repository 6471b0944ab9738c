// Saved games: the whole game state written at a buffer's cursor (the mark
// 852, the game id, the runner state, the globals, the cameras, every room
// slot with its instances, the virtual keys) and the load that brings it
// back at the start of the next frame step.
//
// A save is outside input. The load reads every section into a stage first
// (the header into a local record, the globals, cameras and keys into their
// owners' stages, each room slot into a room of its own that nothing else
// knows yet); only when the whole save has been read does the running game
// give way to it. A save that is cut short or damaged is refused with a line
// on the main console and the game goes on as it was.
#include <cstring>

#include "core/runner_state.h"
#include "data/buffer.h"
#include "draw/draw.h"
#include "foundation/console.h"
#include "foundation/file_utils.h"
#include "foundation/memory_manager.h"
#include "input/input.h"
#include "io/io.h"
#include "objects/instance.h"
#include "objects/object.h"
#include "objects/objects.h"
#include "rooms/room.h"
#include "rooms/rooms.h"
#include "runtime/runtime.h"
#include "script/coercion.h"
#include "script/script.h"
#include "script/value.h"

// The buffer index whose contents the next frame step loads (-1: none); the
// buffer that a file load made (-1: none), freed once its load has run; the
// format mark the last load read.
int32_t LoadGame_Pending = -1;
int32_t LoadGame_FileBuffer = -1;
int32_t LoadGame_LastMark = 0;

namespace {

constexpr int32_t kSaveMark = 852;
// The buffer a file save is written into grows from this size.
constexpr int32_t kFileSaveBufferSize = 0x20000;

// Items 1 to 18 of a save, read before anything is applied.
struct SaveHeader {
    int32_t mark = 0;
    int32_t gameId = 0;
    int32_t room = -1;
    int32_t newRoom = ROOM_REQUEST_NONE;
    int32_t transitionKind = 0;
    int32_t score = 0;
    bool showScore = false;
    bool showScoreSet = false;
    char* captionScore = nullptr;
    int32_t lives = 0;
    bool showLives = false;
    char* captionLives = nullptr;
    double health = 0.0;
    bool showHealth = false;
    char* captionHealth = nullptr;
    int32_t cursorSprite = -1;
    int32_t frameCount = 0;
    bool drawEvents = true;

    SaveHeader() = default;
    SaveHeader(const SaveHeader&) = delete;
    SaveHeader& operator=(const SaveHeader&) = delete;
    ~SaveHeader() {
        ZV_FREE(captionScore);
        ZV_FREE(captionLives);
        ZV_FREE(captionHealth);
    }
};

// ---- typed fields at the cursor

bool PutNumber(IBuffer* b, int32_t type, double v) {
    RValue value;
    RValue_SetReal(&value, v);
    return b->Write(type, &value) == BUFFER_OK;
}

bool PutInt(IBuffer* b, int32_t v) { return PutNumber(b, BUFFER_S32, v); }
bool PutBool(IBuffer* b, bool v) { return PutNumber(b, BUFFER_S32, v ? 1 : 0); }
bool PutText(IBuffer* b, const RefString* text) {
    return b->WriteString(text && text->text ? text->text : "") == BUFFER_OK;
}

bool GetNumber(IBuffer* b, int32_t type, RValue* out) {
    RValue_SetUndefined(out);
    return b->Read(type, out) == BUFFER_OK;
}

bool GetInt(IBuffer* b, int32_t* out) {
    RValue v;
    if (!GetNumber(b, BUFFER_S32, &v)) return false;
    *out = RValue_AsInt32(&v);
    return true;
}

bool GetBool(IBuffer* b, bool* out) {
    int32_t n = 0;
    if (!GetInt(b, &n)) return false;
    *out = n != 0;
    return true;
}

bool GetDouble(IBuffer* b, double* out) {
    RValue v;
    if (!GetNumber(b, BUFFER_F64, &v)) return false;
    *out = RValue_AsReal(&v);
    return true;
}

// A text must end with its zero byte inside the buffer: a text that runs to
// the end is a save cut short.
bool GetText(IBuffer* b, char** out) {
    if (b->cursor >= b->size) return false;
    char* text = b->ReadString();
    if (text == nullptr || b->cursor > b->size) {
        ZV_FREE(text);
        return false;
    }
    *out = text;
    return true;
}

int64_t BytesLeft(const IBuffer* b) {
    const int64_t left = static_cast<int64_t>(b->size) - b->cursor;
    return left > 0 ? left : 0;
}

void ReplaceCaption(RefString** caption, const char* text) {
    if (*caption) RefString_Release(*caption);
    *caption = RefString_Create(text ? text : "");
}

void LogDebuggerEvent(const char* what) {
    if (Game_LayerEra && Game_DebuggerOff == 0) Debug_LogEvent(2, "%s", what);
}

bool SaveTo(IBuffer* b) {
    // A physics world cannot be saved: such a save writes nothing at all.
    for (int32_t i = 0; i < Run_RoomCopies.length; ++i) {
        if (Run_RoomCopies.rooms[i] && Run_RoomCopies.rooms[i]->m_physicsWorld) {
            Error_Show("ERROR: game_save unavailable for rooms using physics", true);
            return false;
        }
    }
    RValue_TakeUncarriedCount();
    bool ok = PutInt(b, kSaveMark) && PutInt(b, Game_Id) && PutInt(b, Run_CurrentRoomIndex) && PutInt(b, New_Room) &&
              PutInt(b, Run_TransitionKind) && PutInt(b, Run_Score) && PutBool(b, Run_ShowScore) &&
              PutBool(b, Run_ShowScoreSet) && PutText(b, Run_CaptionScore) && PutInt(b, Run_Lives) &&
              PutBool(b, Run_ShowLives) && PutText(b, Run_CaptionLives) && PutNumber(b, BUFFER_F64, Run_Health) &&
              PutBool(b, Run_ShowHealth) && PutText(b, Run_CaptionHealth) && PutInt(b, Run_CursorSprite) &&
              PutInt(b, Run_FrameCount) && PutBool(b, Draw_EventsEnabled());
    ok = ok && Variable_Global_Save(b);
    if (ok) CameraManager_Save(b);
    ok = ok && PutInt(b, Run_RoomCopies.length) && PutInt(b, Room_GetLastInstanceId()) &&
         PutInt(b, Room_GetLastTileId());
    for (int32_t i = 0; ok && i < Run_RoomCopies.length; ++i) {
        CRoom* room = Run_RoomCopies.rooms[i];
        ok = PutInt(b, room ? 1 : 0);
        if (ok && room) room->Save(b);
    }
    if (ok) IO_Write_Virtual_Buttons(b);
    // Script objects and methods keep only their kind in the format; say so
    // rather than let them come back empty unannounced.
    const int32_t uncarried = RValue_TakeUncarriedCount();
    if (uncarried > 0) {
        MainConsole->Output(
            "WARNING: game_save keeps only the kind of %d script object or method value(s); they load back empty\n",
            uncarried);
    }
    return ok;
}

// Everything a load has read and not yet applied.
struct LoadStage {
    SaveHeader header;
    GlobalSaveStage* globals = nullptr;
    CameraSaveStage* cameras = nullptr;
    int32_t roomCount = 0;
    CRoom** rooms = nullptr;  // roomCount slots; null for an empty slot
    int32_t lastInstanceId = 0;
    int32_t lastTileId = 0;
    VirtualButtonsStage* keys = nullptr;

    LoadStage() = default;
    LoadStage(const LoadStage&) = delete;
    LoadStage& operator=(const LoadStage&) = delete;
    // Whatever was read and not applied goes. A staged room's instances
    // never ran, so they are deleted without events before their room.
    ~LoadStage() {
        Variable_Global_Discard(globals);
        CameraManager_Discard(cameras);
        IO_Discard_Virtual_Buttons(keys);
        for (int32_t i = 0; rooms && i < roomCount; ++i) DeleteStagedRoom(rooms[i]);
        ZV_FREE(rooms);
    }
    static void DeleteStagedRoom(CRoom* room) {
        if (room == nullptr) return;
        room->ClearActiveInstances();
        room->ClearInactiveInstances();
        delete room;
    }
};

bool LoadFail(IBuffer* b, int32_t start, const char* why) {
    MainConsole->Output("WARNING: Game load failed, %s\n", why);
    b->cursor = start;
    return false;
}

// Items 1 to 18 into the header record; the mark is checked first.
bool LoadGame_ReadHeader(IBuffer* b, SaveHeader* h, const char** why) {
    if (!GetInt(b, &h->mark)) {
        *why = "the save is empty";
        return false;
    }
    LoadGame_LastMark = h->mark;
    if (h->mark != kSaveMark) {
        *why = "the save has the wrong format mark";
        return false;
    }
    const bool ok =
        GetInt(b, &h->gameId) && GetInt(b, &h->room) && GetInt(b, &h->newRoom) && GetInt(b, &h->transitionKind) &&
        GetInt(b, &h->score) && GetBool(b, &h->showScore) && GetBool(b, &h->showScoreSet) &&
        GetText(b, &h->captionScore) && GetInt(b, &h->lives) && GetBool(b, &h->showLives) &&
        GetText(b, &h->captionLives) && GetDouble(b, &h->health) && GetBool(b, &h->showHealth) &&
        GetText(b, &h->captionHealth) && GetInt(b, &h->cursorSprite) && GetInt(b, &h->frameCount) &&
        GetBool(b, &h->drawEvents);
    if (!ok) *why = "the save ends inside its runner state";
    return ok;
}

// Reads the whole save into the stage; the running game is not touched.
bool ParseSave(IBuffer* b, LoadStage* stage, const char** why) {
    if (!LoadGame_ReadHeader(b, &stage->header, why)) return false;
    stage->globals = Variable_Global_Parse(b, true);
    if (stage->globals == nullptr) {
        *why = "its global variables cannot be read";
        return false;
    }
    stage->cameras = CameraManager_Parse(b);
    if (stage->cameras == nullptr) {
        *why = "its cameras cannot be read";
        return false;
    }
    int32_t count = 0;
    if (!GetInt(b, &count) || !GetInt(b, &stage->lastInstanceId) || !GetInt(b, &stage->lastTileId)) {
        *why = "the save ends before its rooms";
        return false;
    }
    // Every slot takes at least its 4-byte flag.
    if (count < 0 || count > BytesLeft(b) / 4) {
        *why = "its room count cannot be right";
        return false;
    }
    if (count > 0) {
        stage->rooms = static_cast<CRoom**>(ZV_ALLOC(sizeof(CRoom*) * static_cast<size_t>(count), true));
        if (stage->rooms == nullptr) {
            *why = "there is no memory for its rooms";
            return false;
        }
        for (int32_t i = 0; i < count; ++i) stage->rooms[i] = nullptr;
    }
    stage->roomCount = count;
    for (int32_t i = 0; i < count; ++i) {
        int32_t flag = 0;
        if (!GetInt(b, &flag) || (flag != 0 && flag != 1)) {
            *why = "a room slot is damaged";
            return false;
        }
        if (flag == 0) continue;
        CRoom* room = new CRoom();
        if (room == nullptr) {
            *why = "there is no memory for its rooms";
            return false;
        }
        stage->rooms[i] = room;
        if (!room->Load(b, false)) {
            *why = "a room record cannot be read";
            return false;
        }
    }
    stage->keys = IO_Parse_Virtual_Buttons(b);
    if (stage->keys == nullptr) {
        *why = "its virtual keys cannot be read";
        return false;
    }
    return true;
}

// The running game gives way to the staged one. Nothing here can fail on the
// save's bytes: they were all read before.
void ApplySave(LoadStage* stage) {
    // The instances of the room being played, then every instance left. The
    // objects' lists are emptied first: an instance deleted while still
    // listed searches its object's list for itself.
    Object_ClearAllInstanceLists();
    if (CRoom* current = Run_CurrentRoom) {
        current->ClearActiveInstances();
        current->ClearInactiveInstances();
    }
    // A room kept from earlier (persistent) still lists its deactivated
    // instances while the id map holds them too: they leave the map here so
    // that only their room deletes them, once.
    for (int32_t i = 0; i < Run_RoomCopies.length; ++i) {
        CRoom* room = Run_RoomCopies.rooms[i];
        if (room == nullptr || room == Run_CurrentRoom) continue;
        for (CInstance* instance = room->m_active.head; instance; instance = instance->i_next)
            InstanceIdMap_Remove(instance);
        for (CInstance* instance = room->m_inactive.head; instance; instance = instance->i_next)
            InstanceIdMap_Remove(instance);
    }
    CInstance_DeleteAll();

    // Every running room goes; the slots take the staged rooms.
    Run_CurrentRoom = nullptr;
    for (int32_t i = 0; i < Run_RoomCopies.length; ++i) {
        CRoom* room = Run_RoomCopies.rooms[i];
        if (room == nullptr) continue;
        Run_RoomCopies.rooms[i] = nullptr;
        if (Game_LayerEra) {
            for (RoomView* view : room->m_views) {
                if (view) view->cameraId = -1;
            }
        }
        delete room;
    }
    RoomArray_SetLength(&Run_RoomCopies, stage->roomCount);
    for (int32_t i = 0; i < stage->roomCount; ++i) {
        Run_RoomCopies.rooms[i] = stage->rooms[i];
        stage->rooms[i] = nullptr;
    }
    Room_SetLastInstanceId(stage->lastInstanceId);
    Room_SetLastTileId(stage->lastTileId);

    const SaveHeader& h = stage->header;
    Run_CurrentRoomIndex = h.room;
    Run_CurrentRoom = h.room >= 0 && h.room < Run_RoomCopies.length ? Run_RoomCopies.rooms[h.room] : nullptr;
    if (CRoom* current = Run_CurrentRoom) {
        current->FinishLoadAsCurrent();
        for (CInstance* instance = current->m_active.head; instance; instance = instance->i_next)
            Collision_InsertInstance(instance);
        Collision_RebuildTree(true);
    }
    Room_UpdateWindowSize();

    Variable_Global_Commit(stage->globals);
    stage->globals = nullptr;
    CameraManager_Commit(stage->cameras);
    stage->cameras = nullptr;
    IO_Commit_Virtual_Buttons(stage->keys);
    stage->keys = nullptr;

    New_Room = h.newRoom;
    Run_TransitionKind = h.transitionKind;
    Run_Score = h.score;
    Run_ShowScore = h.showScore;
    Run_ShowScoreSet = h.showScoreSet;
    ReplaceCaption(&Run_CaptionScore, h.captionScore);
    Run_Lives = h.lives;
    Run_ShowLives = h.showLives;
    ReplaceCaption(&Run_CaptionLives, h.captionLives);
    Run_Health = h.health;
    Run_ShowHealth = h.showHealth;
    ReplaceCaption(&Run_CaptionHealth, h.captionHealth);
    Run_CursorSprite = h.cursorSprite;
    Run_FrameCount = h.frameCount;
    Draw_SetEventsEnabled(h.drawEvents);
}

bool LoadFrom(IBuffer* b) {
    const int32_t start = b->cursor;
    LoadStage stage;
    const char* why = "";
    if (!ParseSave(b, &stage, &why)) return LoadFail(b, start, why);
    // The slot array must be able to hold the staged rooms before anything
    // of the running game goes.
    if (stage.roomCount > Run_RoomCopies.length) {
        RoomArray_SetLength(&Run_RoomCopies, stage.roomCount);
        if (Run_RoomCopies.length < stage.roomCount) return LoadFail(b, start, "there is no memory for its rooms");
    }
    ApplySave(&stage);
    return true;
}

}  // namespace

bool SaveGame_ToBuffer(int32_t index) {
    IBuffer* buffer = GetIBuffer(index);
    if (buffer == nullptr) return false;
    const bool ok = SaveTo(buffer);
    LogDebuggerEvent("Save game");
    return ok;
}

void SaveGame_ToFile(const char* name) {
    if (name == nullptr) return;
    char* path = LoadSave_SavePath(name);
    if (path == nullptr) {
        MainConsole->Output("WARNING: Game save failed, %s cannot be written\n", name);
        return;
    }
    ZV_FREE(path);
    Buffer_Standard buffer(kFileSaveBufferSize, BUFFER_GROW, 1);
    // A save that could not be written whole never replaces the file.
    const bool ok = SaveTo(&buffer) && LoadSave_WriteSaveFile(name, buffer.data, buffer.cursor);
    LogDebuggerEvent("Save game");
    if (!ok) MainConsole->Output("WARNING: Game save failed, %s cannot be written\n", name);
}

bool LoadGame_FromBuffer(int32_t index) {
    if (LoadGame_FileBuffer != -1) {
        MainConsole->Output("WARNING: Load game being ignored due to load game already queued\n");
        return false;
    }
    if (GetIBuffer(index) == nullptr) {
        MainConsole->Output("WARNING: No buffer available for %d\n", index);
        return false;
    }
    LoadGame_Pending = index;
    LogDebuggerEvent("Load game");
    return true;
}

void LoadGame_FromFile(const char* name) {
    if (name == nullptr) {
        MainConsole->Output("WARNING: Game load failed, null filename passed\n");
        return;
    }
    char* path = nullptr;
    unsigned char* bytes = nullptr;
    int length = 0;
    if (LoadSave_SaveFileExists(name)) {
        path = LoadSave_SavePath(name);
        bytes = LoadSave_ReadSaveFile(name, &length);
    } else if (LoadSave_BundleFileExists(name)) {
        path = LoadSave_BundlePath(name);
        bytes = LoadSave_ReadBundleFile(name, &length);
    }
    if (bytes == nullptr) {
        MainConsole->Output("WARNING: Game load failed, %s not found\n", path ? path : "");
        ZV_FREE(path);
        return;
    }
    ZV_FREE(path);
    const int32_t index = CreateBuffer(length > 0 ? length : 0, BUFFER_GROW, 1);
    IBuffer* buffer = GetIBuffer(index);
    if (buffer && length > 0) {
        memcpy(buffer->data, bytes, static_cast<size_t>(length));
        buffer->usedSize = buffer->size;
    }
    ZV_FREE(bytes);
    if (LoadGame_FileBuffer != -1) {
        // The queued load stays; the new file's buffer is not needed.
        MainConsole->Output("WARNING: Load game being ignored due to load game already queued\n");
        if (buffer) FreeIBuffer(index);
        return;
    }
    if (buffer) {
        LoadGame_Pending = index;
        LogDebuggerEvent("Load game");
    } else {
        MainConsole->Output("WARNING: No buffer available for %d\n", index);
    }
    LoadGame_FileBuffer = index;
}

bool LoadGame_Execute() {
    if (LoadGame_Pending < 0) return false;
    const int32_t index = LoadGame_Pending;
    LoadGame_Pending = -1;
    bool ok = false;
    if (IBuffer* buffer = GetIBuffer(index)) {
        ok = LoadFrom(buffer);
    } else {
        MainConsole->Output("WARNING: No buffer available for %d\n", index);
    }
    if (LoadGame_FileBuffer != -1) {
        FreeIBuffer(LoadGame_FileBuffer);
        LoadGame_FileBuffer = -1;
    }
    return ok;
}
