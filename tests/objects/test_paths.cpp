// Paths: curves (straight and smooth), lengths and times, positions along
// the curve, point edits, transforms, the path table and the "PATH" chunk.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/game_load_support.h"
#include "lib/object_chunks.h"
#include "objects/path.h"

namespace {

// Pairs compare with ==, so a whole curve can be checked in one EXPECT_EQ. The speed and running
// length of a point are dropped here and have to be checked separately.
typedef std::vector<std::pair<float, float>> Points;

Points CurveOf(const CPath& path) {
    Points points;
    for (int32_t i = 0; i < path.GetCurveCount(); ++i) points.emplace_back(path.GetCurve()[i].x, path.GetCurve()[i].y);
    return points;
}

Points ControlPointsOf(const CPath& path) {
    Points points;
    for (int32_t i = 0; i < path.GetCount(); ++i) points.emplace_back(path.GetPoint(i).x, path.GetPoint(i).y);
    return points;
}

// Points are added to those already in the path, so this expects a fresh one. SetKind takes 0
// (straight) or 1 (smooth).
void Fill(CPath* path, const std::vector<PathPoint>& points, int32_t kind, bool closed, int32_t precision = 4) {
    path->SetKind(kind);
    path->SetClosed(closed);
    path->SetPrecision(precision);
    for (const PathPoint& p : points) path->AddPoint(p.x, p.y, p.speed);
}

class PathsTest : public ::testing::Test {
protected:
    // The path table is global and the tests count on the first path getting index 0, so each test
    // has to leave the table empty.
    void TearDown() override { Path_FreeAll(); }
};

TEST_F(PathsTest, CurvesLengthsAndTimes) {
    const struct {
        const char* name;
        std::vector<PathPoint> points;
        int32_t kind;
        bool closed;
        // Levels of splitting at each smooth corner. With long arms, a corner yields 2^precision -
        // 1 points: 0 at precision 0, 1 at precision 1, 3 at precision 2.
        int32_t precision;
        // A smooth corner is a quadratic curve between the midpoints of its two sides, with the
        // control point as its handle. For (0,0), (100,0), (100,100) it runs from (50,0) to
        // (100,50), and its middle is x = 50/4 + 100/2 + 100/4 = 87.5, y = 50/4 = 12.5. Open paths
        // add their two end points; closed ones start at the corner of point 1 and finish with
        // that of point 0.
        Points curve;
        // A negative length means that neither length nor time is checked for the row.
        float length;
        // A segment takes its length divided by the mean speed of its ends over 100. Speeds 100
        // and 50 average 75, so 100 units take 100 / 0.75 = 133.3. At speed 100 throughout, time
        // equals length.
        float time;
    } rows[] = {
        {"straight closed triangle",
         {{0, 0, 100}, {100, 0, 100}, {100, 100, 100}},
         0, true, 4,
         {{0, 0}, {100, 0}, {100, 100}, {0, 0}},
         200.0f + 100.0f * std::sqrt(2.0f), 200.0f + 100.0f * std::sqrt(2.0f)},
        {"straight open, speeds 100 and 50", {{0, 0, 100}, {100, 0, 50}}, 0, false, 4, {{0, 0}, {100, 0}}, 100.0f,
         100.0f / 0.75f},
        {"straight closed single point", {{5, 6, 100}}, 0, true, 4, {{5, 6}, {5, 6}}, 0.0f, 0.0f},
        {"smooth open, two points: only the ends", {{0, 0, 100}, {30, 40, 100}}, 1, false, 4, {{0, 0}, {30, 40}},
         50.0f, 50.0f},
        {"smooth open, three points, precision 0", {{0, 0, 100}, {100, 0, 100}, {100, 100, 100}}, 1, false, 0,
         {{0, 0}, {100, 100}}, 100.0f * std::sqrt(2.0f), 100.0f * std::sqrt(2.0f)},
        {"smooth closed, precision 0: empty", {{0, 0, 100}, {100, 0, 100}, {100, 100, 100}}, 1, true, 0, {}, 0.0f,
         0.0f},
        {"smooth open, precision 1", {{0, 0, 100}, {100, 0, 100}, {100, 100, 100}}, 1, false, 1,
         {{0, 0}, {87.5f, 12.5f}, {100, 100}}, -1.0f, -1.0f},
        {"smooth open, precision 2",
         {{0, 0, 100}, {100, 0, 100}, {100, 100, 100}},
         1, false, 2,
         {{0, 0}, {71.875f, 3.125f}, {87.5f, 12.5f}, {96.875f, 28.125f}, {100, 100}},
         -1.0f, -1.0f},
        {"smooth open, short arms stop splitting", {{0, 0, 100}, {2, 0, 100}, {2, 2, 100}}, 1, false, 8,
         {{0, 0}, {1.75f, 0.25f}, {2, 2}}, -1.0f, -1.0f},
        {"smooth closed, precision 1",
         {{0, 0, 100}, {100, 0, 100}, {100, 100, 100}},
         1, true, 1,
         {{87.5f, 12.5f}, {87.5f, 75}, {25, 12.5f}, {87.5f, 12.5f}},
         -1.0f, -1.0f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CPath path;
        Fill(&path, row.points, row.kind, row.closed, row.precision);
        // Exact comparison works because the expected coordinates are multiples of 1/32 or
        // coarser, which a float holds without rounding. New rows need such values too.
        EXPECT_EQ(CurveOf(path), row.curve);
        if (row.length >= 0) {
            EXPECT_NEAR(path.GetLength(), row.length, 1e-3);
            EXPECT_NEAR(path.GetTime(), row.time, 1e-3);
        }
    }
}

TEST_F(PathsTest, PositionsAlongTheCurve) {
    CPath line;
    // Both segments are 100 long, so t = 0.25 falls halfway along the first: x = 50, with a speed
    // halfway between 100 and 50, which is 75. Values of t below 0 or above 1 give the nearest
    // end.
    Fill(&line, {{0, 0, 100}, {100, 0, 50}, {100, 100, 100}}, 0, false);
    const struct {
        float t;
        float x, y, speed;
    } rows[] = {
        {0.0f, 0, 0, 100}, {0.25f, 50, 0, 75}, {0.5f, 100, 0, 50}, {0.75f, 100, 50, 75},
        {1.0f, 100, 100, 100}, {-1.0f, 0, 0, 100}, {2.0f, 100, 100, 100},
    };
    for (const auto& row : rows) {
        float x, y, speed;
        line.GetPosition(row.t, &x, &y, &speed);
        EXPECT_FLOAT_EQ(x, row.x) << row.t;
        EXPECT_FLOAT_EQ(y, row.y) << row.t;
        EXPECT_FLOAT_EQ(speed, row.speed) << row.t;
        // The single-value getters must agree with GetPosition for the same t, also outside 0..1.
        EXPECT_FLOAT_EQ(line.GetX(row.t), row.x);
        EXPECT_FLOAT_EQ(line.GetY(row.t), row.y);
        EXPECT_FLOAT_EQ(line.GetSpeed(row.t), row.speed);
    }

    CPath one;
    Fill(&one, {{7, 8, 30}}, 0, false);
    // The path has no length, so t cannot matter: its one point and speed come back for values
    // inside and outside 0..1.
    for (float t : {-0.5f, 0.0f, 0.4f, 1.0f, 3.0f}) {
        EXPECT_EQ(one.GetX(t), 7.0f);
        EXPECT_EQ(one.GetSpeed(t), 30.0f);
    }
    CPath empty;
    // The outputs start at 1, a value the empty path does not give, so an output left unwritten
    // would show up. The empty path answers 0, 0 and speed 100.
    float x = 1, y = 1, speed = 1;
    empty.GetPosition(0.5f, &x, &y, &speed);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.0f);
    EXPECT_EQ(speed, 100.0f);
}

TEST_F(PathsTest, SettersClampAndPointEditsIgnoreIndicesOutOfRange) {
    CPath path;
    EXPECT_EQ(path.GetKind(), 0);
    EXPECT_TRUE(path.GetClosed());
    EXPECT_EQ(path.GetPrecision(), 4);
    // Kind 2 is not taken over by the setter, whereas the chunk loader keeps a stored 2.
    path.SetKind(2);
    EXPECT_EQ(path.GetKind(), 0);
    path.SetKind(1);
    EXPECT_EQ(path.GetKind(), 1);
    // Precision is clamped to 0..8 rather than refused: 12 becomes 8 and -3 becomes 0.
    path.SetPrecision(12);
    EXPECT_EQ(path.GetPrecision(), 8);
    path.SetPrecision(-3);
    EXPECT_EQ(path.GetPrecision(), 0);

    CPath p;
    p.SetClosed(false);
    // AddPoint returns the index of the new point.
    EXPECT_EQ(p.AddPoint(0, 0, 100), 0);
    EXPECT_EQ(p.AddPoint(10, 0, 100), 1);
    p.InsertPoint(2, 20, 0, 100);   // at the count: appended
    p.InsertPoint(4, 99, 99, 100);  // beyond: ignored
    // Inserting at 0 shifts the rest up, giving x values -10, 0, 10, 20. The change then hits the
    // former first point at index 1, and index 4 is already out of range.
    p.InsertPoint(0, -10, 0, 100);
    p.ChangePoint(1, 1, 1, 50);
    p.ChangePoint(4, 9, 9, 9);
    p.DeletePoint(3);
    // The first delete took (20, 0), so index 3 now equals the count and this second call must do
    // nothing.
    p.DeletePoint(3);
    p.DeletePoint(-1);
    EXPECT_EQ(ControlPointsOf(p), (Points{{-10, 0}, {1, 1}, {10, 0}}));
    EXPECT_EQ(p.GetPoint(1).speed, 50.0f);
    // A read out of range gives a point at 0, 0 with speed 1, unlike the speed of 100 that an
    // empty path reports for a position.
    const PathPoint outside = p.GetPoint(3);
    EXPECT_EQ(outside.x, 0.0f);
    EXPECT_EQ(outside.y, 0.0f);
    EXPECT_EQ(outside.speed, 1.0f);
    EXPECT_EQ(CurveOf(p).size(), 3u) << "every edit recomputes the curve";

    CPath other;
    other.AddPoint(5, 5, 100);
    p.Append(&other);
    p.Append(nullptr);
    EXPECT_EQ(ControlPointsOf(p).back(), std::make_pair(5.0f, 5.0f));
    // The path has 4 points here, so appending it to itself gives 8. The copy must go by the count
    // from before the call, since the path grows while it is being read.
    p.Append(&p);
    EXPECT_EQ(p.GetCount(), 8);
    p.Clear();
    EXPECT_EQ(p.GetCount(), 0);
    EXPECT_EQ(p.GetLength(), 0.0f);
    EXPECT_EQ(p.GetCurveCount(), 0);
}

TEST_F(PathsTest, TransformsWorkAboutTheCentreOfTheControlPoints) {
    const std::vector<PathPoint> base = {{0, 0, 100}, {100, 0, 100}, {100, 50, 100}};
    const struct {
        const char* name;
        // The lambdas below capture nothing, which is what lets them convert to this plain
        // function pointer.
        void (*apply)(CPath*);
        // The centre is the middle of the bounding box, (50, 25) for the base points, not their
        // average. Mirroring turns x into 100 - x and flipping turns y into 50 - y. Rotating by 90
        // takes the offset (-50, -25) of the first point to (-25, 50), hence (25, 75).
        Points expected;
    } rows[] = {
        {"reverse", [](CPath* p) { p->Reverse(); }, {{100, 50}, {100, 0}, {0, 0}}},
        {"mirror", [](CPath* p) { p->Mirror(); }, {{100, 0}, {0, 0}, {0, 50}}},
        {"flip", [](CPath* p) { p->Flip(); }, {{0, 50}, {100, 50}, {100, 0}}},
        {"rotate 90: anticlockwise on screen", [](CPath* p) { p->Rotate(90); }, {{25, 75}, {25, -25}, {75, -25}}},
        {"scale 2, 0.5", [](CPath* p) { p->Scale(2, 0.5f); }, {{-50, 12.5f}, {150, 12.5f}, {150, 37.5f}}},
        {"shift", [](CPath* p) { p->Shift(3, -4); }, {{3, -4}, {103, -4}, {103, 46}}},
    };
    for (const auto& row : rows) {
        CPath path;
        Fill(&path, base, 0, false);
        row.apply(&path);
        const Points got = ControlPointsOf(path);
        ASSERT_EQ(got.size(), row.expected.size()) << row.name;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].first, row.expected[i].first, 1e-3) << row.name << " point " << i;
            EXPECT_NEAR(got[i].second, row.expected[i].second, 1e-3) << row.name << " point " << i;
        }
        // An open straight path has one curve point per control point, so 3 shows that the curve
        // is still filled after the transform.
        EXPECT_EQ(CurveOf(path).size(), 3u) << row.name;
    }
    CPath single;
    single.AddPoint(4, 5, 100);
    single.Reverse();
    EXPECT_EQ(ControlPointsOf(single), (Points{{4, 5}}));
}

TEST_F(PathsTest, TheTableAddsDeletesDuplicatesAndAssigns) {
    EXPECT_EQ(Path_Add(), 0);
    EXPECT_EQ(Path_Add(), 1);
    EXPECT_STREQ(Path_Name(1), "__newpath1");
    Path_Data(0)->AddPoint(1, 2, 100);
    Path_Data(0)->AddPoint(3, 4, 100);

    // The copy goes into a new slot at the end and gets a name made from its own index, not the
    // name of its source.
    const int32_t copy = Path_Duplicate(0);
    EXPECT_EQ(copy, 2);
    EXPECT_STREQ(Path_Name(2), "__newpath2");
    EXPECT_EQ(ControlPointsOf(*Path_Data(2)), (Points{{1, 2}, {3, 4}}));
    EXPECT_EQ(Path_Duplicate(9), -1);

    EXPECT_TRUE(Path_Delete(1));
    EXPECT_FALSE(Path_Delete(1));
    EXPECT_FALSE(Path_Exists(1));
    EXPECT_STREQ(Path_Name(1), "<undefined>");
    EXPECT_STREQ(Path_Name(-1), "<undefined>");
    // Deleting leaves a hole instead of moving later paths down, so indices stay valid. Path_Count
    // includes the hole; Path_CountExisting does not.
    EXPECT_EQ(Path_Count(), 3);
    EXPECT_EQ(Path_CountExisting(), 2);
    EXPECT_EQ(Path_CountUsed(), 2);

    EXPECT_TRUE(Path_Assign(1, 0)) << "an empty slot gets a new path";
    EXPECT_EQ(ControlPointsOf(*Path_Data(1)), (Points{{1, 2}, {3, 4}}));
    // A slot without a path reads as "<undefined>", but a path assigned into a deleted slot has a
    // null name. Callers of Path_Name must be ready for both.
    EXPECT_EQ(Path_Name(1), nullptr) << "its name slot is left as it is";
    EXPECT_FALSE(Path_Assign(5, 0));
    EXPECT_FALSE(Path_Assign(0, 7));
    // Path_Assign also returns false for bad indices, so only the printed text tells the
    // self-assignment case apart.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(Path_Assign(0, 0));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("ERROR: Can not assign a path to itself!"), std::string::npos) << printed;

    EXPECT_EQ(Path_Find("__newpath2"), 2);
    // Slot 1 holds a path again by now, but with a null name, so the search has to get past that
    // slot without a match.
    EXPECT_EQ(Path_Find("__newpath1"), -1) << "a deleted path is not found";
    // Three slots are in use, hole included, so 20 more make 23 and the last new index is 22.
    for (int i = 0; i < 20; ++i) Path_Add();
    EXPECT_EQ(Path_Count(), 23);
    EXPECT_STREQ(Path_Name(22), "__newpath22");
    Path_FreeAll();
    EXPECT_EQ(Path_Count(), 0);
}

TEST_F(PathsTest, ThePathChunkLoadsEveryEntry) {
    zvtools::DataFileWriter w;
    zvtools::PathDef a;
    a.name = "pth_twin";
    a.kind = 2;
    a.precision = 12;
    a.closed = true;
    a.points = {{0, 0, 100}, {100, 0, 100}, {100, 100, 100}};
    zvtools::AddPath(w, a);
    // The absent entry still takes index 1, which puts the next path at 2.
    zvtools::AddAbsentPath(w);
    zvtools::PathDef b;
    b.name = "pth_twin";
    b.kind = 1;
    b.points = {{0, 0, 100}, {30, 40, 100}};
    zvtools::AddPath(w, b);
    LoadResult r = LoadWriter(w);
    ASSERT_TRUE(r.preScan && r.dispatch) << r.output;

    EXPECT_EQ(Path_Count(), 3);
    EXPECT_FALSE(Path_Exists(1));
    EXPECT_EQ(Path_Find("pth_twin"), 0) << "the lower index";
    CPath* first = Path_Data(0);
    EXPECT_EQ(first->GetKind(), 2) << "kept as stored";
    EXPECT_EQ(first->GetPrecision(), 8) << "clamped as the setter clamps";
    EXPECT_TRUE(first->GetClosed());
    // The closed triangle measures 100 + 100 + 141.4 along its straight sides; a smooth curve
    // would cut the corners and come out shorter.
    EXPECT_NEAR(first->GetLength(), 200.0f + 100.0f * std::sqrt(2.0f), 1e-3) << "an unknown kind is straight";
    EXPECT_EQ(Path_Data(2)->GetKind(), 1);
    EXPECT_FALSE(Path_Data(2)->GetClosed());
    // A smooth open path of two points has no corner to round, so it is the straight line of
    // length 50 from (0,0) to (30,40).
    EXPECT_FLOAT_EQ(Path_Data(2)->GetLength(), 50.0f);
}

// A closed smooth curve ends on a copy of its own first point; that copy
// must survive the curve array moving when it grows for it. Every count and
// precision here lands the closing point on a different fill of the array.
TEST_F(PathsTest, AClosedSmoothCurveEndsOnItsFirstPointWhateverItsSize) {
    for (int32_t precision = 0; precision <= 3; ++precision) {
        for (int32_t n = 3; n <= 70; ++n) {
            SCOPED_TRACE("precision " + std::to_string(precision) + ", " + std::to_string(n) + " points");
            std::vector<PathPoint> points;
            for (int32_t i = 0; i < n; ++i) {
                const float a = 2.0f * 3.1415927f * static_cast<float>(i) / static_cast<float>(n);
                // The large radius keeps the arms long. Even with 70 points neighbours are about
                // 90 apart, so splitting runs to full precision instead of stopping early on short
                // arms, and the count below holds.
                points.push_back({1000.0f * std::cos(a), 1000.0f * std::sin(a), 100.0f});
            }
            CPath path;
            Fill(&path, points, 1, true, precision);
            const int32_t interior = n * ((1 << precision) - 1);
            // Each of the n corners gives 2^precision - 1 points, and one closing point follows:
            // 11 corners at precision 1 give 11 + 1 = 12. At precision 0 there is nothing to
            // close, so the curve is empty rather than one point long.
            ASSERT_EQ(path.GetCurveCount(), interior == 0 ? 0 : interior + 1);
            if (interior == 0) continue;
            const PathCurvePoint& first = path.GetCurve()[0];
            const PathCurvePoint& last = path.GetCurve()[path.GetCurveCount() - 1];
            EXPECT_EQ(last.x, first.x);
            EXPECT_EQ(last.y, first.y);
            EXPECT_EQ(last.speed, first.speed);
            // Each curve point carries the distance travelled so far. The closing copy therefore
            // shares position and speed with the first point but has the full length.
            EXPECT_FLOAT_EQ(last.length, path.GetLength());
        }
    }
}

// Paths as a data file stores them: a closed smooth path of 11 points at
// precision 1 (the closing point is appended exactly when the curve array is
// full), and precisions far outside 0..8, which the splitting would otherwise
// follow one level per unit into an unbounded curve.
TEST_F(PathsTest, TheChunkClampsPrecisionAndClosesSmoothPaths) {
    const struct {
        const char* name;
        int32_t precision;
        // A huge radius keeps the arms long at each level, so only the clamp ends the splitting.
        float radius;
        int32_t expectedPrecision;
    } rows[] = {
        {"11 points at precision 1", 1, 100.0f, 1},
        {"precision 1000, huge arms", 1000, 1e9f, 8},
        {"precision above the int range of any depth", 0x7fffffff, 1e15f, 8},
        {"negative precision", -1000, 100.0f, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        zvtools::DataFileWriter w;
        zvtools::PathDef def;
        def.name = "pth_ring";
        def.kind = 1;
        def.closed = true;
        def.precision = row.precision;
        for (int i = 0; i < 11; ++i) {
            const float a = 2.0f * 3.1415927f * static_cast<float>(i) / 11.0f;
            def.points.push_back({row.radius * std::cos(a), row.radius * std::sin(a), 100.0f});
        }
        zvtools::AddPath(w, def);
        LoadResult r = LoadWriter(w);
        ASSERT_TRUE(r.preScan && r.dispatch) << r.output;
        const CPath* path = Path_Data(0);
        ASSERT_NE(path, nullptr);
        EXPECT_EQ(path->GetPrecision(), row.expectedPrecision);
        // At the clamped precision of 8 this is 11 * 255 = 2805 points, with the closing one at
        // index 2805.
        const int32_t interior = 11 * ((1 << row.expectedPrecision) - 1);
        ASSERT_EQ(path->GetCurveCount(), interior == 0 ? 0 : interior + 1);
        if (interior == 0) continue;
        const PathCurvePoint* curve = path->GetCurve();
        EXPECT_EQ(curve[interior].x, curve[0].x);
        EXPECT_EQ(curve[interior].y, curve[0].y);
        EXPECT_GT(path->GetLength(), 0.0f);
        // The next row looks for its path at index 0 again, so the table is emptied first.
        Path_FreeAll();
    }
}

TEST_F(PathsTest, AMalformedPathChunkFailsTheLoad) {
    const struct {
        const char* name;
        // Offset 0 is the number of paths and offset 4 the first path's position, which counts
        // from the start of the file, not of the body.
        uint32_t offset;  // in the body; 0xffffffff: the first entry's point count
        uint32_t value;
        const char* message;
    } rows[] = {
        {"count beyond the body", 0, 50, "Chunk PATH: its 50 path offsets do not fit in it"},
        {"entry beyond the file", 4, 0x7ffffff0, "Chunk PATH: path 0 lies outside the file"},
        {"points beyond the file", 0xffffffff, 0x100000, "Chunk PATH: the 1048576 points of path 0 lie outside the file"},
    };
    for (const auto& row : rows) {
        zvtools::DataFileWriter w;
        zvtools::PathDef p;
        p.name = "pth";
        p.points = {{0, 0, 100}};
        zvtools::AddPath(w, p);
        std::vector<uint8_t> bytes = Build(w);
        const uint32_t body = w.Report().Find("PATH")->body;
        uint32_t at = body + row.offset;
        // The marker is no real offset: the sum above merely wraps around as unsigned arithmetic
        // and is replaced here. The entry's position is read from the chunk, and its point count
        // lies 16 bytes into the entry.
        if (row.offset == 0xffffffff) {
            uint32_t entry;
            memcpy(&entry, &bytes[body + 4], 4);
            at = entry + 16;
        }
        // Four bytes are overwritten in place, so the file keeps its size and the rest of its
        // layout, and the error comes from this one value.
        memcpy(&bytes[at], &row.value, 4);
        LoadResult r = LoadBytes(bytes);
        EXPECT_FALSE(r.dispatch) << row.name;
        EXPECT_NE(r.output.find(row.message), std::string::npos) << row.name << "\n" << r.output;
    }
}

}  // namespace
