// The drawing depth reaches the vertices: in a new-format game an instance on
// a depth-100 layer draws its rectangle at z = 100; an old-format game
// outside 3D mode draws at z = 0 whatever the instance's depth.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "game_snippets.h"
#include "lib/room_chunks.h"
#include "test_draw_support.h"

namespace {

using namespace drawtest;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The z of every vertex of the built-in 2D layouts whose x lies in [x0, x1].
std::vector<float> DepthsAt(const std::string& folder, float x0, float x1) {
    const std::string log = ReadAll(folder + "/draws.log");
    const std::string bin = ReadAll(folder + "/draws.bin");
    std::vector<float> depths;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string key;
        long layout = 0, bytes = 0, offset = 0;
        while (words >> key) {
            if (key == "layout") words >> layout;
            if (key == "bytes") words >> bytes;
            if (key == "offset") words >> offset;
        }
        // Colour vertices are x, y, z, colour; textured ones u, v, colour, x, y, z.
        const long stride = layout == 16 ? 16 : (layout == 24 ? 24 : 0);
        const long position = layout == 16 ? 0 : 12;
        if (stride == 0 || offset + bytes > long(bin.size())) continue;
        for (long at = offset; at + stride <= offset + bytes; at += stride) {
            float v[3];
            std::memcpy(v, bin.data() + at + position, sizeof v);
            if (v[0] >= x0 && v[0] <= x1) depths.push_back(v[2]);
        }
    }
    return depths;
}

TEST(VertexDepth, LayerDepthInNewFormatZeroInOld) {
    for (int major : {1, 2}) {
        SCOPED_TRACE("major version " + std::to_string(major));
        zvtools::DataFileWriter w;
        const std::string draw = Call("draw_rectangle", {Num(40), Num(40), Num(50), Num(50), Num(0)});
        DrawGame(w, draw, "", major);
        zvtools::RoomEntry& room = *w.Chunk<zvtools::RoomChunk>().rooms[0];
        if (major > 1) {
            room.entryVersion = 2;
            zvtools::RoomLayerEntry layer;
            layer.name = std::string("Instances");
            layer.id = 1;
            layer.depth = 100;
            layer.instanceIds = {100001};
            room.layers = {layer};
        }
        std::vector<uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(w.Build(&bytes, &error)) << error;
        RunnerSandbox sandbox;
        sandbox.WriteFile("assets/game.unx", std::string(bytes.begin(), bytes.end()));
        const std::string capture = sandbox.Folder() + "/capture";
        ASSERT_EQ(std::system(("mkdir -p '" + capture + "'").c_str()), 0);
        const RunResult r = sandbox.Run({}, 60, {"ZV_TEST_CAPTURE=" + capture});
        ASSERT_FALSE(r.timedOut);
        const std::vector<float> depths = DepthsAt(capture, 39.0f, 51.5f);
        ASSERT_FALSE(depths.empty()) << ReadAll(capture + "/draws.log") << r.output;
        for (float z : depths) EXPECT_EQ(z, major > 1 ? 100.0f : 0.0f);
    }
}

}  // namespace
