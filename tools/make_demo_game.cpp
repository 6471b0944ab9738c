// make_demo_game: writes the small demo game that is bundled with the runner.
//
// Usage: make_demo_game OUTPUT
//
// One room of 640 x 480 on a dark blue background: a green square the arrow
// keys move, five coloured balls that bounce off the walls, off each other
// and off the square (collision events), each bounce scoring a point and
// playing a short chirp, and the score, the frame rate and how to quit drawn
// with the built-in font. Escape ends it; left alone it ends after ten
// seconds. Its images and its sound are made here, pixel by pixel and sample
// by sample.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "lib/audio_chunks.h"
#include "lib/data_file_writer.h"
#include "lib/graphic_chunks.h"
#include "lib/object_chunks.h"
#include "lib/room_chunks.h"

namespace {

constexpr int kRoomWidth = 640, kRoomHeight = 480;
constexpr int kPlayerSize = 32, kBallSize = 24;
constexpr int kSeconds = 10, kSpeed = 60;
// Event kinds.
constexpr int kCreate = 0, kStep = 3, kCollision = 4, kDraw = 8, kKeyPress = 9;
// Key codes.
constexpr int kEscape = 27, kLeft = 37, kUp = 38, kRight = 39, kDown = 40;
// Object indices, in the order they are added.
constexpr int kControl = 0, kPlayer = 1, kBall = 2;

// ---- assembly pieces

std::string Num(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", value);
    return std::string("push.d ") + text + "\nconv.d.v\n";
}
std::string Text(const std::string& text) { return "push.s \"" + text + "\"\nconv.s.v\n"; }
std::string Var(const std::string& name) { return "push.v " + name + "\n"; }
// The call with its result left on the stack (arguments as pushes, first
// argument first).
std::string Value(const std::string& name, const std::vector<std::string>& args) {
    std::string code;
    for (auto it = args.rbegin(); it != args.rend(); ++it) code += *it;
    return code + "call.i " + name + ", " + std::to_string(args.size()) + "\n";
}
std::string Call(const std::string& name, const std::vector<std::string>& args) {
    return Value(name, args) + "popz.v\n";
}
std::string Say(const std::string& text) { return Call("show_debug_message", {Text(text)}); }
std::string Store(const std::string& variable, const std::string& push) { return push + "pop.v.v " + variable + "\n"; }
// `variable` = -`variable`.
std::string Flip(const std::string& variable) {
    return Store(variable, Var(variable) + "push.i -1\nmul.i.v\n");
}
// Runs `body` when `a` compares to `b` as `kind` (lt, gt, ge...).
std::string If(const std::string& a, const std::string& kind, const std::string& b, const std::string& body,
               const std::string& label) {
    return a + b + "set.v.v " + kind + "\nbf " + label + "\n" + body + label + ":\n";
}

// A bounce: one more point and the chirp.
std::string Bounce() {
    return Store("global.points", Var("global.points") + "push.i 1\nadd.i.v\n") +
           Call("audio_play_sound", {Num(0), Num(1), Num(0)});
}

// ---- images

struct Image {
    int width, height;
    std::vector<uint8_t> pixels;  // RGBA, top row first
    Image(int w, int h) : width(w), height(h), pixels(size_t(w) * h * 4, 0) {}
    void Put(int x, int y, uint32_t rgb, uint8_t alpha = 255) {
        uint8_t* p = &pixels[(size_t(y) * width + x) * 4];
        p[0] = uint8_t(rgb >> 16);
        p[1] = uint8_t(rgb >> 8);
        p[2] = uint8_t(rgb);
        p[3] = alpha;
    }
};

// A square with a darker rim.
void DrawSquare(Image& image, int left, int size, uint32_t fill, uint32_t rim) {
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            image.Put(left + x, y, (x < 3 || y < 3 || x >= size - 3 || y >= size - 3) ? rim : fill);
}

bool InCircle(int x, int y, int size) {
    const double r = size / 2.0, dx = x + 0.5 - r, dy = y + 0.5 - r;
    return dx * dx + dy * dy <= r * r;
}

// A ball with a lighter spot up and left.
void DrawBall(Image& image, int left, int size, uint32_t colour) {
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            if (!InCircle(x, y, size)) continue;
            const double sx = x - size * 0.35, sy = y - size * 0.35;
            image.Put(left + x, y, sx * sx + sy * sy < size * size / 36.0 ? 0xFFFFFF : colour);
        }
}

std::vector<std::string> CircleRows(int size) {
    std::vector<std::string> rows(size, std::string(size, '.'));
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            if (InCircle(x, y, size)) rows[y][x] = '#';
    return rows;
}

int Page(zvtools::DataFileWriter& w, int x, int size) {
    zvtools::PageEntryDef e;
    e.x = int16_t(x);
    e.width = e.cropWidth = e.uncroppedWidth = int16_t(size);
    e.height = e.cropHeight = e.uncroppedHeight = int16_t(size);
    return zvtools::AddPageEntry(w, e);
}

// ---- sound

// A 16-bit mono PCM WAVE file of the samples.
std::vector<uint8_t> Wave(const std::vector<int16_t>& samples, int rate) {
    std::vector<uint8_t> out;
    auto u32 = [&out](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
    };
    auto u16 = [&out](uint16_t v) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    };
    auto tag = [&out](const char* t) { out.insert(out.end(), t, t + 4); };
    const uint32_t bytes = uint32_t(samples.size() * 2);
    tag("RIFF");
    u32(36 + bytes);
    tag("WAVE");
    tag("fmt ");
    u32(16);
    u16(1);  // PCM
    u16(1);  // mono
    u32(uint32_t(rate));
    u32(uint32_t(rate) * 2);
    u16(2);
    u16(16);
    tag("data");
    u32(bytes);
    for (int16_t s : samples) u16(uint16_t(s));
    return out;
}

// A chirp of 80 ms falling from 1200 to 500 Hz, fading out.
std::vector<uint8_t> Chirp() {
    constexpr int kRate = 22050;
    const int count = kRate * 80 / 1000;
    std::vector<int16_t> samples(count);
    double phase = 0;
    for (int i = 0; i < count; ++i) {
        const double t = double(i) / count;
        phase += 2 * M_PI * (1200 - 700 * t) / kRate;
        samples[i] = int16_t(12000 * (1 - t) * (1 - t) * std::sin(phase));
    }
    return Wave(samples, kRate);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: make_demo_game OUTPUT\n");
        return 2;
    }
    zvtools::DataFileWriter w;
    zvtools::GameHeader& h = w.Header();
    h.gameName = std::string("Demo");
    h.projectName = std::string("vuziri_demo");
    h.displayName = std::string("Vuziri Demo");
    h.gameId = 1;
    h.windowWidth = kRoomWidth;
    h.windowHeight = kRoomHeight;
    h.gameSpeed = float(kSpeed);
    h.majorVersion = 1;  // a room of the legacy kind: no layers
    h.lastInstanceId = 100100;
    h.roomOrder = {0};
    w.Options().newAudio = true;

    // One texture: the square, then the three ball colours.
    const uint32_t ballColours[] = {0xE04040, 0xF0C030, 0x40C0E0};
    Image image(kPlayerSize + 3 * kBallSize, kPlayerSize);
    DrawSquare(image, 0, kPlayerSize, 0x40D040, 0x208020);
    for (int i = 0; i < 3; ++i) DrawBall(image, kPlayerSize + i * kBallSize, kBallSize, ballColours[i]);
    zvtools::TextureDef texture;
    texture.image = zvtools::EncodeRgbaPng(image.width, image.height, image.pixels);
    zvtools::AddTexture(w, texture);

    zvtools::SpriteDef square;
    square.name = "spr_player";
    square.width = square.height = kPlayerSize;
    square.bboxRight = square.bboxBottom = kPlayerSize - 1;
    square.collisionKind = 0;
    square.frames = {Page(w, 0, kPlayerSize)};
    const int squareSprite = zvtools::AddSprite(w, square);
    zvtools::SpriteDef ball;
    ball.name = "spr_ball";
    ball.width = ball.height = kBallSize;
    ball.bboxRight = ball.bboxBottom = kBallSize - 1;
    ball.collisionKind = 1;
    for (int i = 0; i < 3; ++i) {
        ball.frames.push_back(Page(w, kPlayerSize + i * kBallSize, kBallSize));
        ball.masks.push_back(zvtools::PackMask(CircleRows(kBallSize), kBallSize));
    }
    const int ballSprite = zvtools::AddSprite(w, ball);

    zvtools::SoundEntry chirp;
    chirp.name = "snd_bounce";
    w.Chunk<zvtools::SoundChunk>().sounds.push_back(chirp);
    w.Chunk<zvtools::AudioDataChunk>().entries.push_back(Chirp());

    std::string error;
    bool ok = true;
    auto code = [&](const std::string& name, const std::string& body) {
        const int index = w.AddCode(name, body + "exit.i\n", &error);
        if (index < 0) {
            fprintf(stderr, "make_demo_game: %s: %s\n", name.c_str(), error.c_str());
            ok = false;
        }
        return index;
    };
    const std::string builtins = ".var builtin x y xprevious yprevious hspeed vspeed fps\n";
    const std::string howToQuit = "Arrow keys move the green square. Escape quits.";

    // The score and where the square ended, then the end of the game.
    auto text = [&](const std::string& push) { return Value("string", {push}) + "add.v.v\n"; };
    const std::string goodbye =
        Call("show_debug_message", {Text("Goodbye: score ") + text(Var("global.points")) + Text(", the square at ") +
                                    "add.v.v\n" + text(Var(std::to_string(kPlayer) + ".x")) + Text(",") +
                                    "add.v.v\n" + text(Var(std::to_string(kPlayer) + ".y"))}) +
        Call("game_end", {});

    // The control object: how to quit, the ten seconds, the score and the
    // frame rate (drawn in front of everything).
    zvtools::ObjectDef control;
    control.name = "obj_control";
    control.depth = -1000;
    control.events = {
        {kCreate, 0,
         code("qxl_Object_obj_control_Create_0",
              Say("Vuziri demo: " + howToQuit + " It ends by itself after " + std::to_string(kSeconds) +
                  " seconds.") +
                  Store("global.points", Num(0)) + Store("global.frames", Num(0)))},
        {kStep, 0,
         code("qxl_Object_obj_control_Step_0",
              builtins + Store("global.frames", Var("global.frames") + "push.i 1\nadd.i.v\n") +
                  If(Var("global.frames"), "eq", Num(kSeconds * kSpeed), Say("Time is up.") + goodbye, "going"))},
        {kKeyPress, kEscape, code("qxl_Object_obj_control_KeyPress_27", builtins + Say("Escape pressed.") + goodbye)},
        {kDraw, 0,
         code("qxl_Object_obj_control_Draw_0",
              builtins + Call("draw_set_colour", {Num(0xFFFFFF)}) +
                  Call("draw_text", {Num(8), Num(8), Text("Score: ") + Value("string", {Var("global.points")}) +
                                                        "add.v.v\n"}) +
                  Call("draw_text", {Num(8), Num(24), Text("FPS: ") + Value("string", {Var("self.fps")}) + "add.v.v\n"}) +
                  Call("draw_text", {Num(8), Num(kRoomHeight - 20), Text(howToQuit)}))},
    };
    zvtools::AddObject(w, control);

    // The player's square: five pixels a frame while an arrow key is held,
    // kept inside the room.
    auto axis = [&](const std::string& variable, int less, int more, int limit) {
        return builtins +
               Store("self." + variable,
                     Value("clamp", {Var("self." + variable) + Value("keyboard_check", {Num(more)}) +
                                         Value("keyboard_check", {Num(less)}) + "sub.v.v\npush.i 5\nmul.i.v\nadd.v.v\n",
                                     Num(0), Num(limit)}));
    };
    zvtools::ObjectDef player;
    player.name = "obj_player";
    player.sprite = squareSprite;
    player.events = {{kStep, 0,
                      code("qxl_Object_obj_player_Step_0",
                           axis("x", kLeft, kRight, kRoomWidth - kPlayerSize) +
                               axis("y", kUp, kDown, kRoomHeight - kPlayerSize))}};
    zvtools::AddObject(w, player);

    // A ball: turns back at the walls, and on meeting another ball or the
    // square steps back to where it was and reverses.
    auto wall = [&](const std::string& pos, const std::string& speed, int far, const std::string& label) {
        return If(Var("self." + pos), "lt", Num(0),
                  If(Var("self." + speed), "lt", Num(0), Flip("self." + speed) + Bounce(), label + "_near_moving"),
                  label + "_near") +
               If(Var("self." + pos), "gt", Num(far),
                  If(Var("self." + speed), "gt", Num(0), Flip("self." + speed) + Bounce(), label + "_far_moving"),
                  label + "_far");
    };
    const std::string reverse = builtins + Store("self.x", Var("self.xprevious")) +
                                Store("self.y", Var("self.yprevious")) + Flip("self.hspeed") + Flip("self.vspeed") +
                                Bounce();
    zvtools::ObjectDef ballObject;
    ballObject.name = "obj_ball";
    ballObject.sprite = ballSprite;
    ballObject.events = {
        {kStep, 0,
         code("qxl_Object_obj_ball_Step_0", builtins + wall("x", "hspeed", kRoomWidth - kBallSize, "x") +
                                                wall("y", "vspeed", kRoomHeight - kBallSize, "y"))},
        {kCollision, kPlayer, code("qxl_Object_obj_ball_Collision_1", reverse)},
        {kCollision, kBall, code("qxl_Object_obj_ball_Collision_2", reverse)},
    };
    zvtools::AddObject(w, ballObject);

    zvtools::RoomEntry room;
    room.name = "rm_demo";
    room.caption = "Vuziri Demo";
    room.speed = kSpeed;
    room.colour = 0x5A3A1E;  // blue, green, red: a dark blue
    auto place = [&](int object, int x, int y) {
        zvtools::RoomInstanceEntry e;
        e.objectIndex = object;
        e.x = x;
        e.y = y;
        e.id = 100001 + int(room.instances.size());
        room.instances.push_back(e);
        return &room.instances.back();
    };
    place(kControl, 0, 0);
    place(kPlayer, (kRoomWidth - kPlayerSize) / 2, (kRoomHeight - kPlayerSize) / 2);
    // Each ball's colour and starting speed, set by its creation code.
    const struct {
        int x, y;
        double hspeed, vspeed;
    } balls[] = {{60, 60, 3, 2}, {520, 80, -2.5, 3}, {100, 380, 3.5, -2}, {480, 360, -3, -3.5}, {300, 100, 2, 3.5}};
    for (int i = 0; i < 5; ++i) {
        zvtools::RoomInstanceEntry* e = place(kBall, balls[i].x, balls[i].y);
        e->imageIndex = i % 3;
        e->imageSpeed = 0;
        e->creationCode = code("qxl_RoomCC_rm_demo_" + std::to_string(e->id),
                               builtins + Store("self.hspeed", Num(balls[i].hspeed)) +
                                   Store("self.vspeed", Num(balls[i].vspeed)));
    }
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);

    if (!ok) return 1;
    if (!w.WriteFile(argv[1], &error)) {
        fprintf(stderr, "make_demo_game: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
