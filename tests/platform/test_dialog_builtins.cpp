// The interaction family's registration order up to the keyboard group of
// the input subsystem, with the argument counts.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "script/function_table.h"

namespace {

// Pins the order and argument counts with which the interaction functions enter the global
// function table. The test notes the table's size, registers the family, copies the new entries as
// pairs of name and count, and compares them position by position with a written list. The entry
// after that list must belong to the keyboard functions.
TEST(DialogBuiltins, TheInteractionFamilyRegistersInItsOrder) {
    // Entries registered earlier in the same process stay in the table, so the comparison starts
    // at the old count and not at 0.
    const int32_t first = Function_Count;
    Interaction_RegisterFunctions();
    std::vector<std::pair<std::string, int>> names;
    for (int32_t i = first; i < Function_Count; ++i)
        names.emplace_back(Function_Table[i].name, Function_Table[i].argumentCount);
    // Position matters as well as content: a name inserted in the middle shifts the later ones,
    // and they fail too.
    const std::vector<std::pair<std::string, int>> expected = {
        {"splash_set_caption", 1}, {"splash_set_fullscreen", 1}, {"splash_set_border", 1},
        {"splash_set_size", 2}, {"splash_set_adapt", 1}, {"splash_set_top", 1}, {"splash_set_color", 1},
        {"splash_set_main", 1}, {"splash_set_scale", 1}, {"splash_set_cursor", 1}, {"splash_set_interrupt", 1},
        {"splash_set_stop_key", 1}, {"splash_set_stop_mouse", 1}, {"splash_show_video", 2},
        {"splash_show_image", 2}, {"splash_show_text", 2}, {"show_image", 3}, {"show_video", 3}, {"show_text", 4},
        {"show_message", 1}, {"show_question", 1}, {"show_message_async", 1}, {"show_question_async", 1},
        {"show_error", 2}, {"highscore_show", 1}, {"highscore_set_background", 1}, {"highscore_set_border", 1},
        {"highscore_set_font", 3}, {"highscore_set_strings", 3}, {"highscore_set_colors", 3},
        {"highscore_show_ext", 7}, {"highscore_clear", 0}, {"highscore_add", 2}, {"highscore_add_current", 0},
        {"highscore_value", 1}, {"highscore_name", 1}, {"draw_highscore", 4}, {"show_message_ext", 4},
        {"message_background", 1}, {"message_button", 1}, {"message_alpha", 1}, {"message_text_font", 4},
        {"message_button_font", 4}, {"message_input_font", 4}, {"message_mouse_color", 1},
        {"message_input_color", 1}, {"message_position", 2}, {"message_size", 2}, {"message_caption", 2},
        {"show_menu", 2}, {"show_menu_pos", 4}, {"show_info", 0}, {"load_info", 1}, {"get_string", 2},
        {"get_integer", 2}, {"get_string_async", 2}, {"get_integer_async", 2}, {"get_login_async", 2},
        {"get_color", 1}, {"get_open_filename", 2}, {"get_open_filename_ext", 4}, {"get_save_filename", 2},
        {"get_save_filename_ext", 4}, {"get_directory", 1}, {"get_directory_alt", 2},
    };
    // Registration goes on past this list, so the size is bounded only from below; the assertion
    // ends the test before the loop could index beyond names.
    ASSERT_GE(names.size(), expected.size());
    // EXPECT lets the loop run on, and the first printed index tells where the order departs.
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(names[i], expected[i]) << i;
    // The input subsystem's group follows.
    EXPECT_EQ(names[expected.size()].first.rfind("keyboard_", 0), 0u) << names[expected.size()].first;
}

}  // namespace
