// The action builtins from game code through the real runner: relative moves
// and alarms, action_move's direction strings, timelines with and without a
// record, dice, action_if, a script run with five arguments, inherited
// without a parent, lives and health events, the particle actions' slots
// and message, the compact-disc answers, the full-screen toggle and the
// web-page report; and hostile arguments to every action return at once.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game_expressions.h"

namespace {

using namespace expressions;

constexpr int kOther = 7;

// The flag stays as set for the actions that follow, so the tests switch it off again before a
// step that needs absolute values.
std::string Relative(bool on) { return Do(Call("action_set_relative", {Num(on ? 1 : 0)})); }

// The steps are joined into one creation code and run in order on the same instance, so each
// starts from the position, speed, alarms and flag left by those before it. Results are printed
// under a tag and compared after the run.
TEST(ActionsGames, MovesAlarmsTimelinesAndTests) {
    std::string create;
    // Relative moves and alarms.
    create += Relative(true);
    // The caller starts at (30, 10), so a relative move by (10, 0) ends at the expected "40 10".
    // Later steps that test the point (40, 10) rely on it.
    create += Do(Call("action_move_to", {Num(10), Num(0)}));
    create += Line("moved", {Var("self.x"), Var("self.y")});
    // An alarm that was never set counts as 0 for a relative change, giving 5 and not 4.
    create += Do(Call("action_set_alarm", {Num(5), Num(0)}));
    create += Line("alarm_from_unset", {Call("alarm_get", {Num(0)})});
    create += Relative(false);
    // Set without the flag so that alarm 1 has a known 3; the relative 5 after it then gives 8.
    create += Do(Call("action_set_alarm", {Num(3), Num(1)}));
    create += Relative(true);
    create += Do(Call("action_set_alarm", {Num(5), Num(1)}));
    create += Line("alarm_from_3", {Call("alarm_get", {Num(1)})});
    // Kept as designed: a relative timeline position before any record adds
    // the -1 the variable reads; the speed then adds the record's 1.
    create += Do(Call("action_set_timeline_position", {Num(5)}));
    create += Do(Call("action_set_timeline_speed", {Num(2)}));
    // The speed is printed first: 1 + 2 = 3, then the position -1 + 5 = 4, hence "3 4".
    create += Line("timeline_rel", {Var("self.timeline_speed"), Var("self.timeline_position")});
    create += Relative(false);
    // action_move: a stop, nothing at all, and a string of eight.
    create += Set("self.speed", Num(3));
    create += Do(Call("action_move", {Str("000000000"), Num(4)}));
    create += Line("move_none", {Var("self.speed")});
    create += Do(Call("action_move", {Str("000010000"), Num(4)}));
    create += Line("move_stop", {Var("self.speed")});
    // One character short of nine, this string brings the "Wrong argument" message that the end of
    // the test looks for.
    create += Do(Call("action_move", {Str("00001000"), Num(4)}));
    // The eighth place means up, so the speed becomes 2 and the direction 90 degrees.
    create += Do(Call("action_move", {Str("000000010"), Num(2)}));
    create += Line("move_up", {Var("self.speed"), Var("self.direction")});
    // Kept as designed: the timeline does not run when start is 1.
    create += Do(Call("action_timeline_set", {Num(0), Num(0), Num(1), Num(1)}));
    create += Line("timeline_set", {Var("self.timeline_running"), Var("self.timeline_loop")});
    // The opposite of the call before: start 0 makes the timeline run, loop 0 clears looping, and
    // the position 2 is kept, so the line reads "1 0 2".
    create += Do(Call("action_timeline_set", {Num(0), Num(2), Num(0), Num(0)}));
    create += Line("timeline_set_run", {Var("self.timeline_running"), Var("self.timeline_loop"),
                                        Var("self.timeline_position")});
    // Tests.
    create += Line("dice", {Call("action_if_dice", {Num(1)}), Call("action_if_dice", {Num(0.5)})});
    // The argument comes back as it was, a string included, and is not reduced to 0 or 1.
    create += Line("if", {Call("action_if", {Str("kept")}), Call("action_if", {Num(7)})});
    // The last argument picks the comparison. With 1 it is "less than", so 2 against 3 gives 1;
    // with 4 the same pair gives 0; with 0 it is equality, which also holds for two equal strings.
    create += Line("variable", {Call("action_if_variable", {Num(2), Num(3), Num(1)}),
                                Call("action_if_variable", {Num(2), Num(3), Num(4)}),
                                Call("action_if_variable", {Str("a"), Str("a"), Num(0)})});
    // Object 1 has the three instances placed by RunGame, so "equal to 3" holds. Object 0 is the
    // single caller, so "less than 2" holds too.
    create += Line("number", {Call("action_if_number", {Num(1), Num(3), Num(0)}),
                              Call("action_if_number", {Num(0), Num(2), Num(1)})});
    // The script prints its own "args" line while this line is still being put together, then its
    // return value "done" is printed under "script". Lookup by tag makes the order of the two
    // unimportant.
    create += Line("script", {Call("action_execute_script", {Num(0), Num(1), Num(2), Num(3), Num(4), Num(5)})});
    // There is no parent event to run, so the call has to come back quietly; the tags printed
    // after it show that it did.
    create += Do(Call("action_inherited", {}));
    create += Line("cd", {Call("action_cd_present", {}), Call("action_cd_playing", {})});
    create += Do(Call("action_webpage", {Str("http://localhost/")}));
    create += Line("rooms", {Call("action_if_previous_room", {}), Call("action_if_next_room", {})});
    // Relative mode is off by now, so (40, 10) is an absolute place. An instance of object 1
    // stands there, which makes "empty" 0 and the other two answers 1.
    create += Line("empty", {Call("action_if_empty", {Num(40), Num(10), Num(0)}),
                             Call("action_if_collision", {Num(40), Num(10), Num(0)}),
                             Call("action_if_object", {Num(1), Num(40), Num(10)})});

    const RunResult r = RunGame(create, "", 30, 10, {{40, 10}, {200, 200}, {260, 200}}, 1,
                                [](zvtools::DataFileWriter& w, zvtools::ObjectDef&) {
                                    // scr_args: its arguments and their count, joined.
                                    const int code = snippets::Code(
                                        w, "qxl_Script_scr_args",
                                        ".var builtin argument0 argument1 argument2 argument3 argument4 "
                                        "argument_count\n" +
                                            Line("args", {Var("self.argument0"), Var("self.argument1"),
                                                          Var("self.argument2"), Var("self.argument3"),
                                                          Var("self.argument4"), Var("self.argument_count")}) +
                                            Str("done") + "ret.v\n");
                                    // The script and the timeline are what index 0 refers to in
                                    // the calls above. The timeline has no moments, so running it
                                    // executes no code.
                                    w.AddScript("scr_args", code);
                                    w.AddTimeline("tl_none", {});
                                });
    const struct {
        const char* tag;
        std::string expected;
    } rows[] = {
        {"moved", "40 10"},
        {"alarm_from_unset", "5"},
        {"alarm_from_3", "8"},
        {"timeline_rel", "3 4"},
        {"move_none", "3"},
        {"move_stop", "0"},
        {"move_up", "2 90"},
        {"timeline_set", "0 1"},
        {"timeline_set_run", "1 0 2"},
        {"dice", "1 1"},
        {"if", "kept 7"},
        {"variable", "1 0 1"},
        {"number", "1 1"},
        {"args", "1 2 3 4 5 5"},
        {"script", "done"},
        {"cd", "1 0"},
        {"rooms", "0 0"},
        {"empty", "0 1 1"},
    };
    // Comparing with a list of one value also fails when a tag is missing or was printed twice.
    for (const auto& row : rows) EXPECT_EQ(Tagged(r, row.tag), std::vector<std::string>{row.expected}) << row.tag;
    // The messages are looked for in both streams together, so the test does not depend on which
    // one carries them.
    const std::string all = r.output + r.errors;
    EXPECT_NE(all.find("Wrong argument to action_move()."), std::string::npos) << all;
    EXPECT_NE(all.find("Failed to open the webpage."), std::string::npos) << all;
}

// The creation code changes lives, health and score in turn, and the two added events report when
// they fire. The checks then cover the final values as well as how often and in which order the
// events ran.
TEST(ActionsGames, LivesHealthParticlesAndFullScreen) {
    std::string create;
    create += Set("self.lives", Num(3));
    // Going from 3 to 0 fires the event. The next step from 0 to -1 must not fire it again, which
    // is why "lives" is expected once among the events.
    create += Do(Call("action_set_life", {Num(0)}));
    create += Do(Call("action_set_life", {Num(-1)}));
    create += Line("lives", {Var("self.lives"), Call("action_if_life", {Num(0), Num(1)})});
    create += Set("self.health", Num(5));
    create += Relative(true);
    // 5 - 10 gives -5: the value is not held at 0, and passing below 0 fires the health event just
    // as reaching it would.
    create += Do(Call("action_set_health", {Num(-10)}));
    create += Relative(false);
    create += Line("health", {Var("self.health"), Call("action_if_health", {Num(-5), Num(0)})});
    create += Set("self.score", Num(10));
    create += Relative(true);
    // 10 + 5 gives 15, and the following test asks whether that is less than 20.
    create += Do(Call("action_set_score", {Num(5)}));
    create += Relative(false);
    create += Line("score", {Var("self.score"), Call("action_if_score", {Num(20), Num(1)})});
    // A type slot before any system, an emitter never made, bad slots.
    create += Do(Call("action_parttype_life", {Num(3), Num(10), Num(20)}));
    // Slot 2 is a usable slot with no emitter in it, so this call gives the one expected report.
    // The later burst on slot -1 must stay silent.
    create += Do(Call("action_partemit_burst", {Num(2), Num(3), Num(10)}));
    create += Do(Call("action_parttype_life", {Num(16), Num(10), Num(20)}));
    create += Do(Call("action_partemit_burst", {Num(-1), Num(3), Num(10)}));
    create += Do(Call("action_partsyst_create", {Num(0)}));
    create += Do(Call("action_partsyst_destroy", {}));
    // Clearing comes after the system has been destroyed, so this call and the effect below it
    // also have to cope without one.
    create += Do(Call("action_partsyst_clear", {}));
    create += Do(Call("action_effect", {Num(0), Num(10), Num(10), Num(1), Num(255), Num(0)}));
    create += Line("fullscreen", {Call("window_get_fullscreen", {})});
    // The argument 0 takes the window from windowed to full screen, and 1 then brings it back,
    // which gives the sequence 0, 1, 0.
    create += Do(Call("action_fullscreen", {Num(0)}));
    create += Line("fullscreen", {Call("window_get_fullscreen", {})});
    create += Do(Call("action_fullscreen", {Num(1)}));
    create += Line("fullscreen", {Call("window_get_fullscreen", {})});

    const RunResult r = RunGame(create, "", 30, 10, {}, 1, [](zvtools::DataFileWriter& w, zvtools::ObjectDef& main) {
        // Under the kOther type, number 6 is the event for running out of lives and 9 the one for
        // running out of health.
        main.events.push_back({kOther, 6, snippets::Code(w, "qxl_Object_obj_main_Other_6", Line("event", {Str("lives")}))});
        main.events.push_back({kOther, 9, snippets::Code(w, "qxl_Object_obj_main_Other_9", Line("event", {Str("health")}))});
    });
    EXPECT_EQ(Tagged(r, "event"), (std::vector<std::string>{"lives", "health"}));
    EXPECT_EQ(Tagged(r, "lives"), std::vector<std::string>{"-1 1"});
    EXPECT_EQ(Tagged(r, "health"), std::vector<std::string>{"-5 1"});
    EXPECT_EQ(Tagged(r, "score"), std::vector<std::string>{"15 1"});
    EXPECT_EQ(Tagged(r, "fullscreen"), (std::vector<std::string>{"0", "1", "0"}));
    const std::string all = r.output + r.errors;
    size_t reports = 0;
    // Counts the occurrences by restarting one character behind the last match; a plain find could
    // not tell one report from two.
    for (size_t at = all.find("The particle emitter must first be created."); at != std::string::npos;
         at = all.find("The particle emitter must first be created.", at + 1))
        ++reports;
    EXPECT_EQ(reports, 1u) << "the bad slot does nothing: " << all;
}

TEST(ActionsGames, HostileArgumentsReturnAtOnce) {
    // The product is too large for a double and becomes infinity while the game runs. Infinity
    // minus infinity then gives NaN, the first hostile value.
    const std::string inf = Op(Num(1e300), Num(1e300), "mul");
    // The order matters, because the sleep action takes just the first two, NaN and 0. 2147483648
    // is one more than a 32-bit signed integer can hold, -2147483648 is the smallest it can, and
    // 1e300 is beyond the 64-bit range too.
    const std::vector<std::string> hostile = {Op(inf, inf, "sub"), Num(0), Num(2147483648.0), Num(-2147483648.0),
                                              Num(1e300)};
    // Every registered action with each hostile value in every argument,
    // but those whose effect is to wait, end or leave the room, destroy the
    // caller (which ends this game), or open a window of their own.
    const std::vector<std::pair<std::string, int>> actions = {
        {"action_set_relative", 1}, {"action_move", 2}, {"action_set_motion", 2}, {"action_set_hspeed", 1},
        {"action_set_vspeed", 1}, {"action_set_gravity", 2}, {"action_set_friction", 1}, {"action_move_point", 3},
        {"action_move_to", 2}, {"action_move_start", 0}, {"action_move_random", 2}, {"action_snap", 2},
        {"action_wrap", 1}, {"action_reverse_xdir", 0}, {"action_move_contact", 3}, {"action_bounce", 2},
        {"action_path", 4}, {"action_path_end", 0}, {"action_path_position", 1}, {"action_path_speed", 1},
        {"action_linear_step", 4}, {"action_potential_step", 4}, {"action_create_object", 3},
        {"action_create_object_motion", 5}, {"action_create_object_random", 6},
        {"action_set_sprite", 2}, {"action_sprite_set", 3}, {"action_sprite_transform", 4},
        {"action_sprite_color", 2}, {"action_sound", 2}, {"action_end_sound", 1}, {"action_if_sound", 1},
        {"action_set_alarm", 2}, {"action_set_timeline", 2}, {"action_set_timeline_position", 1},
        {"action_set_timeline_speed", 1}, {"action_timeline_set", 4}, {"action_replace_sprite", 3},
        {"action_replace_sound", 2}, {"action_replace_background", 2}, {"action_if_empty", 3},
        {"action_if_collision", 3}, {"action_if", 1}, {"action_if_number", 3}, {"action_if_object", 3},
        {"action_if_dice", 1}, {"action_if_mouse", 1}, {"action_if_aligned", 2}, {"action_execute_script", 6},
        {"action_if_variable", 3}, {"action_draw_variable", 3}, {"action_set_score", 1}, {"action_if_score", 2},
        {"action_draw_score", 3}, {"action_set_life", 1}, {"action_if_life", 2}, {"action_draw_life", 3},
        {"action_draw_life_images", 3}, {"action_set_health", 1}, {"action_if_health", 2},
        {"action_draw_health", 6}, {"action_partsyst_create", 1}, {"action_parttype_create_old", 6},
        {"action_parttype_create", 6}, {"action_parttype_color", 6}, {"action_parttype_life", 3},
        {"action_parttype_speed", 6}, {"action_parttype_gravity", 3}, {"action_parttype_secondary", 5},
        {"action_partemit_create", 6}, {"action_partemit_destroy", 1}, {"action_partemit_burst", 3},
        {"action_partemit_stream", 3}, {"action_cd_play", 2}, {"action_set_cursor", 2},
        {"action_draw_sprite", 4}, {"action_draw_background", 4}, {"action_draw_text", 3},
        {"action_draw_text_transformed", 6}, {"action_draw_rectangle", 5}, {"action_draw_gradient_hor", 6},
        {"action_draw_gradient_vert", 6}, {"action_draw_ellipse", 5}, {"action_draw_ellipse_gradient", 6},
        {"action_draw_line", 4}, {"action_draw_arrow", 5}, {"action_color", 1}, {"action_font", 2},
        {"action_effect", 6}, {"action_sleep", 2}};
    std::string create;
    int calls = 0;
    // The calls share one instance, so an action also meets whatever positions, speeds and
    // settings the earlier hostile calls left behind.
    for (size_t value = 0; value < hostile.size(); ++value) {
        const std::string& h = hostile[value];
        for (const auto& action : actions) {
            // Sleeping sleeps what it is asked: only NaN and 0 here.
            if (action.first == "action_sleep" && value >= 2) continue;
            // A call gets the same value in all its places, apart from the exceptions below;
            // mixtures of hostile values are not tried.
            std::vector<std::string> args(static_cast<size_t>(action.second), h);
            if (action.first == "action_sleep") args = {h, Num(0)};
            // The contact move walks up to its distance a pixel at a time
            // (move_contact_all does the same): a short one here.
            if (action.first == "action_move_contact") args = {h, Num(4), h};
            // Creating obj_main again would run this code again: the
            // creations make obj_wall (1) at hostile places.
            if (action.first.rfind("action_create_object", 0) == 0) {
                // The random creation takes four objects before its place, so four arguments are
                // replaced; the other two creations take one. The remaining arguments stay
                // hostile.
                for (int i = 0; i < (action.first == "action_create_object_random" ? 4 : 1); ++i) args[i] = Num(1);
            }
            // Dropping the result keeps the stack level through this long run of calls.
            create += Do(Call(action.first, args));
            ++calls;
        }
    }
    // Printed at the very end of the creation code, so the line appears just when the calls before
    // it have returned. The number is counted while the code is built and needs no change when an
    // action is added.
    create += Line("survived", {Num(calls)});
    const RunResult r = RunGame(create, "", 30, 10);
    EXPECT_EQ(Tagged(r, "survived"), std::vector<std::string>{std::to_string(calls)}) << r.output << r.errors;
}

}  // namespace
