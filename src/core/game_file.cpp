#include "core/game_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "audio/audio.h"
#include "core/chunk_walk.h"
#include "core/command_line.h"
#include "core/compiled_code.h"
#include "core/languages.h"
#include "core/options.h"
#include "core/process_entry.h"
#include "core/runner_state.h"
#include "core/timeline.h"
#include "foundation/console.h"
#include "foundation/file_utils.h"
#include "foundation/ini_file.h"
#include "foundation/memory_manager.h"
#include "input/input.h"
#include "io/io.h"
#include "objects/objects.h"
#include "platform/platform.h"
#include "script/script.h"
#include "script/code.h"


namespace {

void Replace(char** slot, char* text) {
    ZV_FREE(*slot);
    *slot = text;
}

bool Aligned4(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 3) == 0; }

// The block read by the last load. Shutdown forgets GameFile_Data but keeps
// the block, since freed records may still point into it; the next load
// frees it.
unsigned char* s_loadedBlock = nullptr;

// ------------------------------------------------------------------ options

// "options.ini" in the data file's folder becomes the process's options file
// (a launched game keeps the one it inherited) and is applied.
void LoadOptionsFile(const char* path) {
    DebugConsole->Output("ZVG Game launching. Game file: %s\n", path);
    const char* sep = strrchr(path, '/');
    if (!sep) sep = strrchr(path, '\\');
    if (!sep) return;
    const size_t dirLength = static_cast<size_t>(sep - path);
    char* iniPath = static_cast<char*>(ZV_ALLOC(dirLength + sizeof "/options.ini", false));
    if (!iniPath) return;
    memcpy(iniPath, path, dirLength);
    memcpy(iniPath + dirLength, "/options.ini", sizeof "/options.ini");
    Replace(&GameFile_OptionsPath, iniPath);
    DebugConsole->Output("Checking if INIFile exists at %s\n", iniPath);
    if (!File_Exists(iniPath)) return;

    DebugConsole->Output("INIFile %s Exists, loading....\n", iniPath);
    IniFile* ini = new IniFile(iniPath, true);
    if (!Game_OptionsIni || !Run_ChildGame) {
        delete Game_OptionsIni;
        Game_OptionsIni = ini;
        IO_Load_Virtual_Buttons(Game_OptionsIni);
        Options_FromIni(Game_OptionsIni);
        LoadSave_IniHook(Game_OptionsIni);
        Sound_IniHook(Game_OptionsIni);
    } else {
        delete ini;  // the launching game's options stay
    }
}

// --------------------------------------------------------- debug information

void ForgetDebugFile() {
    ZV_FREE(const_cast<uint8_t*>(Debug_Data));
    Debug_Data = nullptr;
    Debug_DataSize = 0;
    Debug_LineInfo = nullptr;
    Debug_LineInfoCount = 0;
    Debug_ScriptInfo = nullptr;
    Debug_ScriptInfoCount = 0;
    Debug_InstanceCount = 0;
    Debug_InstanceNames = nullptr;
}

struct DebugView {
    const uint8_t* data;
    uint32_t size;
    bool InFile(uint64_t offset, uint64_t length) const { return offset <= size && length <= size - offset; }
};

// A list {u32 count, count u32 offsets}; each offset checked by `entry`.
template <typename EntryCheck>
bool CheckOffsetList(const ChunkEntry& chunk, EntryCheck entry) {
    if (chunk.length < 4 || !Aligned4(chunk.body)) return false;
    const uint32_t count = GameFile_U32(chunk.body);
    if (count > (chunk.length - 4) / 4) return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t offset = GameFile_U32(chunk.body + 4 + 4 * static_cast<size_t>(i));
        if (offset != 0 && !entry(offset)) return false;
    }
    return true;
}

// Reads the chunks of the debug-information file; false, with what was
// wrong in *why, when one of them is malformed.
bool ReadDebugChunks(uint8_t* data, int size, const char** why) {
    const DebugView file{data, static_cast<uint32_t>(size)};
    ChunkWalk walk(data, size);
    ChunkEntry chunk;
    while (walk.Next(&chunk)) {
        DebugConsole->Output("Process Chunk: %s   %d\n", chunk.tag, static_cast<int>(chunk.length));
        if (strcmp(chunk.tag, "DBGI") == 0) {
            // Per code entry: a line table {u32 count N, N u32 words}.
            bool ok = CheckOffsetList(chunk, [&](uint32_t offset) {
                if ((offset & 3) != 0 || !file.InFile(offset, 4)) return false;
                return file.InFile(offset + 4ull, 4ull * GameFile_U32(data + offset));
            });
            if (!ok) {
                *why = "its line tables (DBGI) do not fit in it";
                return false;
            }
            Debug_LineInfo = reinterpret_cast<const uint32_t*>(chunk.body + 4);
            Debug_LineInfoCount = static_cast<int32_t>(GameFile_U32(chunk.body));
        } else if (strcmp(chunk.tag, "INST") == 0) {
            if (chunk.length < 4) {
                *why = "its instance names (INST) are cut off";
                return false;
            }
            Debug_InstanceCount = GameFile_I32(chunk.body);
            Debug_InstanceNames = chunk.body + 4;
        } else if (strcmp(chunk.tag, "SCPT") == 0) {
            // Per code entry: a u32 holding the offset of its source text.
            bool ok = CheckOffsetList(chunk, [&](uint32_t offset) {
                if (!file.InFile(offset, 4)) return false;
                uint32_t text = GameFile_U32(data + offset);
                return text == 0 || (text < file.size && memchr(data + text, 0, file.size - text) != nullptr);
            });
            if (!ok) {
                *why = "its source texts (SCPT) do not fit in it";
                return false;
            }
            Debug_ScriptInfo = reinterpret_cast<const uint32_t*>(chunk.body + 4);
            Debug_ScriptInfoCount = static_cast<int32_t>(GameFile_U32(chunk.body));
        }
    }
    return true;
}

// The debug-information file: the data file's name with ".zvdebug" in place
// of its extension, read from the asset folder when present. A malformed one
// is reported and left out; the game runs without its line information.
void LoadDebugFile(const char* path) {
    const char* dot = strrchr(path, '.');
    if (!dot) return;
    const size_t stem = static_cast<size_t>(dot - path);
    char* debugPath = static_cast<char*>(ZV_ALLOC(stem + sizeof ".zvdebug", false));
    if (!debugPath) return;
    memcpy(debugPath, path, stem);
    memcpy(debugPath + stem, ".zvdebug", sizeof ".zvdebug");
    Replace(&GameFile_DebugPath, debugPath);
    if (!LoadSave_BundleFileExists(debugPath)) return;

    int size = 0;
    uint8_t* data = LoadSave_ReadBundleFile(debugPath, &size);
    if (!data) return;
    ForgetDebugFile();
    Debug_Data = data;
    Debug_DataSize = size;
    if (size < 8 || GameFile_U32(data + 4) != static_cast<uint32_t>(size) - 8) return;
    const char* why = nullptr;
    if (!ChunkContainer_Check(data, size, "The debug information file") || !ReadDebugChunks(data, size, &why)) {
        if (why) MainConsole->Output("The debug information file %s is malformed: %s\n", debugPath, why);
        MainConsole->Output("Ignoring the debug information file %s\n", debugPath);
        ForgetDebugFile();
    }
}

}  // namespace

// ---------------------------------------------------------------- container

namespace {

// Whether a container's first 8 bytes declare the rest of its size bytes;
// reported when they do not.
bool ContainerLengthFits(const char* what, int size, uint32_t declared) {
    const uint32_t rest = static_cast<uint32_t>(size) - 8;
    if (declared == rest) return true;
    MainConsole->Output("%s is %d bytes long but its container says %u bytes follow its first 8 (it should be %u)\n",
                        what, size, declared, rest);
    return false;
}

}  // namespace

bool ChunkContainer_Check(const uint8_t* data, int size, const char* what) {
    if (!data || size < 8) {
        MainConsole->Output("%s holds %d bytes, too few for its container\n", what, data ? size : 0);
        return false;
    }
    const uint32_t total = static_cast<uint32_t>(size);
    if (!ContainerLengthFits(what, size, GameFile_U32(data + 4))) return false;
    for (uint32_t at = 8; at < total;) {
        char tag[5] = {0};
        if (total - at < 8) {
            memcpy(tag, data + at, total - at < 4 ? total - at : 4);
            MainConsole->Output("%s: the chunk header at offset %u is cut off by the end of the file\n", what, at);
            return false;
        }
        memcpy(tag, data + at, 4);
        const uint32_t length = GameFile_U32(data + at + 4);
        if (length > total - at - 8) {
            MainConsole->Output("%s: chunk %s at offset %u says it holds %u bytes, but only %u follow it\n", what, tag,
                                at, length, total - at - 8);
            return false;
        }
        at += 8 + length;
    }
    return true;
}

bool ChunkWalk::Next(ChunkEntry* chunk) {
    if (m_at >= m_size || m_size - m_at < 8) return false;
    memcpy(chunk->tag, m_data + m_at, 4);
    chunk->tag[4] = '\0';
    chunk->tagNumber = GameFile_I32(m_data + m_at);
    chunk->length = GameFile_U32(m_data + m_at + 4);
    chunk->body = m_data + m_at + 8;
    chunk->offset = m_at;
    m_at += 8 + chunk->length;
    return true;
}

// ------------------------------------------------------------ checked reads

void GameFile_ShowMessage(const char* text) {
    if (Run_Headless) {
        MainConsole->Output("ShowMessage: %s\n", text ? text : "");
        return;
    }
    ShowMessage(text);
}

// --------------------------------------------------------------- the load

namespace {

enum class DataFileRead { Read, Missing, Refused };

// A path as a player can find it: relative paths are relative to the
// runner's folder, where the process runs.
std::string ShownPath(const char* path) {
    if (!path) return "";
    if (path[0] == '/') return path;
    char folder[PATH_MAX];
    if (!getcwd(folder, sizeof folder)) return path;
    std::string shown = folder;
    if (shown.empty() || shown.back() != '/') shown += '/';
    return shown + path;
}

bool IsFolder(const char* path) {
    struct stat st;
    return path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Reads the data file at its full path into one memory-manager block with a
// zero byte after it. Its first 8 bytes are read and checked against the
// file's length before the rest: a file whose container does not describe it
// is refused (after the reason) without being read, however long it is; so is
// a file that does not begin as a container at all. A container too short for
// its 8 bytes is read and left to the pre-scan to refuse.
DataFileRead ReadDataFile(const char* filePath, unsigned char** data, int* size) {
    *data = nullptr;
    *size = 0;
    FILE* f = filePath ? fopen(filePath, "rb") : nullptr;
    if (!f) return DataFileRead::Missing;
    struct stat st;
    // The length is handed on as an int: folders and anything larger are not read.
    if (fstat(fileno(f), &st) != 0 || S_ISDIR(st.st_mode) || st.st_size < 0 || st.st_size >= INT_MAX) {
        fclose(f);
        return DataFileRead::Missing;
    }
    const size_t length = static_cast<size_t>(st.st_size);
    unsigned char head[8];
    size_t done = fread(head, 1, length < sizeof head ? length : sizeof head, f);
    // The loader takes the tag in either byte order, and any tag when the
    // length word describes the file; only a file that fits neither is no
    // container at all.
    const bool containerTag = done >= 4 && (memcmp(head, "FORM", 4) == 0 || memcmp(head, "MROF", 4) == 0);
    const bool lengthFits = done == sizeof head && GameFile_U32(head + 4) == static_cast<uint32_t>(length) - 8;
    if (!containerTag && !lengthFits) {
        MainConsole->Output("%s is not a game data file (it does not begin with \"FORM\")\n",
                            ShownPath(filePath).c_str());
        fclose(f);
        return DataFileRead::Refused;
    }
    if (done == sizeof head) {
        const std::string what = "The game data file " + ShownPath(filePath);
        if (!ContainerLengthFits(what.c_str(), static_cast<int>(length), GameFile_U32(head + 4))) {
            fclose(f);
            return DataFileRead::Refused;
        }
    }
    unsigned char* block = static_cast<unsigned char*>(ZV_ALLOC(length + 1, false));
    if (!block) {
        fclose(f);
        return DataFileRead::Missing;
    }
    memcpy(block, head, done);
    while (done < length) {
        const size_t n = fread(block + done, 1, length - done, f);
        if (n == 0) break;
        done += n;
    }
    fclose(f);
    // A file that shrank while it was read hands on what was read.
    block[done] = '\0';
    *data = block;
    *size = static_cast<int>(done);
    return DataFileRead::Read;
}

// Says that no game data file was found under the name, naming where it was
// looked for: the asset folder, then the save area (or, before the game's
// save area is known, the runner's own folder). A folder in either place
// is named as such.
void ReportMissingGame(const char* name) {
    char* bundle = name ? LoadSave_BundlePath(name) : nullptr;
    char* save = name ? LoadSave_SavePath(name) : nullptr;
    char message[1024];
    const char* folder = IsFolder(bundle) ? bundle : IsFolder(save) ? save : nullptr;
    if (folder) {
        snprintf(message, sizeof message, "Unable to find game!!: %s is a folder, not a game data file",
                 ShownPath(folder).c_str());
    } else if (bundle && save) {
        snprintf(message, sizeof message, "Unable to find game!!: %s (looked for %s and %s)", name,
                 ShownPath(bundle).c_str(), ShownPath(save).c_str());
    } else if (bundle) {
        snprintf(message, sizeof message, "Unable to find game!!: %s (looked for %s)", name, ShownPath(bundle).c_str());
    } else {
        snprintf(message, sizeof message, "Unable to find game!!: %s", name ? name : "");
    }
    ZV_FREE(bundle);
    ZV_FREE(save);
    GameFile_ShowMessage(message);
}

}  // namespace

bool RunnerLoadGame() {
    DebugConsole->Output("RunnerLoadGame: %s\n", Run_GameFile ? Run_GameFile : "");

    if (Code_CompiledMode && !CompiledCodeTable) {
        CompiledCodeTable = static_cast<CompiledCodeTableRecord*>(ZV_ALLOC(sizeof(CompiledCodeTableRecord), true));
        if (CompiledCodeTable) {
            CompiledCode_Fill(CompiledCodeTable);
            Code_Count = CompiledCodeTable->functionCount;
        }
    }
    const bool carried = CompiledCodeTable && CompiledCodeTable->gameData;

    // Where the file lies: inside the executable, the asset folder when the
    // name is there, else the save area.
    char* path = nullptr;
    bool inBundle = false;
    if (carried) {
        path = MemoryManager_CopyText(GetExePath());
        inBundle = true;
    } else if (Run_GameFile && Run_GameFile[0] != '\0') {
        WorkingDirectory_Init();
        if (LoadSave_BundleFileExists(Run_GameFile)) {
            path = LoadSave_BundlePath(Run_GameFile);
            inBundle = true;
        } else {
            path = LoadSave_SavePath(Run_GameFile);
        }
    } else {
        path = Run_Headless ? nullptr : Platform_RequestGameFile();
        if (!path) {
            // No game was named: a value-taking option given last took the
            // appended "-game" as its value. Said as for a missing file, so
            // the runner never ends without a word.
            GameFile_ShowMessage("Unable to find game!!: ");
            EndOrExit();
            return false;
        }
    }
    if (!path) {  // a refused name, or out of memory while forming the path
        ReportMissingGame(Run_GameFile);
        EndOrExit();
        return false;
    }
    if (!carried) DebugConsole->Output("RunnerLoadGame() - %s\n", path);

    // From here on the game's name is the path it was found at.
    const std::string givenName = Run_GameFile ? Run_GameFile : "";
    ZV_FREE(Run_GameFile);
    Run_GameFile = path;
    Replace(&GameFile_Path, MemoryManager_CopyText(path));

    LoadOptionsFile(path);
    LoadDebugFile(path);

    DebugConsole->Output("Reading File %s\n", path);
    unsigned char* data = nullptr;
    int size = 0;
    if (carried) {
        data = const_cast<unsigned char*>(CompiledCodeTable->gameData);
        size = static_cast<int>(CompiledCodeTable->gameDataSize);
    } else {
        MemoryManager::PushTag("WAD file");
        char* filePath = inBundle ? LoadSave_BundlePath(path) : LoadSave_SavePath(path);
        const DataFileRead read = ReadDataFile(filePath, &data, &size);
        MemoryManager::PopTag();
        if (read == DataFileRead::Refused) {
            ZV_FREE(filePath);
            MainConsole->Output("Failed to load the game\n");
            return false;
        }
        if (data) {
            DebugConsole->Output("Loaded File %s(%d)\n", path, size);
        } else if (filePath && access(filePath, F_OK) == 0 && !IsFolder(filePath)) {
            // There, but unreadable; a file that is not there at all is said below.
            MainConsole->Output("FAILED to load File %s\n", ShownPath(filePath).c_str());
        }
        ZV_FREE(filePath);
    }
    GameFile_MemoryShown = size + 128;

    if (!data) {
        ReportMissingGame(carried ? path : givenName.c_str());
        EndOrExit();
        return false;
    }
    if (size >= 4 && (memcmp(data, "FORM", 4) == 0 || memcmp(data, "MROF", 4) == 0)) {
        DebugConsole->Output("IFF wad found\n");
        Platform_OnGameFileFound(data, size);
    }
    if (!carried) {
        ZV_FREE(s_loadedBlock);
        s_loadedBlock = data;
    }
    GameFile_Data = data;
    GameFile_Size = size;
    if (!GameFile_FirstGameName) GameFile_FirstGameName = MemoryManager_CopyText(path);
    return true;
}

void GameFile_Free() {
    Path_FreeAll();
    TimeLine_FreeAll();
    GameFile_Data = nullptr;  // the block itself stays: chunk readers may still point into it
    GameFile_Size = 0;
    ZV_FREE(CompiledCodeTable);
    CompiledCodeTable = nullptr;
    ForgetDebugFile();
    Language_Free();
    ZV_FREE(Texture_Ids);
    Texture_Ids = nullptr;
    Texture_Count = 0;
}
