// The registration orders of the game and action builtin families: the
// names a game's function numbers resolve to, in order, with their counts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "objects/objects.h"
#include "script/function_table.h"

namespace {

// Calls the registrar and returns the names it added, in table order. The table is not reset, so a
// second call with the same registrar would work on an already filled table.
std::vector<std::string> Registered(void (*registrar)()) {
    // Taking the count first separates the new entries from those registered earlier, so the
    // result does not depend on what the table held before.
    const int32_t first = Function_Count;
    registrar();
    std::vector<std::string> names;
    for (int32_t i = first; i < Function_Count; ++i) names.push_back(Function_Table[i].name);
    return names;
}

// Looks a builtin up by its exact, case-sensitive name and returns its registered argument count.
// If a name were in the table twice, the entry with the lower index would answer.
int32_t CountOf(const char* name) {
    for (int32_t i = 0; i < Function_Count; ++i)
        if (std::strcmp(Function_Table[i].name, name) == 0) return Function_Table[i].argumentCount;
    // A missing name gives -100, which equals none of the counts expected below, so the check
    // fails instead of passing by chance.
    return -100;
}

// Works like CountOf but returns the handler, with null for a name that is not in the table. Two
// missing names would therefore compare equal, so a caller has to know that its names are
// registered.
BuiltinHandler HandlerOf(const char* name) {
    for (int32_t i = 0; i < Function_Count; ++i)
        if (std::strcmp(Function_Table[i].name, name) == 0) return Function_Table[i].handler;
    return nullptr;
}

// Both families are checked in one test because the handler comparison at the end needs the names
// of both in the table together.
TEST(RegistrationOrders, GameThenActionFamilies) {
    const std::vector<std::string> game = Registered(Game_RegisterFunctions);
    // The position in this list matters as much as the name. A builtin inserted in the middle
    // moves each later one up by one: with one more name before "move_snap", it would go from
    // place 5 to 6, and function numbers stored by games would resolve to the wrong builtin.
    const std::vector<std::string> expectedGame = {
        "move_random", "place_free", "place_empty", "place_meeting", "place_snapped", "move_snap",
        "move_towards_point", "move_contact", "move_contact_solid", "move_contact_all", "move_outside_solid",
        "move_outside_all", "move_bounce", "move_bounce_solid", "move_bounce_all", "move_wrap", "motion_set",
        "motion_add", "distance_to_point", "distance_to_object", "path_start", "path_end", "mp_linear_step",
        "mp_linear_path", "mp_linear_step_object", "mp_linear_path_object", "mp_potential_settings",
        "mp_potential_step", "mp_potential_path", "mp_potential_step_object", "mp_potential_path_object",
        "mp_grid_create", "mp_grid_destroy", "mp_grid_clear_all", "mp_grid_clear_cell", "mp_grid_clear_rectangle",
        "mp_grid_add_cell", "mp_grid_get_cell", "mp_grid_add_rectangle", "mp_grid_add_instances", "mp_grid_path",
        "mp_grid_draw", "mp_grid_to_ds_grid", "collision_point", "collision_point_list", "collision_rectangle",
        "collision_rectangle_list", "collision_circle", "collision_circle_list", "collision_ellipse",
        "collision_ellipse_list", "collision_line", "collision_line_list", "instance_find", "instance_exists",
        "instance_number", "instance_position", "instance_position_list", "instance_nearest", "instance_furthest",
        "instance_place", "instance_place_list", "instance_create", "instance_create_depth",
        "instance_create_layer", "instance_copy", "instance_change", "instance_destroy", "position_empty",
        "position_meeting", "position_destroy", "position_change", "instance_id_get", "instance_deactivate_all",
        "instance_deactivate_object", "instance_deactivate_region", "instance_activate_all",
        "instance_activate_object", "instance_activate_region", "instance_deactivate_region_special", "room_goto",
        "room_goto_previous", "room_goto_next", "room_previous", "room_next", "room_restart", "game_end",
        "game_restart", "game_load", "game_save", "game_save_buffer", "game_load_buffer", "transition_define",
        "transition_exists", "sleep", "point_in_rectangle", "point_in_triangle", "point_in_circle",
        "rectangle_in_rectangle", "rectangle_in_triangle", "rectangle_in_circle"};
    // This guards the list itself. If a comma between two names is lost, C++ joins the two
    // literals into one string and the list gets one entry shorter. The size check stops the test
    // there, before the comparison reports a confusing difference.
    ASSERT_EQ(expectedGame.size(), 101u);
    EXPECT_EQ(game, expectedGame);

    // The action family is registered after the game family, and Registered starts at the count
    // reached so far, so no game name shows up in this result.
    const std::vector<std::string> actions = Registered(Action_RegisterFunctions);
    // The two spellings, such as "action_fill_color" and "action_fill_colour", are separate
    // entries that each take a number, so neither can be dropped as a duplicate.
    const std::vector<std::string> expectedActions = {
        "action_path_old", "action_set_sprite", "action_draw_font", "action_draw_font_old", "action_fill_color",
        "action_fill_colour", "action_line_color", "action_line_colour", "action_highscore", "action_set_relative",
        "action_move", "action_set_motion", "action_set_hspeed", "action_set_vspeed", "action_set_gravity",
        "action_set_friction", "action_move_point", "action_move_to", "action_move_start", "action_move_random",
        "action_snap", "action_wrap", "action_reverse_xdir", "action_reverse_ydir", "action_move_contact",
        "action_bounce", "action_path", "action_path_end", "action_path_position", "action_path_speed",
        "action_linear_step", "action_potential_step", "action_kill_object", "action_create_object",
        "action_create_object_motion", "action_create_object_random", "action_change_object",
        "action_kill_position", "action_sprite_set", "action_sprite_transform", "action_sprite_color",
        "action_sprite_colour", "action_sound", "action_end_sound", "action_if_sound", "action_another_room",
        "action_current_room", "action_previous_room", "action_next_room", "action_if_previous_room",
        "action_if_next_room", "action_set_alarm", "action_sleep", "action_set_timeline",
        "action_set_timeline_position", "action_set_timeline_speed", "action_timeline_set",
        "action_timeline_start", "action_timeline_pause", "action_timeline_stop", "action_message",
        "action_show_info", "action_show_video", "action_end_game", "action_restart_game", "action_save_game",
        "action_load_game", "action_replace_sprite", "action_replace_sound", "action_replace_background",
        "action_if_empty", "action_if_collision", "action_if", "action_if_number", "action_if_object",
        "action_if_question", "action_if_dice", "action_if_mouse", "action_if_aligned", "action_execute_script",
        "action_inherited", "action_if_variable", "action_draw_variable", "action_set_score", "action_if_score",
        "action_draw_score", "action_highscore_show", "action_highscore_clear", "action_set_life",
        "action_if_life", "action_draw_life", "action_draw_life_images", "action_set_health", "action_if_health",
        "action_draw_health", "action_set_caption", "action_partsyst_create", "action_partsyst_destroy",
        "action_partsyst_clear", "action_parttype_create_old", "action_parttype_create", "action_parttype_color",
        "action_parttype_colour", "action_parttype_life", "action_parttype_speed", "action_parttype_gravity",
        "action_parttype_secondary", "action_partemit_create", "action_partemit_destroy",
        "action_partemit_burst", "action_partemit_stream", "action_cd_play", "action_cd_stop", "action_cd_pause",
        "action_cd_resume", "action_cd_present", "action_cd_playing", "action_set_cursor", "action_webpage",
        "action_draw_sprite", "action_draw_background", "action_draw_text", "action_draw_text_transformed",
        "action_draw_rectangle", "action_draw_gradient_hor", "action_draw_gradient_vert", "action_draw_ellipse",
        "action_draw_ellipse_gradient", "action_draw_line", "action_draw_arrow", "action_color", "action_colour",
        "action_font", "action_fullscreen", "action_snapshot", "action_effect"};
    // The count is written out by hand and has to be raised together with the list when an action
    // is added.
    ASSERT_EQ(expectedActions.size(), 136u);
    EXPECT_EQ(actions, expectedActions);

    // Registered counts that differ from what the handlers read.
    EXPECT_EQ(CountOf("mp_grid_to_ds_grid"), 1);
    EXPECT_EQ(CountOf("mp_grid_path"), 7);
    // These numbers pin what the table holds, not what the handler uses. Bringing a count in line
    // with its handler would change the registration and fail here.
    EXPECT_EQ(CountOf("action_highscore_show"), 11);
    EXPECT_EQ(CountOf("action_path_old"), 3);
    EXPECT_EQ(CountOf("action_execute_script"), 6);
    // The actions that are exactly another builtin share its handler.
    const char* same[][2] = {{"action_path", "path_start"},         {"action_path_end", "path_end"},
                             {"action_snap", "move_snap"},          {"action_change_object", "instance_change"},
                             {"action_if_aligned", "place_snapped"}};
    // The handler pointers themselves are compared, so a separate wrapper with the same effect
    // would fail. The ten names all occur in the two lists checked above, which keeps a pair of
    // null results from counting as a match. The action name is printed to show which pair
    // differs.
    for (const auto& pair : same) EXPECT_EQ(HandlerOf(pair[0]), HandlerOf(pair[1])) << pair[0];
}

}  // namespace
