// What particles do by their flags, through the real runner: each scene is
// a closed box of static walls in one physics room (200 pixels a metre,
// particles of radius 2 pixels), read back with physics_particle_get_data
// (position, colour and category; the category names the scene) and
// physics_particle_group_get_data. Under gravity: a dam break of water
// levels out and reaches the far wall, a viscous one later, a powder one
// keeps a slope; an elastic group deforms on landing and comes back, a
// spring group keeps its pair distances, a rigid group lands whole, a
// solid group is not entered by water poured on it, two colour-mixing
// groups mix where they touch, a light box floats on water and a heavy one
// sinks, wall particles stay put and a zombie particle is gone after the
// next step. Without gravity: a tensile droplet stays one blob while water
// spreads, and a stream of particles pushes a light box and is stopped by
// a static one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>

#include "game_expressions.h"

namespace {

using namespace expressions;
using snippets::Code;
using snippets::Placed;
constexpr int kCreate = 0, kStep = 3;
constexpr double kRadius = 2.0, kDiameter = 4.0;

struct Particle {
    double x = 0, y = 0;
    uint32_t colour = 0;
    int category = 0;
};

// "tag x y colour category" for every particle, or "tag x y" for a group's.
std::string Snapshot(const std::string& tag, const std::string& group = "") {
    const bool all = group.empty();
    std::string code = Set("global.b", Call("buffer_create", {Num(4096), Num(1), Num(1)}));
    code += all ? Do(Call("physics_particle_get_data", {Var("global.b"), Num(2 | 8 | 16)}))
                : Do(Call("physics_particle_group_get_data", {Var(group), Var("global.b"), Num(2)}));
    const std::string count = all ? Call("physics_particle_count", {}) : Call("physics_particle_group_count", {Var(group)});
    std::vector<std::string> items = {Call("buffer_read", {Var("global.b"), Num(8)}),
                                      Call("buffer_read", {Var("global.b"), Num(8)})};
    if (all) {
        items.push_back(Call("buffer_read", {Var("global.b"), Num(5)}));
        items.push_back(Call("buffer_read", {Var("global.b"), Num(6)}));
    }
    code += Set("global.k", Num(0)) + "push.v global.k\n" + count + "set.v.v lt\nbf " + tag + "_end\n" + tag +
            "_loop:\n" + Line(tag, items) + Set("global.k", Op(Var("global.k"), Num(1), "add")) + "push.v global.k\n" +
            count + "set.v.v lt\nbt " + tag + "_loop\n" + tag + "_end:\n";
    return code + Do(Call("buffer_delete", {Var("global.b")}));
}

std::vector<Particle> Read(const std::vector<std::string>& lines) {
    std::vector<Particle> out;
    for (const std::string& line : lines) {
        std::istringstream in(line);
        Particle p;
        double colour = 0;
        in >> p.x >> p.y >> colour >> p.category;
        p.colour = static_cast<uint32_t>(colour);
        out.push_back(p);
    }
    return out;
}

std::vector<Particle> Of(const std::vector<Particle>& all, int category) {
    std::vector<Particle> out;
    for (const Particle& p : all)
        if (p.category == category) out.push_back(p);
    return out;
}

// Code run when the frame counter equals `frame`.
std::string At(int frame, const std::string& code) {
    static int label = 0;
    const std::string skip = "not_yet_" + std::to_string(++label);
    return "push.v global.frames\npush.i " + std::to_string(frame) + "\nset.i.v eq\nbf " + skip + "\n" + code + skip +
           ":\n";
}

std::string Begin(int flags, int groupFlags, double x, double y, int colour, int category, double spin = 0) {
    return Do(Call("physics_particle_group_begin", {Num(flags), Num(groupFlags), Num(x), Num(y), Num(0), Num(0),
                                                    Num(0), Num(spin), Num(colour), Num(1), Num(1), Num(category)}));
}
std::string BoxGroup(const std::string& handle, int flags, int groupFlags, double x, double y, double hw, double hh,
                     int colour, int category) {
    return Begin(flags, groupFlags, x, y, colour, category) +
           Do(Call("physics_particle_group_box", {Num(hw), Num(hh), Num(0)})) +
           Set(handle, Call("physics_particle_group_end", {}));
}

struct Scene {
    zvtools::DataFileWriter w;
    std::vector<zvtools::RoomInstanceEntry> instances;
    int nextId = 100002;
    int sprite = 0;

    Scene() {
        w.Header().majorVersion = 1;
        w.Header().lastInstanceId = 100500;
        w.Header().roomOrder.push_back(0);
        zvtools::SpriteDef s;
        s.name = "spr_unit";
        s.width = s.height = 1;
        s.bboxRight = s.bboxBottom = 0;
        s.frames = {zvtools::AddPageEntry(w, {})};
        s.masks = {zvtools::PackMask({"#"}, 1)};
        sprite = zvtools::AddSprite(w, s);
        // Object 0: the scene's controller, its events set by Run.
        zvtools::ObjectDef controller;
        controller.name = "obj_scene";
        zvtools::AddObject(w, controller);
    }
    // Object 1: a static unit square, scaled into walls.
    void WallObject() {
        zvtools::ObjectDef wall;
        wall.name = "obj_wall";
        wall.sprite = sprite;
        wall.usesPhysics = true;
        wall.shape = 1;
        wall.density = 0;
        wall.points = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        zvtools::AddObject(w, wall);
    }
    void Wall(double x, double y, double width, double height) {
        zvtools::RoomInstanceEntry e = Placed(1, nextId++);
        e.x = static_cast<int32_t>(x);
        e.y = static_cast<int32_t>(y);
        e.xscale = static_cast<float>(width);
        e.yscale = static_cast<float>(height);
        instances.push_back(e);
    }
    // A closed box whose inside runs from (x0, y0) to (x1, y1).
    void Box(double x0, double y0, double x1, double y1) {
        Wall(x0 - 20, y1, x1 - x0 + 40, 20);
        Wall(x0 - 20, y0 - 20, x1 - x0 + 40, 20);
        Wall(x0 - 20, y0, 20, y1 - y0);
        Wall(x1, y0, 20, y1 - y0);
    }
    // A 40 x 20 box body of the density that prints "<name> x y" every
    // 30 frames.
    void Body(const std::string& name, double density, double x, double y) {
        zvtools::ObjectDef o;
        o.name = name;
        o.sprite = sprite;
        o.usesPhysics = true;
        o.shape = 1;
        o.density = static_cast<float>(density);
        o.friction = 0.2f;
        o.points = {{-20, -10}, {20, -10}, {20, 10}, {-20, 10}};
        std::string step = ".var builtin x y\n";
        for (int frame = 30; frame <= 300; frame += 30)
            step += At(frame, Line(name, {Call("round", {"push.v self.x\n"}), Call("round", {"push.v self.y\n"})}));
        o.events = {{kStep, 0, Code(w, "qxl_Object_" + name + "_Step_0", step)}};
        const int index = zvtools::AddObject(w, o);
        zvtools::RoomInstanceEntry e = Placed(index, nextId++);
        e.x = static_cast<int32_t>(x);
        e.y = static_cast<int32_t>(y);
        instances.push_back(e);
    }
    RunResult Run(const std::string& create, const std::string& step, int frames, double gravity) {
        const std::string counted = Set("global.frames", Op(Var("global.frames"), Num(1), "add")) + step +
                                    At(frames, Do(Call("game_end", {})));
        w.Chunk<zvtools::ObjectChunk>().objects[0]->events = {
            {kCreate, 0,
             Code(w, "qxl_Object_obj_scene_Create_0",
                  Set("global.frames", Num(0)) + Do(Call("physics_particle_set_radius", {Num(kRadius)})) + create)},
            {kStep, 0, Code(w, "qxl_Object_obj_scene_Step_0", counted)}};
        zvtools::RoomEntry room;
        room.speed = 60;
        room.width = 2400;
        room.height = 600;
        room.physics = 1;
        room.gravityX = 0;
        room.gravityY = static_cast<float>(gravity);
        room.pixelsToMetres = 0.005f;
        room.instances = {Placed(0, 100001)};
        room.instances.insert(room.instances.end(), instances.begin(), instances.end());
        w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_TRUE(w.Build(&bytes, &error)) << error;
        RunnerSandbox sandbox;
        sandbox.WriteFile("assets/game.unx", std::string(bytes.begin(), bytes.end()));
        return sandbox.Run({"-headless"}, 120);
    }
};

double MaxX(const std::vector<Particle>& ps) {
    double m = -1e9;
    for (const Particle& p : ps) m = std::max(m, p.x);
    return m;
}

// The spread of the top particles' heights: the highest particle of each
// strip two diameters wide across the box.
double TopSpread(const std::vector<Particle>& ps, double x0, double x1) {
    const double strip = 2 * kDiameter;
    std::vector<double> tops(static_cast<size_t>((x1 - x0) / strip) + 1, 1e9);
    for (const Particle& p : ps) {
        const int k = static_cast<int>((p.x - x0) / strip);
        if (k >= 0 && k < static_cast<int>(tops.size())) tops[k] = std::min(tops[k], p.y);
    }
    double lo = 1e9, hi = -1e9;
    for (double t : tops) {
        if (t > 1e8) continue;
        lo = std::min(lo, t);
        hi = std::max(hi, t);
    }
    return hi - lo;
}

struct Extent {
    double width, height;
};
Extent ExtentOf(const std::vector<Particle>& ps) {
    double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
    for (const Particle& p : ps) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    return {x1 - x0, y1 - y0};
}

// Boxes of the gravity scene, each from x0 to x0 + width, floor at 400.
constexpr double kFloor = 400;
constexpr double kDamWidth = 480;
const double kDamX[3] = {0, 520, 1040};
enum Category { kWater = 1, kViscous, kPowder, kElastic, kSpring, kRigid, kSolid, kPoured, kRed, kBlue, kWalls, kZombie, kFloatWater, kSinkWater };

class PhysicsParticleBehaviour : public ::testing::Test {};

TEST_F(PhysicsParticleBehaviour, UnderGravityEachFlagActsAsItShould) {
    Scene scene;
    scene.WallObject();
    std::string create;
    // Dam breaks: 41 x 49 particles against the left wall of a 480-pixel box.
    const int damFlags[3] = {0, 32, 64};
    for (int k = 0; k < 3; ++k) {
        scene.Box(kDamX[k], 100, kDamX[k] + kDamWidth, kFloor);
        create += BoxGroup("global.dam" + std::to_string(k), damFlags[k], 0, kDamX[k] + 65, kFloor - 77, 60, 72,
                           0xFF0000, kWater + k);
    }
    // Elastic, spring and rigid boxes dropped 30 pixels, each in its box.
    const double trayX[3] = {1560, 1680, 1800};
    const int trayFlags[3][2] = {{16, 0}, {8, 0}, {0, 2}};
    for (int k = 0; k < 3; ++k) {
        scene.Box(trayX[k], 200, trayX[k] + 100, kFloor);
        create += BoxGroup("global.tray" + std::to_string(k), trayFlags[k][0], trayFlags[k][1], trayX[k] + 50,
                           kFloor - 52, 30, 18, 0xFFFFFF, kElastic + k);
    }
    // A solid group filling the bottom of a narrow box; water poured on it.
    scene.Box(1920, 100, 2040, kFloor);
    create += BoxGroup("global.solid", 0, 1, 1980, kFloor - 34, 56, 30, 0x00FF00, kSolid);
    std::string pour;
    for (int k = 0; k < 8; ++k)
        pour += Do(Call("physics_particle_create",
                        {Num(0), Num(1950 + k * 8), Num(200), Num(0), Num(200), Num(0xFFFF), Num(1), Num(kPoured)}));
    std::string step;
    for (int frame = 1; frame <= 120; frame += 4) step += At(frame, pour);
    // Red and blue colour-mixing groups side by side.
    scene.Box(2080, 300, 2280, kFloor);
    create += BoxGroup("global.red", 256, 0, 2132, kFloor - 32, 45, 28, 0x0000FF, kRed);
    create += BoxGroup("global.blue", 256, 0, 2225, kFloor - 32, 45, 28, 0xFF0000, kBlue);
    // Wall particles hanging in the air above the colour box.
    for (int k = 0; k < 5; ++k)
        create += Do(Call("physics_particle_create",
                          {Num(4), Num(2100 + k * 20), Num(250), Num(0), Num(0), Num(0), Num(1), Num(kWalls)}));
    // Water with a light box on it, and water with a heavy one.
    scene.Box(0, 450, 120, 590);
    create += BoxGroup("global.float", 0, 0, 60, 565, 54, 21, 0xFF0000, kFloatWater);
    scene.Body("obj_light", 0.5, 60, 527);
    scene.Box(240, 450, 360, 590);
    create += BoxGroup("global.sink", 0, 0, 300, 565, 54, 21, 0xFF0000, kSinkWater);
    scene.Body("obj_heavy", 4.0, 300, 527);
    // A zombie particle made in a step is counted there and gone at the next.
    step += At(130, Do(Call("physics_particle_create",
                            {Num(2), Num(2180), Num(250), Num(0), Num(0), Num(0), Num(1), Num(kZombie)})) +
                        Line("zombie_made", {Call("physics_particle_count", {})}));
    step += At(131, Line("zombie_next", {Call("physics_particle_count", {})}));
    // Snapshots: all particles at a few frames, the elastic group every
    // frame while it lands, the spring group at the start.
    for (int frame : {1, 30, 40, 50, 60, 300}) step += At(frame, Snapshot("all" + std::to_string(frame)));
    for (int frame = 1; frame <= 40; ++frame) step += At(frame, Snapshot("tray0_" + std::to_string(frame), "global.tray0"));
    step += At(1, Snapshot("tray1_1", "global.tray1"));
    const RunResult r = scene.Run(create, step, 300, 10);
    ASSERT_EQ(r.exitStatus, 0) << r.output << r.errors;
    EXPECT_EQ(r.output.find("ERROR"), std::string::npos) << r.output;
    std::map<int, std::vector<Particle>> all;
    for (int frame : {1, 30, 40, 50, 60, 300}) {
        all[frame] = Read(Tagged(r, "all" + std::to_string(frame)));
        ASSERT_FALSE(all[frame].empty()) << frame << r.output;
        for (const Particle& p : all[frame]) ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << frame;
    }

    // Dam breaks.
    std::map<int, int> counts;
    for (const Particle& p : all[1]) ++counts[p.category];
    EXPECT_EQ(counts[kWater], 2009);
    const double far = kDamWidth - 3 * kRadius;
    auto reached = [&](int category, int frame) { return MaxX(Of(all[frame], category)) - kDamX[category - 1] >= far; };
    auto first = [&](int category) {
        for (int frame : {30, 40, 50, 60, 300})
            if (reached(category, frame)) return frame;
        return 1000;
    };
    const int waterReached = first(kWater), viscousReached = first(kViscous);
    EXPECT_LE(waterReached, 60) << "water reaches the far wall";
    EXPECT_GT(viscousReached, waterReached) << "viscous water flows slower";
    const std::vector<Particle> water = Of(all[300], kWater);
    EXPECT_LE(TopSpread(water, kDamX[0], kDamX[0] + kDamWidth), 3 * kDiameter) << "water levels out";
    EXPECT_GT(TopSpread(Of(all[300], kPowder), kDamX[2], kDamX[2] + kDamWidth), 6 * kDiameter)
        << "powder keeps a slope";
    // Nothing left its box.
    for (int k = 0; k < 3; ++k)
        for (const Particle& p : Of(all[300], kWater + k)) {
            EXPECT_GT(p.x, kDamX[k]);
            EXPECT_LT(p.x, kDamX[k] + kDamWidth);
            EXPECT_LT(p.y, kFloor);
        }

    // Elastic: squashed on landing, back within 10% after.
    const Extent elasticFirst = ExtentOf(Read(Tagged(r, "tray0_1")));
    double squashed = elasticFirst.height;
    for (int frame = 2; frame <= 40; ++frame)
        squashed = std::min(squashed, ExtentOf(Read(Tagged(r, "tray0_" + std::to_string(frame)))).height);
    const Extent elasticLast = ExtentOf(Of(all[300], kElastic));
    EXPECT_LT(squashed, 0.95 * elasticFirst.height) << "it deforms";
    EXPECT_NEAR(elasticLast.width, elasticFirst.width, 0.1 * elasticFirst.width);
    EXPECT_NEAR(elasticLast.height, elasticFirst.height, 0.1 * elasticFirst.height);
    // Spring: lattice neighbours (21 columns at the stride of 3 pixels)
    // keep their distances within 10% once landed.
    const std::vector<Particle> springFirst = Read(Tagged(r, "tray1_1"));
    const std::vector<Particle> spring = Of(all[300], kSpring);
    ASSERT_EQ(springFirst.size(), spring.size());
    ASSERT_EQ(springFirst.size(), 21u * 13u);
    double worst = 0;
    for (size_t i = 0; i < spring.size(); ++i) {
        for (size_t j : {i + 1, i + 21}) {
            if (j >= spring.size() || (j == i + 1 && (i + 1) % 21 == 0)) continue;
            const double rest = std::hypot(springFirst[j].x - springFirst[i].x, springFirst[j].y - springFirst[i].y);
            const double now = std::hypot(spring[j].x - spring[i].x, spring[j].y - spring[i].y);
            worst = std::max(worst, std::fabs(now / rest - 1));
        }
    }
    EXPECT_LT(worst, 0.1);
    // Rigid: landed with its shape, its bottom row one radius over the floor
    // (and its skin of 2 pixels).
    const std::vector<Particle> rigidFirst = Of(all[1], kRigid), rigid = Of(all[300], kRigid);
    ASSERT_EQ(rigidFirst.size(), rigid.size());
    for (size_t i = 1; i < rigid.size(); ++i)
        EXPECT_NEAR(std::hypot(rigid[i].x - rigid[0].x, rigid[i].y - rigid[0].y),
                    std::hypot(rigidFirst[i].x - rigidFirst[0].x, rigidFirst[i].y - rigidFirst[0].y), 0.1);
    double bottom = -1e9;
    for (const Particle& p : rigid) bottom = std::max(bottom, p.y);
    EXPECT_NEAR(bottom, kFloor - 2 - kRadius, 0.5);

    // Solid: the poured water stays above the solid group's particles.
    const std::vector<Particle> solid = Of(all[300], kSolid), poured = Of(all[300], kPoured);
    EXPECT_EQ(poured.size(), 240u);
    double solidMean = 0;
    for (const Particle& p : solid) solidMean += p.y / solid.size();
    int inside = 0;
    for (const Particle& p : poured)
        if (p.y > solidMean) ++inside;
    EXPECT_EQ(inside, 0);
    for (const Particle& p : solid) EXPECT_GT(p.y, kFloor - 80);

    // Colour mixing: where the groups meet, particles carry both colours;
    // far from it they keep their own.
    int mixed = 0;
    for (const Particle& p : Of(all[300], kRed)) {
        const uint32_t red = (p.colour >> 16) & 0xFF, blue = p.colour & 0xFF;
        if (red > 40 && blue > 40) ++mixed;
    }
    EXPECT_GT(mixed, 10);
    const std::vector<Particle> redFirst = Of(all[1], kRed);
    EXPECT_EQ(redFirst[0].colour, 0xFFFF0000u) << "alpha, then red";

    // Wall particles never moved.
    const std::vector<Particle> wallsFirst = Of(all[1], kWalls), walls = Of(all[300], kWalls);
    ASSERT_EQ(walls.size(), 5u);
    for (size_t i = 0; i < walls.size(); ++i) {
        EXPECT_EQ(walls[i].x, wallsFirst[i].x);
        EXPECT_EQ(walls[i].y, wallsFirst[i].y);
    }
    // The zombie: counted in its step, gone at the next.
    const std::vector<std::string> made = Tagged(r, "zombie_made"), next = Tagged(r, "zombie_next");
    ASSERT_EQ(made.size(), 1u);
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(std::stoi(made[0]), std::stoi(next[0]) + 1);
    EXPECT_TRUE(Of(all[300], kZombie).empty());

    // Floating: the light box stays at the surface, the heavy one goes
    // under.
    const std::vector<std::string> light = Tagged(r, "obj_light"), heavy = Tagged(r, "obj_heavy");
    ASSERT_GE(light.size(), 9u);
    ASSERT_GE(heavy.size(), 9u);
    double surface = 1e9;
    for (const Particle& p : Of(all[300], kFloatWater)) surface = std::min(surface, p.y);
    int lightX = 0, lightY = 0, heavyX = 0, heavyY = 0;
    std::istringstream(light.back()) >> lightX >> lightY;
    std::istringstream(heavy.back()) >> heavyX >> heavyY;
    EXPECT_LT(lightY + 10, surface + 15) << "its bottom is near the surface " << surface;
    EXPECT_GT(lightY + 10, surface) << "it is in the water";
    EXPECT_GT(heavyY - 10, surface + kDiameter) << "its top is under the surface";
}

TEST_F(PhysicsParticleBehaviour, WithoutGravityTensionHoldsADropletAndStreamsPushBodies) {
    Scene scene;
    scene.WallObject();
    // Two spinning discs of radius 30: tensile and plain water.
    std::string create = Begin(128, 0, 200, 200, 0xFF, 1, 45) +
                         Do(Call("physics_particle_group_circle", {Num(30), Num(0)})) +
                         Do(Call("physics_particle_group_end", {})) + Begin(0, 0, 600, 200, 0xFF, 2, 45) +
                         Do(Call("physics_particle_group_end", {}));
    // Streams from the left onto a light box and onto a static one.
    scene.Body("obj_light", 0.5, 1100, 200);
    scene.Wall(1080, 390, 40, 20);
    std::string stream;
    for (int k = 0; k < 3; ++k) {
        stream += Do(Call("physics_particle_create",
                          {Num(0), Num(950), Num(196 + 4 * k), Num(300), Num(0), Num(0), Num(1), Num(3)}));
        stream += Do(Call("physics_particle_create",
                          {Num(0), Num(950), Num(396 + 4 * k), Num(300), Num(0), Num(0), Num(1), Num(4)}));
    }
    std::string step = "push.v global.frames\npush.i 120\nset.i.v le\nbf no_stream\n" + stream + "no_stream:\n";
    for (int frame : {1, 180}) step += At(frame, Snapshot("all" + std::to_string(frame)));
    const RunResult r = scene.Run(create, step, 180, 0);
    ASSERT_EQ(r.exitStatus, 0) << r.output << r.errors;
    const std::vector<Particle> first = Read(Tagged(r, "all1")), last = Read(Tagged(r, "all180"));
    ASSERT_FALSE(last.empty()) << r.output;
    auto farthest = [](const std::vector<Particle>& ps) {
        double cx = 0, cy = 0;
        for (const Particle& p : ps) {
            cx += p.x / ps.size();
            cy += p.y / ps.size();
        }
        double far = 0;
        for (const Particle& p : ps) far = std::max(far, std::hypot(p.x - cx, p.y - cy));
        return far;
    };
    ASSERT_GT(Of(first, 1).size(), 250u);
    EXPECT_LT(farthest(Of(last, 1)), 30 + 2 * kDiameter) << "the tensile droplet stays one blob";
    EXPECT_GT(farthest(Of(last, 2)), 30 + 4 * kDiameter) << "water without tension spreads";
    // The light box was pushed away; the static box let no particle in.
    const std::vector<std::string> light = Tagged(r, "obj_light");
    ASSERT_FALSE(light.empty());
    int x = 0, y = 0;
    std::istringstream(light.back()) >> x >> y;
    EXPECT_GT(x, 1100 + 40) << light.back();
    int stopped = 0;
    for (const Particle& p : Of(last, 4)) {
        EXPECT_FALSE(p.x > 1080 && p.x < 1120 && p.y > 390 && p.y < 410) << p.x << "," << p.y;
        if (p.x < 1080) ++stopped;
    }
    EXPECT_GT(stopped, 100) << "the stream piles up before the static box";
    for (const Particle& p : last) ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
}

}  // namespace
