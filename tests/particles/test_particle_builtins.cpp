// The particle family's registration (its order fixes the bytecode's
// function numbers; the three layer builtins only in layer mode) and a few
// handlers called as game code calls them: results as numbers, booleans as
// 0 and 1, aliases sharing one handler, and part_system_layer's -1.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "particle_test_support.h"
#include "script/function_table.h"
#include "script/value.h"

namespace {

// Checks the builtin table from two sides: the list of names and argument counts that registration
// appends, and the results handlers give when called by name. Registered() captures one
// registration run for comparison with kOrder. Call() finds a handler through HandlerOf(), packs
// plain numbers into script values and turns the result back into a double. The table is shared by
// the tests and keeps growing, and the layer flag has to be set before registering because it
// decides which entries are added.
std::vector<std::pair<std::string, int32_t>> Registered() {
    // Entries from earlier registrations stay in the table, so only those from this index on
    // belong to this run.
    const int32_t first = Function_Count;
    Particle_RegisterFunctions();
    std::vector<std::pair<std::string, int32_t>> out;
    for (int32_t i = first; i < Function_Count; ++i)
        out.push_back({Function_Table[i].name, Function_Table[i].argumentCount});
    return out;
}

// The first entry with the name wins, so repeated registrations do no harm; an unknown name gives
// null.
BuiltinHandler HandlerOf(const char* name) {
    for (int32_t i = 0; i < Function_Count; ++i)
        if (std::strcmp(Function_Table[i].name, name) == 0) return Function_Table[i].handler;
    return nullptr;
}

// A result that is not a real number comes back as -12345, a value the tests never expect, so a
// handler that sets no number cannot pass for one returning 0 or -1.
double Call(const char* name, std::vector<double> args) {
    std::vector<RValue> values(args.size());
    for (size_t i = 0; i < args.size(); ++i) RValue_SetReal(&values[i], args[i]);
    RValue result;
    RValue_SetUndefined(&result);
    BuiltinHandler handler = HandlerOf(name);
    EXPECT_NE(handler, nullptr) << name;
    // The handler is told how many arguments were really passed, not the registered count, which
    // lets a test leave out trailing ones.
    if (handler) handler(&result, nullptr, nullptr, int(args.size()), values.data());
    return RValue_Kind(&result) == VALUE_REAL ? result.real : -12345.0;
}

// The full list as registered in layer mode. Position matters as much as content, so a new builtin
// has to be entered here at the place where it is registered.
const std::vector<std::pair<std::string, int32_t>> kOrder = {
    {"part_type_create", 0}, {"part_type_destroy", 1}, {"part_type_exists", 1}, {"part_type_clear", 1},
    {"part_type_shape", 2}, {"part_type_sprite", 5}, {"part_type_size", 5}, {"part_type_scale", 3},
    {"part_type_life", 3}, {"part_type_step", 3}, {"part_type_death", 3}, {"part_type_speed", 5},
    {"part_type_direction", 5}, {"part_type_orientation", 6}, {"part_type_gravity", 3},
    {"part_type_color_mix", 3}, {"part_type_colour_mix", 3}, {"part_type_color_rgb", 7},
    {"part_type_colour_rgb", 7}, {"part_type_color_hsv", 7}, {"part_type_colour_hsv", 7},
    {"part_type_color1", 2}, {"part_type_colour1", 2}, {"part_type_color2", 3}, {"part_type_colour2", 3},
    {"part_type_color3", 4}, {"part_type_colour3", 4}, {"part_type_color", 4}, {"part_type_colour", 4},
    {"part_type_alpha1", 2}, {"part_type_alpha2", 3}, {"part_type_alpha3", 4}, {"part_type_alpha", 4},
    {"part_type_blend", 2}, {"part_system_create", 0}, {"part_system_destroy", 1}, {"part_system_exists", 1},
    {"part_system_clear", 1}, {"part_system_draw_order", 2}, {"part_system_depth", 2},
    {"part_system_position", 3}, {"part_system_automatic_update", 2}, {"part_system_automatic_draw", 2},
    {"part_system_update", 1}, {"part_system_drawit", 1}, {"part_system_create_layer", 2},
    {"part_system_get_layer", 1}, {"part_system_layer", 2}, {"part_particles_create", 5},
    {"part_particles_create_color", 6}, {"part_particles_create_colour", 6}, {"part_particles_clear", 1},
    {"part_particles_count", 1}, {"part_emitter_create", 1}, {"part_emitter_destroy", 2},
    {"part_emitter_destroy_all", 1}, {"part_emitter_exists", 2}, {"part_emitter_clear", 2},
    {"part_emitter_region", 8}, {"part_emitter_burst", 4}, {"part_emitter_stream", 4},
    {"effect_create_below", 5}, {"effect_create_above", 5}, {"effect_clear", 0}};

TEST(ParticleBuiltins, RegistrationOrderWithAndWithoutLayers) {
    Game_LayerEra = true;
    EXPECT_EQ(Registered(), kOrder);
    Game_LayerEra = false;
    std::vector<std::pair<std::string, int32_t>> withoutLayers;
    for (const auto& entry : kOrder)
        if (entry.first.find("_layer") == std::string::npos) withoutLayers.push_back(entry);
    // Guards the filter itself: three of the 64 names contain "_layer", and a further name with
    // that text would be dropped unnoticed without this count.
    EXPECT_EQ(withoutLayers.size(), 61u);
    EXPECT_EQ(Registered(), withoutLayers);
}

using Handlers = ParticleTest;

TEST_F(Handlers, ResultsAliasesAndCoercions) {
    // Set before registration, so the layer builtins exist, and before MakeRoom, which initialises
    // the layer manager only in layer mode.
    Game_LayerEra = true;
    Particle_RegisterFunctions();
    MakeRoom();
    EXPECT_EQ(HandlerOf("part_type_color"), HandlerOf("part_type_colour3"));
    EXPECT_EQ(HandlerOf("part_type_colour3"), HandlerOf("part_type_color3"));
    const double t = Call("part_type_create", {});
    EXPECT_EQ(t, 0.0);
    EXPECT_EQ(Call("part_type_exists", {t}), 1.0);
    Call("part_type_colour", {t, 1, 2, 3});
    EXPECT_EQ(Type(0)->colourMode, 2);
    EXPECT_EQ(Type(0)->colour[2], 3);
    Call("part_type_orientation", {t, 1, 2, 3, 4, 0.6});
    EXPECT_TRUE(Type(0)->orientationRelative);  // a bool is a number above 0.5
    Call("part_type_destroy", {t});
    EXPECT_EQ(Call("part_type_exists", {t}), 0.0);
    const double s = Call("part_system_create", {});
    EXPECT_FALSE(System(int32_t(s))->notPersistent);
    const double type = Call("part_type_create", {});
    // The arguments are system, x, y, type, colour and number, as the checks on position 7, the
    // colour and the count of 3 confirm.
    Call("part_particles_create_colour", {s, 7, 8, type, 0x00FF00, 3});
    EXPECT_EQ(Call("part_particles_count", {s}), 3.0);
    EXPECT_EQ(At(int32_t(s), 0).x, 7.0f);
    EXPECT_EQ(At(int32_t(s), 0).colour, 0x00FF00);
    CLayer* layer = CLayerManager::AddLayer(room, 5, "fx");
    // The answer is -1 even though the move succeeds; the next line proves the system is on the
    // layer.
    EXPECT_EQ(Call("part_system_layer", {s, double(layer->m_id)}), -1.0);
    EXPECT_EQ(Call("part_system_get_layer", {s}), double(layer->m_id));
    // No layer has this id, so no system is created and -1 here does mean failure.
    EXPECT_EQ(Call("part_system_create_layer", {double(layer->m_id + 50), 1}), -1.0);
    const double onLayer = Call("part_system_create_layer", {double(layer->m_id)});
    EXPECT_TRUE(System(int32_t(onLayer))->notPersistent);  // persistence only when asked
    EXPECT_EQ(Call("part_emitter_create", {s}), 0.0);
    EXPECT_EQ(Call("part_emitter_exists", {s, 0}), 1.0);
}

}  // namespace
