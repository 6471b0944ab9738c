// Asynchronous buffer saves and loads. All of it runs on the main thread: the
// builtins only queue, and the asynchronous pass does the work and delivers
// the event. A save copies its bytes when it is queued; a load holds its
// buffer (one user) until its event, so the buffer is neither deleted nor
// resized meanwhile.
#include "data/buffer_async.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "data/buffer.h"
#include "data/data.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "data/data.h"
#include "foundation/file_utils.h"
#include "script/coercion.h"
#include "script/script.h"

namespace {

struct GroupState {
    char* groupName = nullptr;  // the open group, or null
    BufferAsyncFile* pendingSaves = nullptr;
    BufferAsyncFile* pendingLoads = nullptr;
    char* subtitle = nullptr;
    char* slotTitle = nullptr;
    bool showDialog = true;
    int32_t savePadIndex = -1;
    int32_t saveSlotSize = -1;
    int32_t outOfSpaceMessage = -1;
    int32_t accountIndex = -1;
};

GroupState g_state;

void FreeFiles(BufferAsyncFile* file) {
    while (file) {
        BufferAsyncFile* next = file->next;
        ZV_FREE(file->name);
        ZV_FREE(file->data);
        ZV_FREE(file);
        file = next;
    }
}

// Loads that will never run give back the user they took.
void DropLoads(BufferAsyncFile* files) {
    for (BufferAsyncFile* f = files; f; f = f->next) {
        if (IBuffer* buffer = GetIBuffer(f->buffer)) buffer->userCount = std::max(buffer->userCount - 1, 0);
    }
    FreeFiles(files);
}

BufferAsyncFile* NewFile(const char* name) {
    BufferAsyncFile* file = static_cast<BufferAsyncFile*>(ZV_ALLOC(sizeof(BufferAsyncFile), true));
    if (!file) return nullptr;
    file->name = ZVStrDup(name ? name : "");
    return file;
}

std::string Joined(const char* folder, const char* name) { return std::string(folder) + "/" + name; }

// Reads the first of: group/name in the save area, else in the bundle, else
// the bare name in the save area, else in the bundle. A file that exists in
// the save area but cannot be read fails the record.
unsigned char* ReadForLoad(const char* group, const char* name, int* length) {
    std::string grouped = Joined(group, name);
    if (LoadSave_SaveFileExists(grouped.c_str())) return LoadSave_ReadSaveFile(grouped.c_str(), length);
    if (LoadSave_BundleFileExists(grouped.c_str())) return LoadSave_ReadBundleFile(grouped.c_str(), length);
    if (LoadSave_SaveFileExists(name)) return LoadSave_ReadSaveFile(name, length);
    return LoadSave_ReadBundleFile(name, length);
}

void ReplaceText(char** slot, const char* text) {
    ZV_FREE(*slot);
    *slot = ZVStrDup(text);
}

}  // namespace

ASYNC_SAVE_LOAD_REQ_CONTEXT::ASYNC_SAVE_LOAD_REQ_CONTEXT()
    : HTTP_REQ_CONTEXT(nullptr, 0, BufferAsync_Complete, nullptr, nullptr, false) {}

ASYNC_SAVE_LOAD_REQ_CONTEXT::~ASYNC_SAVE_LOAD_REQ_CONTEXT() {
    FreeFiles(files);
    files = nullptr;
    ZV_FREE(groupName);
    groupName = nullptr;
}

void BufferAsync_GroupBegin(const char* name) {
    if (g_state.groupName) {
        ZVError("only one buffer group at a time");
        return;
    }
    if (!name) name = "";
    if (strpbrk(name, " \t\r\n\\/")) {
        ZVError("Group name should not contain whitespace or slash characters.");
        return;
    }
    g_state.groupName = ZVStrDup(name);
}

int32_t BufferAsync_GroupOption(const char* option, const RValue* value) {
    if (!option) option = "";
    if (strcmp(option, "subtitle") == 0) {
        ReplaceText(&g_state.subtitle, ZVGetString(value, 0));
        return 1;
    }
    if (strcmp(option, "slottitle") == 0) {
        ReplaceText(&g_state.slotTitle, ZVGetString(value, 0));
        return 1;
    }
    if (strcmp(option, "showdialog") == 0) {
        g_state.showDialog = ZVGetBool(value, 0);
        return 1;
    }
    if (strcmp(option, "temprloc") == 0) {
        // Names beginning with this folder are then used as they stand; a
        // game may name only a folder of its own save area, so that no name
        // it gives later can lead outside.
        const char* folder = ZVGetString(value, 0);
        if (LoadSave_InSaveArea(folder)) {
            LoadSave_AddAllowedPath(folder, true);
        } else {
            MainConsole->Output("buffer_async_group_option: temprloc %s lies outside the save area; refused\n",
                                folder ? folder : "");
        }
        return 0;
    }
    if (strcmp(option, "savepadindex") == 0) {
        g_state.savePadIndex = ZVGetInt32(value, 0);
    } else if (strcmp(option, "saveslotsize") == 0) {
        g_state.saveSlotSize = ZVGetInt32(value, 0);
    } else if (strcmp(option, "vita_outofspace_msg") == 0) {
        g_state.outOfSpaceMessage = ZVGetInt32(value, 0);
    } else if (strcmp(option, "accountindex") == 0) {
        g_state.accountIndex = ZVGetInt32(value, 0);
    } else {
        MainConsole->Output("unknown option %s passed to F_BUFFER_Async_Group_Option\n", option);
    }
    return 0;
}

int32_t BufferAsync_GroupEnd() {
    if (!g_state.groupName) {
        ZVError("no matching buffer_group_begin");
        return -1;
    }
    int32_t id = -1;
    if (g_state.pendingLoads) {
        id = BufferAsync_CreateRequest(false, g_state.groupName);
    } else if (g_state.pendingSaves) {
        id = BufferAsync_CreateRequest(true, g_state.groupName);
    } else {
        ZVError("no content in group to save");
    }
    g_state.accountIndex = -1;
    ZV_FREE(g_state.groupName);
    g_state.groupName = nullptr;
    return id;
}

int32_t BufferAsync_QueueSave(int32_t index, const char* name, int32_t offset, int32_t size) {
    // When the error returns (errors being caught) the save is still queued.
    if (g_state.pendingLoads) ZVError("mixing async save and loads in the same group");
    IBuffer* buffer = GetIBuffer(index);
    if (!buffer) {
        ZVError("Illegal Buffer Index %d", index);
        return -1;
    }
    // The region is clamped into the buffer: a negative size takes the rest.
    int64_t start = std::clamp<int64_t>(offset, 0, buffer->size);
    int64_t count = size < 0 ? buffer->size - start : std::min<int64_t>(size, buffer->size - start);
    BufferAsyncFile* file = NewFile(name);
    if (!file) return -1;
    file->buffer = index;
    file->offset = static_cast<int32_t>(start);
    file->size = static_cast<int32_t>(count);
    if (count > 0) {
        file->data = static_cast<unsigned char*>(ZV_ALLOC(static_cast<uint64_t>(count), false));
        if (file->data) {
            memcpy(file->data, buffer->data + start, static_cast<size_t>(count));
        } else {
            file->size = 0;
        }
    }
    file->next = g_state.pendingSaves;
    g_state.pendingSaves = file;
    if (!g_state.groupName) return BufferAsync_CreateRequest(true, "default");
    return -1;
}

int32_t BufferAsync_QueueLoad(int32_t index, const char* name, int32_t offset, int32_t size) {
    if (g_state.pendingSaves) {
        ZVError("mixing async save and loads in the same group");
        return -1;
    }
    IBuffer* buffer = GetIBuffer(index);
    if (!buffer) {
        ZVError("Illegal Buffer Index %d", index);
        return -1;
    }
    BufferAsyncFile* file = NewFile(name);
    if (!file) return -1;
    ++buffer->userCount;
    file->buffer = index;
    file->offset = offset;
    file->size = size;
    file->next = g_state.pendingLoads;
    g_state.pendingLoads = file;
    if (!g_state.groupName) return BufferAsync_CreateRequest(false, "default");
    return -1;
}

int32_t BufferAsync_CreateRequest(bool save, const char* groupName) {
    BufferAsyncFile* files = save ? g_state.pendingSaves : g_state.pendingLoads;
    BufferAsyncFile* others = save ? g_state.pendingLoads : g_state.pendingSaves;
    g_state.pendingSaves = nullptr;
    g_state.pendingLoads = nullptr;
    // Records of the other kind can only be here after a mixing error that
    // returned: they are dropped rather than carried by a request that would
    // never run them.
    if (save) {
        DropLoads(others);
    } else {
        FreeFiles(others);
    }

    if (!save) {
        int32_t count = 0;
        int32_t inBundle = 0;
        for (BufferAsyncFile* f = files; f; f = f->next) ++count;
        if (count > 1) {
            for (BufferAsyncFile* f = files; f; f = f->next) {
                MainConsole->Output("LOAD: checking file %s\n", f->name);
                if (LoadSave_BundleFileExists(f->name)) ++inBundle;
            }
            MainConsole->Output("LOAD: numFiles %d, numBundleFiles %d\n", count, inBundle);
            if (inBundle > 0 && inBundle < count) {
                ZVError("Do not mix buffer loads from bundle and savedata in one group.");
                DropLoads(files);
                return -1;
            }
        }
    }

    HttpMutex_Lock();
    ASYNC_SAVE_LOAD_REQ_CONTEXT* request = new ASYNC_SAVE_LOAD_REQ_CONTEXT();
    request->files = files;
    request->groupName = ZVStrDup(groupName ? groupName : "default");
    request->save = save;
    request->status = 1;
    request->error = 0;
    request->onPoll = BufferAsync_Process;
    int32_t id = request->requestId;
    HttpMutex_Unlock();
    return id;
}

void BufferAsync_Process(HTTP_REQ_CONTEXT* base) {
    ASYNC_SAVE_LOAD_REQ_CONTEXT* request = static_cast<ASYNC_SAVE_LOAD_REQ_CONTEXT*>(base);
    if (request->state == HTTP_STATE_COMPLETE) return;
    const char* group = request->groupName ? request->groupName : "default";
    if (request->save) {
        char* folder = LoadSave_SavePath(group);
        for (BufferAsyncFile* f = request->files; f; f = f->next) {
            bool written = false;
            if (folder) {
                std::string path = Joined(folder, f->name);
                written = LoadSave_WriteSaveFile(path.c_str(), f->data, f->size);
            }
            if (!written) request->status = 0;
        }
        ZV_FREE(folder);
    } else {
        for (BufferAsyncFile* f = request->files; f; f = f->next) {
            int length = 0;
            unsigned char* bytes = ReadForLoad(group, f->name, &length);
            if (!bytes) {
                request->status = 0;
                continue;
            }
            if (IBuffer* buffer = GetIBuffer(f->buffer)) {
                // The load's own hold does not stop it growing its buffer; any
                // other holder does, and then it takes what fits.
                --buffer->userCount;
                Buffer_CopyMemoryToBuffer(buffer, bytes, length, 0, f->size, f->offset, true, false, false);
                ++buffer->userCount;
            }
            ZV_FREE(bytes);
        }
    }
    request->state = HTTP_STATE_COMPLETE;
}

int32_t BufferAsync_Complete(HTTP_REQ_CONTEXT* base, void*, int32_t* mapIndex) {
    ASYNC_SAVE_LOAD_REQ_CONTEXT* request = static_cast<ASYNC_SAVE_LOAD_REQ_CONTEXT*>(base);
    if (!request->save) {
        for (BufferAsyncFile* f = request->files; f; f = f->next) {
            if (f->buffer < 0 || f->buffer >= Buffer_TableCount()) {
                MainConsole->Output("Attempting to dec buffer ref count on buffer with invalid index %d\n", f->buffer);
                continue;
            }
            IBuffer* buffer = GetIBuffer(f->buffer);
            if (!buffer) {
                MainConsole->Output("Attempting to dec buffer ref count on buffer that doesn't exist index: %d\n",
                                    f->buffer);
                continue;
            }
            if (buffer->userCount <= 0) MainConsole->Output("Decrementing buffer ref count to less than zero\n");
            --buffer->userCount;
        }
    }
    int32_t map = CreateDsMap(3, "id", static_cast<double>(request->requestId), nullptr, "status",
                              static_cast<double>(request->status), nullptr, "error",
                              static_cast<double>(request->error), nullptr);
    if (mapIndex) *mapIndex = map;
    return ASYNC_EVENT_SAVE_LOAD;
}
