// Loading rooms from a data file built in the test.
#pragma once
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/game_load_support.h"
#include "lib/room_chunks.h"
#include "rooms/room.h"

// A legacy-room game (major version 1) of the given format version.
inline zvtools::DataFileWriter& LegacyGame(zvtools::DataFileWriter& w, uint8_t version = 15) {
    w.Header().version = version;
    w.Header().majorVersion = 1;
    return w;
}

inline zvtools::RoomEntry NamedRoom(const std::string& name) {
    zvtools::RoomEntry r;
    r.name = name;
    return r;
}

inline std::vector<std::optional<zvtools::RoomEntry>>& Rooms(zvtools::DataFileWriter& w) {
    return w.Chunk<zvtools::RoomChunk>().rooms;
}
