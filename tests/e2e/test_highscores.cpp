// The highscore table through the real runner: adds keep the ten best, best
// first; the table is written to "hiscore.dat" in the save area at game end
// in its documented layout and read back by the next run; a damaged file
// leaves the table cleared.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "game_snippets.h"

namespace {

using namespace snippets;

// Arguments are pushed last first, so the score goes before the name, and popz drops the call's
// result. The name is pasted between quotes unescaped, so it must not contain a quote.
std::string Add(const std::string& name, int score) {
    return "push.i " + std::to_string(score) + "\nconv.i.v\npush.s \"" + name +
           "\"\nconv.s.v\ncall.i highscore_add, 2\npopz.v\n";
}

std::string ShowPlace(const char* builtin, int place) {
    return "push.i " + std::to_string(place) + "\nconv.i.v\ncall.i " + builtin +
           ", 1\ncall.i show_debug_message, 1\npopz.v\n";
}

// Fills the writer with one room holding one object, whose create event runs the body. The
// game_end call appended to it makes the run finish by itself, which is also when the table is
// saved.
void Game(zvtools::DataFileWriter& w, const std::string& body) {
    w.Header().majorVersion = 1;
    w.Header().lastInstanceId = 100100;
    w.Header().roomOrder.push_back(0);
    zvtools::ObjectDef o;
    o.name = "obj_scores";
    o.events = {{0, 0, Code(w, "qxl_Object_obj_scores_Create_0", body + Call("game_end", {}))}};
    zvtools::AddObject(w, o);
    zvtools::RoomEntry room;
    room.name = "rm";
    room.instances = {Placed(0, 100001)};
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
}

// The sandbox belongs to the caller: a second call with the same one overwrites the game but finds
// the save area as the last run left it.
RunResult RunIn(RunnerSandbox& sandbox, const std::string& body) {
    zvtools::DataFileWriter w;
    Game(w, body);
    std::string error;
    EXPECT_TRUE(sandbox.WriteGame(w, &error)) << error;
    return sandbox.Run({"-headless", "-noaudio"});
}

// A file that cannot be opened reads as an empty string, so a missing table shows up as a failed
// comparison.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Low byte first: 500 is 0x1F4 and gives F4 01 00 00.
std::string Le32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
    return s;
}

TEST(Highscores, TheTableIsKeptBestFirstAndSurvivesTheRun) {
    RunnerSandbox sandbox;
    // The save area is named after the project ("Project" in test data).
    const std::string file = sandbox.Home() + "/.config/Project/hiscore.dat";
    // Of two equal scores the earlier add stays ahead, so ann is before bob. Scores of 0 and -5
    // take no place, which leaves place 3 as "<nobody>", and place 11, past the end, has the value
    // 0.
    RunResult r = RunIn(sandbox, Add("ann", 500) + Add("bob", 500) + Add("cy", 0) + Add("dee", -5) +
                                     ShowPlace("highscore_name", 1) + ShowPlace("highscore_name", 2) +
                                     ShowPlace("highscore_value", 2) + ShowPlace("highscore_name", 3) +
                                     ShowPlace("highscore_value", 11));
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 0) << r.output;
    EXPECT_NE(EventLines(r.output).find("ann\nbob\n500\n<nobody>\n0\n"), std::string::npos) << r.output;

    // "HISC", the length, then ann (3 bytes + one 0xF0), bob, and eight
    // empty places named "<nobody>" (8 bytes, no padding).
    std::string expected = "HISC";
    std::string entries = Le32(3) + "ann\xF0" + Le32(500) + Le32(3) + "bob\xF0" + Le32(500);
    for (int i = 0; i < 8; ++i) entries += Le32(8) + "<nobody>" + Le32(0);
    // The length counts the tag and itself: 8 + 2 * 12 + 8 * 16 = 160.
    expected += Le32(static_cast<uint32_t>(8 + entries.size())) + entries;
    EXPECT_EQ(ReadAll(file), expected) << r.output;

    // Place 2 is read before the add, so bob can only have come from the file; cat with 600 then
    // goes in front of ann.
    r = RunIn(sandbox, ShowPlace("highscore_name", 2) + Add("cat", 600) + ShowPlace("highscore_name", 1));
    EXPECT_NE(EventLines(r.output).find("bob\ncat\n"), std::string::npos) << r.output;
}

TEST(Highscores, ElevenAddsKeepTheTenBest) {
    RunnerSandbox sandbox;
    std::string adds;
    // The scores rise from 10 to 110, so each add goes to the front and the eleventh pushes out
    // p1, leaving p2 with 20 in place 10.
    for (int i = 1; i <= 11; ++i) adds += Add("p" + std::to_string(i), i * 10);
    RunResult r = RunIn(sandbox, adds + ShowPlace("highscore_name", 1) + ShowPlace("highscore_value", 10) +
                                     ShowPlace("highscore_name", 10));
    ASSERT_FALSE(r.timedOut);
    EXPECT_NE(EventLines(r.output).find("p11\n20\np2\n"), std::string::npos) << r.output;
    // The file holds the same ten places, read back by the next run.
    std::string entries;
    for (int i = 11; i >= 2; --i) {
        const std::string name = "p" + std::to_string(i);
        // The stored length is that of the bare name; only the bytes are filled up to a multiple
        // of four. "p11" gets one 0xF0, "p2" gets two.
        std::string padded = name;
        while (padded.size() % 4 != 0) padded += '\xF0';
        entries += Le32(static_cast<uint32_t>(name.size())) + padded + Le32(static_cast<uint32_t>(i * 10));
    }
    EXPECT_EQ(ReadAll(sandbox.Home() + "/.config/Project/hiscore.dat"),
              "HISC" + Le32(static_cast<uint32_t>(8 + entries.size())) + entries);
    r = RunIn(sandbox, ShowPlace("highscore_name", 10) + ShowPlace("highscore_value", 1));
    EXPECT_NE(EventLines(r.output).find("p2\n110\n"), std::string::npos) << r.output;
}

TEST(Highscores, ADamagedFileLeavesTheTableCleared) {
    // One whole place, with a length that fits: 8 + 4 + 4 + 4 = 20.
    const std::string valid = "HISC" + Le32(20) + Le32(3) + "ann\xF0" + Le32(77);
    struct Row {
        const char* name;
        std::string bytes;
        const char* first;
    };
    // Each row breaks one thing. In the two name rows the file length is right (16 and 12), so
    // only the name length can be refused; 200 is under 256 but no bytes follow it. In the last
    // row the place read before the data ran out is kept.
    const Row rows[] = {
        {"wrong tag", "HISX" + valid.substr(4), "<nobody>"},
        {"shorter than its length", "HISC" + Le32(400) + valid.substr(8), "<nobody>"},
        {"a name longer than 256", "HISC" + Le32(16) + Le32(5000) + Le32(1), "<nobody>"},
        {"a name running past the file", "HISC" + Le32(12) + Le32(200), "<nobody>"},
        {"one good place, the rest missing", valid, "ann"},
    };
    for (const Row& row : rows) {
        // A new sandbox for each row, so the table saved at the end of one run cannot reach the
        // next.
        RunnerSandbox sandbox;
        sandbox.WriteFile("home/.config/Project/hiscore.dat", row.bytes);
        const RunResult r = RunIn(sandbox, ShowPlace("highscore_name", 1) + ShowPlace("highscore_name", 2));
        ASSERT_FALSE(r.timedOut) << row.name;
        EXPECT_EQ(r.exitStatus, 0) << row.name << r.output;
        EXPECT_NE(EventLines(r.output).find(std::string(row.first) + "\n<nobody>\n"), std::string::npos)
            << row.name << "\n" << r.output;
    }
}

}  // namespace
