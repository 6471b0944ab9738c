// The layer family's registrar: all 156 names in their documented order,
// the shared handler of the one alias, and the argument counts registered
// for the query, forced-depth and tile-element builtins.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "rooms/rooms.h"
#include "script/function_table.h"

namespace {

// The position in this list matters: the test compares it with the function table entry by entry,
// so a new builtin goes in at the place where it is registered, and the literal 156 in the test
// has to follow. The groups are not sorted by prefix; the three tileset names, for instance, stand
// between tilemap_set_at_pixel and tilemap_get_tileset.
const std::vector<std::string> kOrder = {
    // Core layer builtins.
    "layer_get_id", "layer_get_id_at_depth", "layer_get_depth", "layer_create", "layer_destroy",
    "layer_destroy_instances", "layer_add_instance", "layer_has_instance", "layer_set_visible", "layer_get_visible",
    "layer_exists", "layer_x", "layer_y", "layer_get_x", "layer_get_y", "layer_hspeed", "layer_vspeed",
    "layer_get_hspeed", "layer_get_vspeed", "layer_script_begin", "layer_script_end", "layer_shader",
    "layer_get_script_begin", "layer_get_script_end", "layer_get_shader",
    // Target room.
    "layer_set_target_room", "layer_get_target_room", "layer_reset_target_room",
    // Queries and the forced depth.
    "layer_get_all", "layer_get_all_elements", "layer_get_name", "layer_depth", "layer_get_element_layer",
    "layer_get_element_type", "layer_element_move", "layer_force_draw_depth", "layer_is_draw_depth_forced",
    "layer_get_forced_depth",
    // Background lookups.
    "layer_background_get_id", "layer_background_exists",
    // Background elements.
    "layer_background_create", "layer_background_destroy", "layer_background_visible", "layer_background_htiled",
    "layer_background_vtiled", "layer_background_stretch", "layer_background_xscale", "layer_background_yscale",
    "layer_background_blend", "layer_background_alpha", "layer_background_index", "layer_background_speed",
    "layer_background_sprite", "layer_background_change", "layer_background_get_visible",
    "layer_background_get_sprite", "layer_background_get_htiled", "layer_background_get_vtiled",
    "layer_background_get_stretch", "layer_background_get_xscale", "layer_background_get_yscale",
    "layer_background_get_blend", "layer_background_get_alpha", "layer_background_get_index",
    "layer_background_get_speed",
    // Sprite elements and layer activation.
    "layer_sprite_get_id", "layer_sprite_exists", "layer_sprite_create", "layer_sprite_destroy", "layer_sprite_change",
    "layer_sprite_index", "layer_sprite_speed", "layer_sprite_xscale", "layer_sprite_yscale", "layer_sprite_angle",
    "layer_sprite_blend", "layer_sprite_alpha", "layer_sprite_x", "layer_sprite_y", "layer_sprite_get_sprite",
    "layer_sprite_get_index", "layer_sprite_get_speed", "layer_sprite_get_xscale", "layer_sprite_get_yscale",
    "layer_sprite_get_angle", "layer_sprite_get_blend", "layer_sprite_get_alpha", "layer_sprite_get_x",
    "layer_sprite_get_y", "instance_activate_layer", "instance_deactivate_layer",
    // The first tilemap builtins.
    "layer_tilemap_get_id", "layer_tilemap_exists", "layer_tilemap_create", "layer_tilemap_destroy", "tilemap_tileset",
    "tilemap_x", "tilemap_y", "tilemap_set", "tilemap_set_at_pixel",
    // Tileset names of the background builtins.
    "tileset_get_texture", "tileset_get_uvs", "tileset_get_name",
    // The remaining tilemap builtins, drawing, and the tile words.
    "tilemap_get_tileset", "tilemap_get_tile_width", "tilemap_get_tile_height", "tilemap_get_width",
    "tilemap_get_height", "tilemap_set_width", "tilemap_set_height", "tilemap_get_x", "tilemap_get_y", "tilemap_get",
    "tilemap_get_at_pixel", "tilemap_get_cell_x_at_pixel", "tilemap_get_cell_y_at_pixel", "tilemap_clear",
    "tilemap_set_global_mask", "tilemap_get_global_mask", "tilemap_set_mask", "tilemap_get_mask", "tilemap_get_frame",
    "draw_tilemap", "draw_tile", "tile_set_empty", "tile_set_index", "tile_set_flip", "tile_set_mirror",
    "tile_set_rotate", "tile_get_empty", "tile_get_index", "tile_get_flip", "tile_get_mirror", "tile_get_rotate",
    // Tile elements.
    "layer_tile_exists", "layer_tile_create", "layer_tile_destroy", "layer_tile_change", "layer_tile_xscale",
    "layer_tile_yscale", "layer_tile_blend", "layer_tile_alpha", "layer_tile_x", "layer_tile_y", "layer_tile_region",
    "layer_tile_visible", "layer_tile_get_sprite", "layer_tile_get_xscale", "layer_tile_get_yscale",
    "layer_tile_get_blend", "layer_tile_get_alpha", "layer_tile_get_x", "layer_tile_get_y", "layer_tile_get_region",
    "layer_tile_get_visible",
    // Last.
    "layer_instance_get_instance",
};

TEST(LayerRegistry, EveryNameInItsDocumentedOrder) {
    // Checks the hand-written list before it is used. A forgotten comma would let the compiler
    // join two neighbouring literals into one name, which gives 155 entries instead of 156.
    ASSERT_EQ(kOrder.size(), 156u);
    Function_Free();
    // The first index is read after the reset instead of being taken as 0, and the later indices
    // are counted from it.
    const int32_t start = Function_Count;
    Layer_RegisterFunctions();
    // Fatal on purpose, because the next loop reads 156 table entries from start and must not run
    // past the registered ones. More than 156 is accepted, since the same call may register other
    // builtins after this family.
    ASSERT_GE(Function_Count - start, 156);
    std::vector<std::string> registered;
    for (int32_t i = start; i < start + 156; ++i) registered.push_back(Function_Table[i].name);
    // Compares contents and order in one go: two swapped names fail here although the count is
    // still right.
    EXPECT_EQ(registered, kOrder);
    // Whatever follows belongs to another family.
    for (int32_t i = start + 156; i < Function_Count; ++i) {
        // With a start position of 0, rfind can match at the front of the name and nowhere else.
        // It gives 0 for a name that begins with the prefix and npos otherwise, so layer_ further
        // inside a name does no harm.
        EXPECT_NE(std::string(Function_Table[i].name).rfind("layer_", 0), 0u) << Function_Table[i].name;
        // The short prefix covers tile_, tilemap_ and tileset_ names together.
        EXPECT_NE(std::string(Function_Table[i].name).rfind("tile", 0), 0u) << Function_Table[i].name;
    }

    // Looks a builtin up by exact name and returns the first match, or nullptr. The result points
    // into Function_Table itself, so it must be used before the Function_Free at the end of the
    // test.
    auto entry = [&](const char* name) -> const BuiltinFunction* {
        for (int32_t i = start; i < Function_Count; ++i)
            if (strcmp(Function_Table[i].name, name) == 0) return &Function_Table[i];
        return nullptr;
    };
    ASSERT_NE(entry("layer_background_change"), nullptr);
    // An alias is a second table entry with the same handler, so the function pointers are
    // compared.
    EXPECT_EQ(entry("layer_background_change")->handler, entry("layer_background_sprite")->handler);

    struct Count {
        const char* name;
        int32_t args;
    };
    // A selection, not the whole family. For the tile elements a plain setter takes two arguments
    // and its getter one, as with layer_tile_visible and layer_tile_get_visible; layer_tile_region
    // is a wider setter with five.
    const Count counts[] = {
        {"layer_get_all", 0}, {"layer_is_draw_depth_forced", 0}, {"layer_get_forced_depth", 0},
        {"layer_tile_create", 8}, {"layer_tile_region", 5}, {"layer_depth", 2}, {"layer_element_move", 2},
        {"layer_force_draw_depth", 2}, {"layer_tile_exists", 2}, {"layer_tile_change", 2}, {"layer_tile_xscale", 2},
        {"layer_tile_yscale", 2}, {"layer_tile_blend", 2}, {"layer_tile_alpha", 2}, {"layer_tile_x", 2},
        {"layer_tile_y", 2}, {"layer_tile_visible", 2}, {"layer_get_all_elements", 1}, {"layer_get_name", 1},
        {"layer_get_element_layer", 1}, {"layer_get_element_type", 1}, {"layer_tile_destroy", 1},
        {"layer_tile_get_region", 1}, {"layer_tile_get_visible", 1}, {"layer_instance_get_instance", 1},
        {"tileset_get_texture", 1}, {"tileset_get_uvs", 1}, {"tileset_get_name", 1},
    };
    for (const Count& c : counts) {
        const BuiltinFunction* f = entry(c.name);
        // Stops the test at a missing name, as the next line dereferences the pointer.
        ASSERT_NE(f, nullptr) << c.name;
        EXPECT_EQ(f->argumentCount, c.args) << c.name;
    }
    Function_Free();
}

}  // namespace
