// The asset lookups, the script and sound resource builtins and the texture
// cache controls, through the real runner: a game asks for asset kinds and
// indices by name, runs a script through "script_execute" with too many
// arguments, prefetches and flushes the textures of a texture group with the
// debug messages on, and misuses the array and group builtins; a second game
// reads the legacy sound table (empty) and the audio engine's. One more test
// calls the "script_execute" handler itself, as compiled code reaches it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/data_file_writer.h"
#include "lib/font_chunks.h"
#include "lib/graphic_chunks.h"
#include "lib/object_chunks.h"
#include "lib/room_chunks.h"
#include "lib/audio_chunks.h"
#include "runtime/runtime.h"
#include "script/code.h"
#include "script/scripts.h"
#include "script/value.h"
#include "support_harness.h"

class CInstance;
void F_ScriptExecute(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);

namespace {

using zvtools::DataFileWriter;

const char* kBuiltins = ".var builtin argument_count\n";

std::string Print(const std::string& push) { return push + "call.i show_debug_message, 1\npopz.v\n"; }
std::string Say(const std::string& text) { return Print("push.s \"" + text + "\"\nconv.s.v\n"); }
std::string PushText(const std::string& text) { return "push.s \"" + text + "\"\nconv.s.v\n"; }
std::string PushInt(int n) { return "push.i " + std::to_string(n) + "\nconv.i.v\n"; }
// A call whose arguments are pushed as given (last argument first).
std::string CallWith(const std::string& name, const std::vector<std::string>& args, bool keep) {
    std::string code;
    for (auto it = args.rbegin(); it != args.rend(); ++it) code += *it;
    code += "call.i " + name + ", " + std::to_string(args.size()) + "\n";
    return code + (keep ? "" : "popz.v\n");
}
std::string PrintCall(const std::string& name, const std::vector<std::string>& args) {
    return Print(CallWith(name, args, true));
}
std::string Drop(const std::string& name, const std::vector<std::string>& args) { return CallWith(name, args, false); }
std::string SetElement(const std::string& array, int index, const std::string& push) {
    return push + "push.i " + std::to_string(index) + "\npop.v.v self." + array + "[]\n";
}

int Code(DataFileWriter& w, const std::string& name, const std::string& body) {
    std::string error;
    const int index = w.AddCode(name, std::string(kBuiltins) + body + "exit.i\n", &error);
    EXPECT_GE(index, 0) << name << ": " << error;
    return index;
}

// The lines between the markers "<<" and ">>".
std::string Between(const std::string& output) {
    const size_t from = output.find("<<\n");
    const size_t to = output.find(">>\n");
    if (from == std::string::npos || to == std::string::npos || to < from) return "(markers missing)\n" + output;
    return output.substr(from + 3, to - from - 3);
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// Textures 0 (in group "tg_main") and 1 (in no group), one page entry on
// each; sprites "spr_a" and "thing" on texture 0 and "spr_b" on texture 1;
// object "thing"; font "fnt_main"; script "scr_args"; room "rm_main".
void BuildAssets(DataFileWriter& w) {
    w.Header().majorVersion = 2;
    w.Header().lastInstanceId = 100100;
    w.Header().roomOrder = {0};
    for (int i = 0; i < 2; ++i) {
        zvtools::TextureDef texture;
        texture.image = zvtools::EncodeRgbaPng(4, 4, std::vector<uint8_t>(64, 0xFF));
        zvtools::AddTexture(w, texture);
        zvtools::PageEntryDef page;
        page.width = page.height = page.cropWidth = page.cropHeight = 4;
        page.uncroppedWidth = page.uncroppedHeight = 4;
        page.texture = int16_t(i);
        zvtools::AddPageEntry(w, page);
    }
    for (auto [name, page] : {std::pair<const char*, int>{"spr_a", 0}, {"thing", 0}, {"spr_b", 1}}) {
        zvtools::SpriteDef s;
        s.name = name;
        s.width = s.height = 4;
        s.collisionKind = 0;
        s.frames = {page};
        zvtools::AddSprite(w, s);
    }
    zvtools::FontDef font;
    font.name = "fnt_main";
    font.pageEntry = 0;
    zvtools::AddFont(w, font);
    zvtools::TextureGroupDef group;
    group.name = "tg_main";
    group.textures = {0};
    group.sprites = {0, 1};
    group.fonts = {0};
    zvtools::AddTextureGroup(w, group);
}

TEST(ResourceLookups, KindsScriptsAndTheTextureCacheAnswerFromGameCode) {
    DataFileWriter w;
    BuildAssets(w);
    // scr_args: its argument count, its 15th argument and its first.
    const int script = Code(w, "qxl_Script_scr_args",
                            Print("push.v self.argument_count\n") + Print("push.v argument.14\n") +
                                Print("push.v argument.0\n"));
    w.AddScript("scr_args", script);

    std::string lookups;
    for (const char* name : {"thing", "fnt_main", "no_such_asset", "scr_args", "rm_main", "spr_b"})
        lookups += PrintCall("asset_get_type", {PushText(name)});
    // The index lookup takes sprites first: "thing" is sprite 1 (object 1 too).
    for (const char* name : {"thing", "spr_b", "no_such_asset"}) lookups += PrintCall("asset_get_index", {PushText(name)});

    std::vector<std::string> twenty = {PushInt(0)};
    for (int i = 1; i < 20; ++i) twenty.push_back(PushInt(i));
    const std::string scripts = Say("scripts") + PrintCall("script_execute", twenty) +
                                PrintCall("script_exists", {PushInt(0)}) + PrintCall("script_exists", {PushInt(4)}) +
                                PrintCall("script_get_name", {PushInt(0)});

    const std::string group = PushText("tg_main");
    const std::string textures =
        Say("textures") + Drop("texture_debug_messages", {PushInt(1)}) + Drop("texture_flush", {group}) +
        PrintCall("texture_is_ready", {group}) + Say("prefetch") + PrintCall("texture_prefetch", {group}) +
        PrintCall("texture_is_ready", {group}) + PrintCall("texture_is_ready", {PushText("tg_none")}) +
        Say("ungrouped at 1") + Drop("sprite_flush", {PushInt(2)}) + Drop("sprite_prefetch", {PushInt(2)}) +
        Say("ungrouped at 2") + Drop("texture_debug_messages", {PushInt(2)}) + Drop("sprite_flush", {PushInt(2)}) +
        Drop("sprite_prefetch", {PushInt(2)}) + Drop("texture_debug_messages", {PushInt(0)}) + Say("quiet") +
        Drop("sprite_flush", {PushInt(0)}) + Drop("sprite_prefetch", {PushInt(0)});

    const std::string groups =
        Say("groups") + PrintCall("texturegroup_get_sprites", {group}) +
        PrintCall("texturegroup_get_fonts", {group}) + PrintCall("texturegroup_get_tilesets", {PushText("tg_none")}) +
        PrintCall("texturegroup_get_sprites", {group, PushInt(1)});

    const std::string arrays =
        Say("arrays") + PrintCall("sprite_prefetch_multi", {PushInt(5)}) +
        SetElement("list", 0, PushInt(0)) + SetElement("list", 1, PushText("x")) + SetElement("list", 2, PushInt(99)) +
        SetElement("list", 3, PushInt(2)) + PrintCall("sprite_prefetch_multi", {"push.v self.list\n"}) +
        PrintCall("background_flush_multi", {PushInt(5)}) + PrintCall("sprite_prefetch", {PushInt(7)});

    zvtools::ObjectDef driver;
    driver.name = "obj_driver";  // 0
    zvtools::AddObject(w, driver);
    zvtools::ObjectDef thing;
    thing.name = "thing";  // 1, named like sprite 1
    zvtools::AddObject(w, thing);
    zvtools::RoomEntry room;
    room.name = "rm_main";
    room.instances = {zvtools::RoomInstanceEntry{}};
    room.instances[0].objectIndex = 0;
    room.instances[0].id = 100001;
    room.instances[0].creationCode =
        Code(w, "qxl_RoomCC_driver",
             Say("<<") + lookups + scripts + textures + groups + arrays + Say(">>") + Drop("game_end", {}));
    w.Chunk<zvtools::RoomChunk>().rooms = {room};

    RunnerSandbox sandbox;
    std::string error;
    ASSERT_TRUE(sandbox.WriteGame(w, &error)) << error;
    const RunResult r = sandbox.Run({});
    ASSERT_FALSE(r.timedOut) << r.output;
    EXPECT_EQ(r.errors.find("Sanitizer"), std::string::npos) << r.errors;
    const std::string block = Between(r.output);
    auto section = [&](const char* from, const char* to) {
        const size_t a = block.find(std::string(from) + "\n");
        const size_t b = to ? block.find(std::string(to) + "\n") : std::string::npos;
        if (a == std::string::npos) return std::string("(no ") + from + ")";
        return block.substr(a + std::string(from).size() + 1, b == std::string::npos ? std::string::npos
                                                                                     : b - a - std::string(from).size() - 1);
    };

    // Object before sprite, a font, nothing, a script, a room, a sprite; then
    // the indices.
    EXPECT_EQ(block.substr(0, block.find("scripts\n")), "0\n7\n-1\n6\n3\n1\n1\n2\n-1\n") << r.output;

    // Twenty arguments: the script index and fifteen more reach the script.
    EXPECT_EQ(section("scripts", "textures"), "15\n15\n1\n0\n1\n0\nscr_args\n") << r.output;

    const std::string textureLines = section("textures", "groups");
    const std::string grouped = "Group: \"tg_main\", Texture ID: ";
    const size_t prefetchAt = textureLines.find("prefetch\n");
    ASSERT_NE(prefetchAt, std::string::npos) << textureLines;
    const std::string beforePrefetch = textureLines.substr(0, prefetchAt);
    const std::string afterPrefetch = textureLines.substr(prefetchAt);
    // The flush leaves the group not ready; the prefetch uploads it (reported
    // with its group) and makes it ready; a name without a group is 0.
    EXPECT_NE(beforePrefetch.find("0\n"), std::string::npos) << textureLines;
    EXPECT_EQ(Count(beforePrefetch, "Texture unpacked"), 0u) << textureLines;
    EXPECT_NE(afterPrefetch.find("Texture unpacked - " + grouped), std::string::npos) << textureLines;
    EXPECT_NE(afterPrefetch.find(", Width: 4, Height 4\n-1\n1\ntexture_is_ready(): Texture group tg_none not found\n0\n"),
              std::string::npos)
        << textureLines;
    // A texture outside every group is reported from level 2 only, and level
    // 0 reports nothing.
    const std::string level1 = section("ungrouped at 1", "ungrouped at 2");
    const std::string level2 = section("ungrouped at 2", "quiet");
    EXPECT_EQ(Count(level1, "Group: None"), 0u) << textureLines;
    EXPECT_EQ(Count(level2, "Texture flushed - Group: None, Texture ID: "), 1u) << textureLines;
    EXPECT_EQ(Count(level2, "Texture unpacked - Group: None, Texture ID: "), 1u) << textureLines;
    EXPECT_EQ(section("quiet", "groups"), "") << textureLines;

    // A group's lists as arrays (a name without a group: an empty one); the
    // two-argument call is refused.
    EXPECT_EQ(section("groups", "arrays"),
              "{ { 0,1 },  }\n{ { 0 },  }\n{  }\n"
              "ERROR!!! :: texturegroup_get_sprites() - needs the name of the texture group\n-1\n")
        << r.output;

    EXPECT_EQ(section("arrays", nullptr),
              "sprite_prefetch_multi: parameter should be array of sprite indices\n-1\n"
              "sprite_prefetch_multi: array entry 1 has wrong type\n"
              "sprite_prefetch_multi: Sprite id 99 not found\n0\n"
              "background_flush_multi: parameter should be array of sprite indices\n-1\n"
              "sprite_prefetch: Sprite id 7 not found\n0\n")
        << r.output;
    EXPECT_NE(r.output.find(">>\n"), std::string::npos) << r.output;
}

// Without the audio engine the legacy sound layer answers from its own list
// (the sound is deleted by sound_delete, so audio_delete finds nothing); with
// the engine in use the lookups ask the engine and the legacy edits do
// nothing (the call's value stays 0).
TEST(ResourceLookups, SoundBuiltinsFollowTheAudioLayerInUse) {
    struct Case {
        const char* name;
        bool newAudio;
        const char* expected;
    };
    const Case cases[] = {
        {"legacy layer", false,
         "1\nsnd_a\n101\n0\n-1\n0\n1\n"
         "Trying to delete non-existing sound.\n0\n-1\n"},
        {"audio engine", true, "1\nsnd_a\n-1\n0\n0\n0\n0\n0\n2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataFileWriter w;
        w.Header().majorVersion = 1;
        w.Options().newAudio = c.newAudio;
        zvtools::SoundEntry s;
        s.name = "snd_a";
        w.Chunk<zvtools::SoundChunk>().sounds.push_back(s);
        w.Chunk<zvtools::AudioDataChunk>().entries.push_back(zvtools::MakeWave(1, 16, 22050, 441));
        const std::string body =
            Say("<<") + PrintCall("sound_exists", {PushInt(0)}) + PrintCall("sound_get_name", {PushInt(0)}) +
            PrintCall("sound_get_kind", {PushInt(0)}) + PrintCall("sound_get_preload", {PushInt(0)}) +
            PrintCall("sound_add", {PushText("a.wav"), PushInt(0), PushInt(1)}) +
            PrintCall("sound_replace", {PushInt(0), PushText("a.wav"), PushInt(0), PushInt(1)}) +
            PrintCall("sound_delete", {PushInt(0)}) + PrintCall("audio_delete", {PushInt(0)}) +
            PrintCall("asset_get_type", {PushText("snd_a")}) + Say(">>");
        w.AddGlobalInitCode(Code(w, "qxl_GlobalScript_init", body));
        RunnerSandbox sandbox;
        std::string error;
        ASSERT_TRUE(sandbox.WriteGame(w, &error)) << error;
        const RunResult r = sandbox.Run({"-headless"});
        ASSERT_FALSE(r.timedOut) << r.output;
        EXPECT_EQ(r.errors.find("Sanitizer"), std::string::npos) << r.errors;
        // Runtime errors come with a report around them: keep their message lines.
        std::string kept;
        const std::string block = Between(r.output);
        for (size_t at = 0; at < block.size();) {
            size_t end = block.find('\n', at);
            if (end == std::string::npos) end = block.size();
            const std::string line = block.substr(at, end - at);
            const size_t message = line.find("Trying to delete non-existing sound.");
            if (message != std::string::npos) {
                kept += "Trying to delete non-existing sound.\n";
            } else if (!line.empty() && line.find_first_of(" :#") == std::string::npos && line[0] != '-') {
                kept += line + "\n";
            } else if (line == "-1") {
                kept += line + "\n";
            }
            at = end + 1;
        }
        EXPECT_EQ(kept, c.expected) << r.output;
    }
}

// "script_execute" as a builtin (how compiled code and method calls reach
// it): a missing script is a non-fatal error that leaves the result alone;
// a script gets at most fifteen arguments, and its value is the result.
std::vector<double>& SeenArguments() {
    static std::vector<double> seen;
    return seen;
}

void RecordingScript(CInstance*, CInstance*, RValue* result, int argc, RValue** args) {
    SeenArguments().clear();
    for (int i = 0; i < argc; ++i) SeenArguments().push_back(args[i]->real);
    RValue_SetReal(result, 40 + argc);
}

TEST(ResourceLookups, TheScriptExecuteBuiltinCapsArgumentsAndReportsMissingScripts) {
    Run_Headless = true;
    CompiledFunctionEntry entry{"scr_record", RecordingScript};
    ASSERT_TRUE(Script_Resize(1));
    CScript* script = new CScript();
    script->m_compiledEntry = &entry;
    Script_Array[0] = script;

    struct Case {
        const char* name;
        int argc;
        double scriptIndex;
        double expectedResult;
        size_t expectedSeen;
    };
    const Case cases[] = {
        {"twenty arguments", 20, 0, 55, 15},
        {"three arguments", 3, 0, 42, 2},
        {"only the script", 1, 0, 40, 0},
        {"missing script", 4, 3, -7, 0},
        {"no arguments at all", 0, 0, -7, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SeenArguments().clear();
        std::vector<RValue> args(21);
        RValue_SetReal(&args[0], c.scriptIndex);
        for (int i = 1; i < 21; ++i) RValue_SetReal(&args[i], i);
        RValue result;
        RValue_SetReal(&result, -7);
        F_ScriptExecute(&result, nullptr, nullptr, c.argc, args.data());
        EXPECT_EQ(result.real, c.expectedResult);
        ASSERT_EQ(SeenArguments().size(), c.expectedSeen);
        for (size_t i = 0; i < c.expectedSeen; ++i) EXPECT_EQ(SeenArguments()[i], double(i + 1));
    }
    Script_Array[0] = nullptr;
    delete script;
}

}  // namespace
