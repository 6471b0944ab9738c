// Writes the path inputs kept in fuzz/corpus as regression inputs, built with
// the test writer so that they stay well-formed:
//   fuzz_loader/<name>.unx  a game whose "PATH" chunk holds the path
//   fuzz_path/<name>.bin    the same chunk alone, its offsets counted from
//                           its first byte (the form fuzz_path reads)
// The paths: a closed smooth ring of 11 points at precision 1, whose closing
// point is appended exactly when the curve array is full, and a ring with
// arms of a billion pixels at precision 1000, which the curve splitting would
// follow far past any usable depth.
// Usage: make_path_reproducers FOLDER (usually fuzz/corpus)
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "lib/data_file_writer.h"
#include "lib/object_chunks.h"

namespace {

struct Reproducer {
    const char* name;
    float radius;
    int32_t precision;
};

zvtools::PathDef Ring(const Reproducer& r, bool named) {
    zvtools::PathDef path;
    if (named) path.name = "pth_ring";
    path.kind = 1;
    path.closed = true;
    path.precision = r.precision;
    for (int i = 0; i < 11; ++i) {
        const float a = 2.0f * 3.1415927f * static_cast<float>(i) / 11.0f;
        path.points.push_back({r.radius * std::cos(a), r.radius * std::sin(a), 100.0f});
    }
    return path;
}

bool Save(const std::string& file, const std::vector<uint8_t>& bytes) {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) fprintf(stderr, "make_path_reproducers: cannot write %s\n", file.c_str());
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: make_path_reproducers FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    const Reproducer reproducers[] = {
        {"path_closed_smooth_11_points_precision_1", 100.0f, 1},
        {"path_precision_1000", 1e9f, 1000},
    };
    for (const Reproducer& r : reproducers) {
        std::string error;
        std::vector<uint8_t> game;
        zvtools::DataFileWriter named;
        zvtools::AddPath(named, Ring(r, true));
        if (!named.Build(&game, &error)) {
            fprintf(stderr, "make_path_reproducers: %s\n", error.c_str());
            return 1;
        }
        if (!Save(folder + "/fuzz_loader/" + r.name + ".unx", game)) return 1;

        // Without a name the chunk refers to nothing outside itself; only its
        // one entry offset needs rebasing.
        std::vector<uint8_t> file;
        zvtools::DataFileWriter bare;
        zvtools::AddPath(bare, Ring(r, false));
        if (!bare.Build(&file, &error)) {
            fprintf(stderr, "make_path_reproducers: %s\n", error.c_str());
            return 1;
        }
        const zvtools::ChunkPlacementInfo* chunk = bare.Report().Find("PATH");
        std::vector<uint8_t> body(file.begin() + chunk->body, file.begin() + chunk->body + chunk->length);
        uint32_t entry;
        memcpy(&entry, &body[4], 4);
        entry -= chunk->body;
        memcpy(&body[4], &entry, 4);
        if (!Save(folder + "/fuzz_path/" + r.name + ".bin", body)) return 1;
    }
    return 0;
}
