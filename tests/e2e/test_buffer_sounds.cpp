// Buffer sounds and play queues through the real runner: a sound made from a
// game buffer has the length of its bytes and keeps its own copy of them,
// bad requests are refused with their messages, and a play queue hands each
// played block back through event 74, in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "lib/audio_chunks.h"
#include "lib/data_file_writer.h"
#include "lib/object_chunks.h"
#include "lib/room_chunks.h"
#include "sound_game_support.h"
#include "support_harness.h"

#include <png.h>

namespace {

using zvtools::DataFileWriter;

using namespace soundgame;


// Collects the values in the order they were printed. The key starts with a newline, so a label
// counts only at the start of a line: "queue" does not match inside "free queue=", and a label on
// the very first line of the output is not found.
std::vector<std::string> AllAfter(const std::string& output, const std::string& label) {
    std::vector<std::string> values;
    const std::string key = "\n" + label + "=";
    for (size_t at = output.find(key); at != std::string::npos; at = output.find(key, at + 1)) {
        const size_t from = at + key.size();
        // If no newline follows, the count becomes huge and substr cuts it down to the rest of the
        // output.
        values.push_back(output.substr(from, output.find('\n', from) - from));
    }
    return values;
}

// A buffer of `bytes` bytes filled with one s16 value, in global.<name>.
std::string FilledBuffer(const std::string& name, int bytes, int value) {
    // The size is in bytes and a sample takes two: 32000 bytes hold 16000 samples, one second of
    // mono sound at 16000 Hz. A constant sample value makes the level easy to check in recorded
    // output.
    return Call("buffer_create", {Int(bytes), Int(kBufferFixed), Int(1)}) + Store(name) +
           Do("buffer_fill", {Global(name), Int(0), Int(kBufferS16), Int(value), Int(bytes)});
}

// One object: Create, Step (ends the game when global.done is set, or after
// 600 frames) and the audio playback event.
void Game(DataFileWriter& w, const std::string& create, const std::string& step, const std::string& playback,
          int asyncEvent = 74) {
    // The step snippet runs before global.done is read, so a snippet that sets it ends the game in
    // the same step, and one set in Create ends it in the first. The labels "end" and "done" are
    // taken here, so a snippet needs other names. Jumping to "end" skips the "gave up" line, which
    // therefore marks a run that hit the frame limit.
    w.Header().majorVersion = 1;
    w.Header().lastInstanceId = 100100;
    w.Options().newAudio = true;
    zvtools::ObjectDef o;
    o.name = "obj_player";
    o.events = {
        {kCreate, 0,
         Code(w, "qxl_Object_obj_player_Create_0", "push.i 0\npop.v.i global.done\npush.i 0\npop.v.i global.frames\n" + create)},
        {kStep, 0,
         Code(w, "qxl_Object_obj_player_Step_0",
              "push.v global.frames\npush.i 1\nadd.i.v\npop.v.v global.frames\n" + step +
                  "push.v global.done\npush.i 0\nset.i.v ne\nbt end\n"
                  "push.v global.frames\npush.i 600\nset.i.v ge\nbf done\n" +
                  Print(Text("gave up")) +
                  "end:\n"
                  "call.i game_end, 0\npopz.v\n"
                  "done:\n")},
        {kOther, asyncEvent,
         Code(w, "qxl_Object_obj_player_Other_" + std::to_string(asyncEvent), ".var builtin async_load\n" + playback)},
    };
    zvtools::AddObject(w, o);
    w.Header().roomOrder.push_back(0);
    zvtools::RoomEntry room;
    room.name = "rm_buffers";
    // At 60 steps a second the limit of 600 frames is about ten seconds, well below the 60 given
    // to the run.
    room.speed = 60;
    zvtools::RoomInstanceEntry placed;
    placed.objectIndex = 0;
    placed.id = 100001;
    room.instances = {placed};
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
}

// A caller that needs its own files beside the game, or wants to read what the run left behind,
// passes its sandbox; otherwise one is used that lives for this call only. The write is checked
// with EXPECT because the function returns a value.
RunResult RunGame(DataFileWriter& w, const std::vector<std::string>& environment = {"ALSOFT_DRIVERS=null"},
                  RunnerSandbox* given = nullptr) {
    RunnerSandbox own;
    RunnerSandbox& sandbox = given ? *given : own;
    std::string error;
    EXPECT_TRUE(sandbox.WriteGame(w, &error)) << error;
    return sandbox.Run({"-headless", "-debugoutput", "x"}, 60, environment);
}

TEST(BufferSounds, ASoundFromABufferHasTheLengthOfItsBytesAndBadRequestsAreRefused) {
    DataFileWriter w;
    // The ids 100000 and 100001 are written out, so the order of the first two creations matters.
    // A length of 0 takes the rest of the buffer. The last two refusals test the range: 31990 + 60
    // is 32050, past the 32000 bytes, and the huge pair adds up to 4294966000, which would wrap to
    // -1296 in signed 32 bits and look small.
    const std::string create =
        FilledBuffer("buf", 32000, 1000) +
        Show("mono16", Call("audio_create_buffer_sound", {Global("buf"), Int(4), Int(16000), Int(0), Int(32000), Int(0)})) +
        Show("length", Call("audio_sound_length", {Int(100000)})) +
        Show("stereo16", Call("audio_create_buffer_sound", {Global("buf"), Int(4), Int(16000), Int(0), Int(0), Int(1)})) +
        Show("stereo length", Call("audio_sound_length", {Int(100001)})) +
        Show("mono8", Call("audio_create_buffer_sound", {Global("buf"), Int(1), Int(16000), Int(0), Int(0), Int(0)})) +
        Show("mono8 length", Call("audio_create_buffer_sound", {Global("buf"), Int(1), Int(16000), Int(0), Int(0), Int(0)}) +
                                 "pop.v.v global.s8\n" + Call("audio_sound_length", {Global("s8")})) +
        Call("audio_play_sound", {Int(100000), Int(1), Int(0)}) + Store("voice") +
        Show("playing", Call("audio_is_playing", {Global("voice")})) +
        Show("freed", Call("audio_free_buffer_sound", {Int(100000)})) +
        Show("freed again", Call("audio_free_buffer_sound", {Int(100000)})) +
        Show("reused", Call("audio_create_buffer_sound", {Global("buf"), Int(4), Int(16000), Int(10), Int(0), Int(0)})) +
        Show("no buffer", Call("audio_create_buffer_sound", {Int(77), Int(4), Int(16000), Int(0), Int(0), Int(0)})) +
        Show("too long", Call("audio_create_buffer_sound", {Global("buf"), Int(4), Int(16000), Int(31990), Int(60), Int(0)})) +
        Show("huge", Call("audio_create_buffer_sound",
                          {Global("buf"), Int(4), Int(16000), Int(2147483000), Int(2147483000), Int(0)})) +
        "push.i 1\npop.v.i global.done\n";
    Game(w, create, "", "");
    const RunResult r = RunGame(w);
    ExpectCleanRun(r);
    EXPECT_EQ(After(r.output, "mono16"), "100000") << r.output;
    // Length is bytes over bytes per second: 32000 / (16000 * 2) is 1, stereo doubles the divisor
    // and gives 0.50, and 8-bit mono halves it and gives 2.
    EXPECT_EQ(After(r.output, "length"), "1");
    EXPECT_EQ(After(r.output, "stereo16"), "100001");
    EXPECT_EQ(After(r.output, "stereo length"), "0.50");
    EXPECT_EQ(After(r.output, "mono8 length"), "2");
    EXPECT_EQ(After(r.output, "playing"), "1");
    EXPECT_EQ(After(r.output, "freed"), "1");
    // The first call emptied the slot, so the second finds nothing to free and answers 0.
    EXPECT_EQ(After(r.output, "freed again"), "0");
    // The first empty slot is taken again.
    EXPECT_EQ(After(r.output, "reused"), "100000");
    EXPECT_EQ(After(r.output, "no buffer"), "-1");
    // The message must name the id that was asked for, so the refusal is seen to come from the
    // buffer lookup and not from another check.
    EXPECT_NE(r.output.find("audio_create_buffer_sound: Invalid buffer id: 77\n"), std::string::npos);
    EXPECT_EQ(After(r.output, "too long"), "-1");
    EXPECT_NE(r.output.find("not enough data in buffer to create sound with offset 31990 length 60"), std::string::npos);
    EXPECT_EQ(After(r.output, "huge"), "-1");
}

TEST(BufferSounds, ChangingTheGameBufferAfterCreationLeavesTheSoundAsMade) {
    DataFileWriter w;
    // 8000 bytes are 4000 samples, a quarter of a second. The buffer is overwritten with zeros
    // before the play starts, so a sound that still read the game's buffer would be silent.
    const std::string create =
        FilledBuffer("buf", 8000, 8000) +
        Call("audio_create_buffer_sound", {Global("buf"), Int(4), Int(16000), Int(0), Int(0), Int(0)}) + Store("snd") +
        // Silence in the game's buffer, then the sound plays.
        Do("buffer_fill", {Global("buf"), Int(0), Int(kBufferS16), Int(0), Int(8000)}) +
        Call("audio_play_sound", {Global("snd"), Int(1), Int(0)}) + Store("voice");
    // While the voice plays, bf jumps over the assignment. The game ends only once the sound has
    // stopped, so the whole of it reaches the wave file.
    const std::string step = Call("audio_is_playing", {Global("voice")}) + "push.i 0\nset.i.v eq\nbf playing\n" +
                             "push.i 1\npop.v.i global.done\nplaying:\n";
    Game(w, create, step, "");
    RunnerSandbox sandbox;
    // The sandbox is made here and handed to RunGame, because the wave file has to be read after
    // the run.
    const std::string wave = sandbox.Folder() + "/played.wav";
    // OpenAL Soft's wave driver writes the mixed output to a file in place of a device. The sample
    // type matches the 16-bit values read back, and dither is off so that no noise is added to
    // them.
    sandbox.WriteFile("alsoft.conf",
                      "[general]\nfrequency = 48000\nsample-type = int16\ndither = false\n[wave]\nfile = " + wave + "\n");
    const RunResult r =
        RunGame(w, {"ALSOFT_DRIVERS=wave", "ALSOFT_CONF=" + sandbox.Folder() + "/alsoft.conf"}, &sandbox);
    ExpectCleanRun(r);
    int peak = 0;
    // The sign is dropped and the largest sample of either channel is kept.
    for (int16_t s : ReadWave(wave)) peak = std::max(peak, std::abs(static_cast<int>(s)));
    // Heard at the centre: each channel at half power.
    EXPECT_NEAR(peak, 8000 * 0.7071, 8000 * 0.7071 * 0.1) << r.output;
}

// The event handler counts in global.events and the step acts on the count. At 3, when the first
// queue has played out, it makes and frees a second queue and moves the count to 100, so this part
// cannot run again while the count waits at 3. Two more events bring it to 102 and end the game.
TEST(PlayQueues, EachPlayedBlockComesBackInOrderAndAFreedQueueHandsBackTheRest) {
    DataFileWriter w;
    std::string create = Call("audio_create_play_queue", {Int(4), Int(16000), Int(0)}) + Store("queue") +
                         Show("queue", Global("queue"));
    // Each block of 3200 bytes is 1600 samples, a tenth of a second. The blocks sit in separate
    // buffers, so the ids in the events tell which one came back.
    for (int i = 0; i < 3; ++i) {
        const std::string b = "b" + std::to_string(i);
        create += FilledBuffer(b, 3200, 500 * (i + 1)) + Show(b, Global(b)) +
                  Show("queued", Call("audio_queue_sound", {Global("queue"), Global(b), Int(0), Int(3200)}));
    }
    // The second play of the same queue is refused with -1 while the first one is still going.
    create += Call("audio_play_sound", {Global("queue"), Int(1), Int(0)}) + Store("voice") +
              Show("play", Global("voice")) +
              Show("again", Call("audio_play_sound", {Global("queue"), Int(1), Int(0)})) +
              "push.i 0\npop.v.i global.events\n";
    // After the three blocks: a second queue with two blocks is freed unplayed.
    const std::string second =
        Call("audio_create_play_queue", {Int(4), Int(16000), Int(0)}) + Store("q2") +
        Do("audio_queue_sound", {Global("q2"), Global("b0"), Int(0), Int(1600)}) +
        Do("audio_queue_sound", {Global("q2"), Global("b1"), Int(0), Int(1600)}) +
        Show("free queue", "push.v global.q2\ncall.i audio_free_play_queue, 1\n") +
        Show("free again", "push.v global.q2\ncall.i audio_free_play_queue, 1\n");
    // The freed queue's events arrive after this step: counted from 100.
    const std::string step = "push.v global.events\npush.i 3\nset.i.v eq\nbf wait\n" + second +
                             "push.i 100\npop.v.i global.events\nwait:\n"
                             "push.v global.events\npush.i 102\nset.i.v ge\nbf more\npush.i 1\npop.v.i global.done\nmore:\n";
    // Reads from the map of the running event, so this works only in the event's own code, where
    // Game declares async_load as builtin.
    auto field = [](const char* key) { return Call("ds_map_find_value", {"push.v self.async_load\n", Text(key)}); };
    // Joins the three fields into one line by turning each into a string first, since add.v.v on
    // strings appends. A block of the first queue reads "200000 <buffer> 0".
    const std::string playback = Show("event", field("queue_id") + "call.i string, 1\n" + Text(" ") + "add.v.v\n" +
                                                   field("buffer_id") + "call.i string, 1\nadd.v.v\n" + Text(" ") +
                                                   "add.v.v\n" + field("queue_shutdown") + "call.i string, 1\nadd.v.v\n") +
                                 "push.v global.events\npush.i 1\nadd.i.v\npop.v.v global.events\n";
    Game(w, create, step, playback);
    const RunResult r = RunGame(w);
    ExpectCleanRun(r);
    EXPECT_EQ(r.output.find("gave up"), std::string::npos) << r.output;
    EXPECT_EQ(After(r.output, "queue"), "200000") << r.output;
    EXPECT_EQ(After(r.output, "queued"), "400001");
    EXPECT_EQ(After(r.output, "play"), "400002");
    EXPECT_EQ(After(r.output, "again"), "-1");
    // The buffer ids are taken from what the game printed, so the test does not depend on how the
    // runner numbers buffers.
    const std::string b0 = After(r.output, "b0"), b1 = After(r.output, "b1"), b2 = After(r.output, "b2");
    // The last field is 0 for a block that was played and 1 for one handed back because its queue
    // was freed. The whole list is compared, so an extra, missing or swapped event fails.
    const std::vector<std::string> expected = {"200000 " + b0 + " 0", "200000 " + b1 + " 0", "200000 " + b2 + " 0",
                                               "200001 " + b0 + " 1", "200001 " + b1 + " 1"};
    EXPECT_EQ(AllAfter(r.output, "event"), expected) << r.output;
    EXPECT_EQ(After(r.output, "free queue"), "1");
    EXPECT_EQ(After(r.output, "free again"), "0");
}

}  // namespace

namespace {

// The capture device of the system library's ALSA back end, served from a
// file of raw s16 samples: 0, 1, 2, ... from its start.
void WriteCaptureFile(RunnerSandbox& sandbox) {
    std::string ramp;
    // The value wraps to 0 at sample 32768, so the samples are never negative. At 16000 Hz the
    // 64000 samples last four seconds.
    for (int i = 0; i < 64000; ++i) {
        const uint16_t v = static_cast<uint16_t>(i & 0x7FFF);
        // Low byte first, the order of little-endian 16-bit samples.
        ramp.push_back(static_cast<char>(v & 0xFF));
        ramp.push_back(static_cast<char>(v >> 8));
    }
    sandbox.WriteFile("ramp.raw", ramp);
    // ALSA's file plugin replaces the default device: reads come from the ramp, writes go to
    // /dev/null, and the null slave needs no hardware. The settings are picked up from the home
    // folder, so the file goes into the sandbox's own.
    sandbox.WriteFile("home/.asoundrc", "pcm.!default { type file; slave.pcm \"null\"; file \"/dev/null\"; infile \"" +
                                            sandbox.Folder() + "/ramp.raw\"; format \"raw\" }\n");
}

TEST(Recorders, TheFileDeviceRecordsIntoEventBuffersAndStartsAgainAfterAStop) {
    DataFileWriter w;
    // The recorder's description is kept in a global, unlike the event map that the other lookup
    // reads, so it can be asked key by key in Create.
    auto info = [](const char* key) { return Call("ds_map_find_value", {Global("info"), Text(key)}); };
    // The second start comes while the first recording is running and has to be refused without
    // disturbing it, since the events are still expected afterwards.
    const std::string create =
        Call("audio_get_recorder_count", {}) + Store("count") + Show("count", Global("count")) +
        Call("audio_get_recorder_info", {Int(0)}) + Store("info") +
        Show("name", info("name")) + Show("index", info("index")) + Show("data_format", info("data_format")) +
        Show("sample_rate", info("sample_rate")) + Show("channels", info("channels")) +
        Show("start", Call("audio_start_recording", {Int(0)})) +
        Show("second start", Call("audio_start_recording", {Int(0)})) + "push.i 0\npop.v.i global.events\n";
    // Without a device there is nothing to wait for.
    const std::string step = "push.v global.count\npush.i 0\nset.i.v eq\nbf has\npush.i 1\npop.v.i global.done\nhas:\n"
                             "push.v global.events\npush.i 3\nset.i.v ge\nbf wait\n" +
                             Show("stop", Call("audio_stop_recording", {Int(0)})) +
                             Show("restart", Call("audio_start_recording", {Int(0)})) +
                             Show("stop again", Call("audio_stop_recording", {Int(0)})) +
                             "push.i 1\npop.v.i global.done\nwait:\n";
    auto field = [](const char* key) { return Call("ds_map_find_value", {"push.v self.async_load\n", Text(key)}); };
    // The samples are read only while the count is 0, because just the first block begins at the
    // start of the ramp. Offsets 0, 2 and 4 step over whole 16-bit samples. The count is raised
    // last, after that test.
    const std::string recorded =
        ".var builtin async_load\n" + Show("data_len", field("data_len")) + Show("channel_index", field("channel_index")) +
        "push.v global.events\npush.i 0\nset.i.v eq\nbf later\n" +
        // A recording buffer is of the fast kind: read byte by byte (the
        // low bytes of the samples 0, 1 and 2).
        Show("first samples", Call("buffer_peek", {field("buffer_id"), Int(0), Int(kBufferU8)}) + "call.i string, 1\n" +
                                  Text(",") + "add.v.v\n" +
                                  Call("buffer_peek", {field("buffer_id"), Int(2), Int(kBufferU8)}) +
                                  "call.i string, 1\nadd.v.v\n" + Text(",") + "add.v.v\n" +
                                  Call("buffer_peek", {field("buffer_id"), Int(4), Int(kBufferU8)}) +
                                  "call.i string, 1\nadd.v.v\n") +
        "later:\npush.v global.events\npush.i 1\nadd.i.v\npop.v.v global.events\n";
    Game(w, create, step, recorded, 73);
    RunnerSandbox sandbox;
    WriteCaptureFile(sandbox);
    std::string error;
    // The game is written once and run twice below; the two runs differ only in the drivers they
    // are given.
    ASSERT_TRUE(sandbox.WriteGame(w, &error)) << error;
    // The null driver comes first and takes playback. It offers no capture, so recording falls to
    // ALSA and with it to the ramp file.
    RunResult r = sandbox.Run({"-headless", "-debugoutput", "x"}, 60, {"ALSOFT_DRIVERS=null,alsa"});
    ExpectCleanRun(r);
    EXPECT_EQ(After(r.output, "count"), "1") << r.output;
    EXPECT_EQ(After(r.output, "name"), "ALSA Default");
    EXPECT_EQ(After(r.output, "index"), "0");
    EXPECT_EQ(After(r.output, "data_format"), "4");
    EXPECT_EQ(After(r.output, "sample_rate"), "16000");
    EXPECT_EQ(After(r.output, "channels"), "0");
    EXPECT_EQ(After(r.output, "start"), "0");
    EXPECT_EQ(After(r.output, "second start"), "-1");
    EXPECT_NE(r.output.find("audio_start_recording: device 0 already recording\n"), std::string::npos);
    const std::vector<std::string> lengths = AllAfter(r.output, "data_len");
    // The step stops the recording only after three events, so fewer lengths mean that the run
    // ended some other way.
    ASSERT_GE(lengths.size(), 3u) << r.output;
    for (const std::string& l : lengths) {
        // 3200 bytes are a tenth of a second at 16000 Hz with two bytes a sample. The length must
        // also be even, or a block would end in the middle of a sample.
        EXPECT_GT(std::stoi(l), 3200) << l;
        EXPECT_EQ(std::stoi(l) % 2, 0) << l;
    }
    EXPECT_EQ(After(r.output, "channel_index"), "0");
    EXPECT_EQ(After(r.output, "first samples"), "0,1,2") << r.output;
    // The stop must free the device fully, otherwise the restart would be refused like the second
    // start above.
    EXPECT_EQ(After(r.output, "stop"), "0");
    EXPECT_EQ(After(r.output, "restart"), "0");
    EXPECT_EQ(After(r.output, "stop again"), "0");

    // Without a capture back end there is no device.
    r = sandbox.Run({"-headless", "-debugoutput", "x"}, 60, {"ALSOFT_DRIVERS=null"});
    EXPECT_EQ(After(r.output, "count"), "0") << r.output;
    EXPECT_NE(r.output.find("audio_start_recording: device 0 not available\n"), std::string::npos) << r.output;
}

}  // namespace

namespace {

// Returns an empty vector on failure and then leaves width and height as they were, so a caller
// should check the result before using them.
std::vector<uint32_t> ReadPng(const std::string& path, unsigned* width, unsigned* height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    image.format = PNG_FORMAT_RGBA;
    // RGBA takes four bytes a pixel, one uint32_t each, and on a little-endian machine red is the
    // lowest byte.
    std::vector<uint32_t> pixels(size_t(image.width) * image.height);
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
    *width = image.width;
    *height = image.height;
    return pixels;
}

// Bright pixels in the rectangle of the captured frame.
int BrightPixels(const std::vector<uint32_t>& pixels, unsigned width, unsigned x0, unsigned y0, unsigned x1, unsigned y1) {
    int n = 0;
    // The right and lower edges are not part of the rectangle. It is also clipped to the image, so
    // a frame smaller than expected gives a lower count and no read past the end.
    for (unsigned y = y0; y < y1 && y * width < pixels.size(); ++y) {
        for (unsigned x = x0; x < x1 && x < width; ++x) {
            const uint32_t p = pixels[y * width + x];
            // Red, green and blue must each be above 200, so near-white text counts and coloured
            // pixels do not. Alpha is ignored.
            if ((p & 0xFF) > 200 && ((p >> 8) & 0xFF) > 200 && ((p >> 16) & 0xFF) > 200) ++n;
        }
    }
    return n;
}

TEST(AudioDebugOverlay, ACapturedFrameShowsTheBlockAndASourceRowWhileASoundPlays) {
    // The same game runs without the option and then with it. The first run shows that the bright
    // pixels come from the overlay and not from the game's own picture.
    int bright[2] = {};
    for (int withOverlay = 0; withOverlay < 2; ++withOverlay) {
        SCOPED_TRACE(withOverlay);
        DataFileWriter w;
        // 64000 bytes are two seconds of sound, and the loop flag 1 keeps it going, so a source is
        // in use when the frame is saved.
        std::string create = FilledBuffer("buf", 64000, 3000) +
                             Call("audio_create_buffer_sound", {Global("buf"), Int(4), Int(16000), Int(0), Int(0), Int(0)}) +
                             Store("snd") + Do("audio_play_sound", {Global("snd"), Int(1), Int(1)});
        // The frame is saved at step 10, once the game has had time to draw, and the game ends in
        // the same step.
        const std::string step = "push.v global.frames\npush.i 10\nset.i.v eq\nbf wait\n" +
                                 Do("screen_save", {Text("shot.png")}) + "push.i 1\npop.v.i global.done\nwait:\n";
        Game(w, create, step, "");
        RunnerSandbox sandbox;
        std::string error;
        ASSERT_TRUE(sandbox.WriteGame(w, &error)) << error;
        // Unlike RunGame, this leaves out "-headless", as the test needs a frame that was really
        // drawn.
        std::vector<std::string> args = {"-debugoutput", "x"};
        if (withOverlay) args.push_back("-audiodebug");
        const RunResult r = sandbox.Run(args, 60, {"ALSOFT_DRIVERS=null"});
        ExpectCleanRun(r);
        unsigned width = 0, height = 0;
        // The game gives a bare file name, and the saved picture is read back from the settings
        // folder under the sandbox's home.
        const std::vector<uint32_t> pixels = ReadPng(sandbox.Home() + "/.config/Project/shot.png", &width, &height);
        ASSERT_FALSE(pixels.empty()) << r.output;
        // The title line from (10, 100), then the source row two lines down.
        bright[withOverlay] = BrightPixels(pixels, width, 10, 100, 200, 112) * 1000 +
                              BrightPixels(pixels, width, 10, 120, 60, 150);
    }
    // Both counts are packed into one number: 45 title pixels and 12 row pixels make 45012, which
    // divides back into 45 and leaves 12. A value of 0 means that neither rectangle had a bright
    // pixel.
    EXPECT_EQ(bright[0], 0);
    EXPECT_GT(bright[1] / 1000, 20) << bright[1];
    EXPECT_GT(bright[1] % 1000, 5) << bright[1];
}

}  // namespace
