// Asynchronous buffer saves and loads, and the request list that delivers
// their events: the list's own pass does the work and performs event 72 with
// a map of "id", "status" and "error".
#include <functional>
#include <map>

#include "buffer_test_support.h"
#include "data/buffer_async.h"
#include "data/data.h"
#include "data/ds_map.h"
#include "data/ds_tables.h"
#include "foundation/load_save.h"
#include "io/io.h"
#include "foundation/file_utils.h"
#include "data/async_requests.h"

namespace {

// What one event carried. The values are copied out because the map is destroyed once the event is
// over; the map id is kept so that a test can check this.
struct Delivered {
    int32_t event;
    int32_t map;
    std::map<std::string, Value> values;
};

std::vector<Delivered>& Events() {
    static std::vector<Delivered> events;
    return events;
}

// Game code run inside the event, when a test wants some.
std::function<void()>& EventCode() {
    static std::function<void()> code;
    return code;
}

// Stands in for the core's event dispatch: records what the event carried.
void RecordEvent(int32_t eventNumber) {
    Delivered d{eventNumber, Async_LoadMap, {}};
    DsMutexHold hold;
    // If the id names no map, the event is still recorded, with no values.
    if (CDS_Map* map = GetDsMap(Async_LoadMap)) {
        for (DsMapEntry* e = map->FindFirst(); e; e = map->FindNext(&e->key)) {
            Value v;
            RValue_Copy(v.raw(), &e->value);
            d.values[std::string(e->key.str->text)] = v;
        }
    }
    // Recorded before the test's own code runs, so that code already finds its event in Events()
    // and can use the count to tell the first event from later ones.
    Events().push_back(d);
    if (EventCode()) EventCode()();
}

Value Num(double d) { return Value::Real(d); }

// Swaps the host's event routine for RecordEvent during each test and restores the real one
// afterwards. Requests live in a process-wide list, so SetUp also drains that list before the test
// begins.
class BufferAsync : public BufferTest {
protected:
    void SetUp() override {
        BufferTest::SetUp();
        realPerformEvent = Data_Host.Async_PerformEvent.Get();
        Data_Host.Async_PerformEvent.Fill(&RecordEvent);
        area = SaveArea("bufasync");
        Events().clear();
        EventCode() = nullptr;
        // Runs after RecordEvent is installed and the event code is cleared, so leftovers are
        // merely recorded, and the second clear then drops them.
        Async_ProcessRequests();  // nothing left over from an earlier test
        Events().clear();
    }
    void TearDown() override {
        EventCode() = nullptr;
        // The group option "temprloc" can add an allowed folder, which would otherwise still be
        // allowed in the next test.
        LoadSave_ClearAllowedPaths();
        Data_Host.Async_PerformEvent.Fill(realPerformEvent);
        BufferTest::TearDown();
    }

    // Makes a buffer of exactly the given bytes with alignment 1, so its size equals the text's
    // length and no padding shows up in comparisons.
    int32_t Filled(const std::string& bytes, int32_t kind = BUFFER_FIXED) {
        int32_t b = CreateBuffer(static_cast<int32_t>(bytes.size()), kind, 1);
        GetIBuffer(b)->WriteBlock(bytes.data(), static_cast<int32_t>(bytes.size()), 1);
        return b;
    }

    std::string area;
    void (*realPerformEvent)(int32_t) = nullptr;
};

TEST_F(BufferAsync, SaveOutsideAGroupDeliversItsIdAndWritesUnderDefault) {
    std::string bytes;
    // Each byte equals its own offset, so a region saved from the wrong place would differ from
    // the expected one.
    for (int i = 0; i < 200; ++i) bytes.push_back(static_cast<char>(i));
    int32_t b = Filled(bytes);
    int32_t id = static_cast<int32_t>(Call("buffer_save_async", {Num(b), Value::String("Slot.dat"), Num(50), Num(100)}).real());
    ASSERT_GE(id, 0);
    // Offset 60 lies inside the saved region 50 to 149, so a save that read the buffer only during
    // the pass would write this 0.
    GetIBuffer(b)->Poke(60, BUFFER_U8, Num(0).raw());  // later changes do not reach the save
    EXPECT_FALSE(std::filesystem::exists(area + "default/slot.dat")) << "nothing happens before the pass";

    Async_ProcessRequests();
    ASSERT_EQ(Events().size(), 1u);
    const Delivered& d = Events()[0];
    EXPECT_EQ(d.event, 72);
    EXPECT_EQ(d.values.size(), 3u);
    EXPECT_EQ(d.values.at("id").real(), id);
    EXPECT_EQ(d.values.at("status").real(), 1);
    EXPECT_EQ(d.values.at("error").real(), 0);
    // The name was given as "Slot.dat": file names are lowered, and a save outside a group goes
    // under "default/".
    EXPECT_EQ(ReadBytes(area + "default/slot.dat"), bytes.substr(50, 100));
    EXPECT_EQ(GetDsMap(d.map), nullptr) << "the map is gone after the event";
    EXPECT_EQ(Async_LoadMap, -1);
    EXPECT_EQ(Async_RequestList(), nullptr);
    for (const auto& entry : std::filesystem::directory_iterator(area + "default")) {
        EXPECT_EQ(entry.path().filename(), "slot.dat") << "no temporary file is left";
    }

    // A region outside the buffer is clamped into it.
    id = static_cast<int32_t>(Call("buffer_save_async", {Num(b), Value::String("tail.dat"), Num(190), Num(100)}).real());
    Async_ProcessRequests();
    // The buffer holds 200 bytes, so from offset 190 only 10 of the 100 requested can be written.
    EXPECT_EQ(ReadBytes(area + "default/tail.dat"), bytes.substr(190));
}

TEST_F(BufferAsync, AGroupCollectsFilesIntoItsFolder) {
    int32_t first = Filled("first");
    int32_t second = Filled("second");
    Call("buffer_async_group_begin", {Value::String("Saves")});
    // Inside a group a save returns -1, because the request and its id are made only when the
    // group ends.
    EXPECT_EQ(Call("buffer_save_async", {Num(first), Value::String("a.bin"), Num(0), Num(5)}).real(), -1);
    // Queues the same name again with other content, so the file left on disk shows the order of
    // writing.
    EXPECT_EQ(Call("buffer_save_async", {Num(second), Value::String("a.bin"), Num(0), Num(6)}).real(), -1);
    EXPECT_EQ(Call("buffer_save_async", {Num(second), Value::String("b.bin"), Num(0), Num(6)}).real(), -1);
    int32_t id = static_cast<int32_t>(Call("buffer_async_group_end", {}).real());
    ASSERT_GE(id, 0);
    Async_ProcessRequests();
    // Three files, but one request and therefore one event for the whole group.
    ASSERT_EQ(Events().size(), 1u);
    EXPECT_EQ(Events()[0].values.at("id").real(), id);
    EXPECT_EQ(ReadBytes(area + "saves/a.bin"), "first") << "the first queued is written last";
    // The folder is the group's name, lowered like the file names, and takes the place of
    // "default/".
    EXPECT_EQ(ReadBytes(area + "saves/b.bin"), "second");
}

TEST_F(BufferAsync, ALoadHoldsItsBufferUntilTheEvent) {
    WriteBytes(area + "default/in.bin", "loaded!");
    int32_t grow = CreateBuffer(0, BUFFER_GROW, 1);
    int32_t fixed = Filled("abcd");
    // A size of -1 asks for the whole file; the zero-sized grow buffer then has to grow to 7 bytes
    // to hold it.
    int32_t id = static_cast<int32_t>(Call("buffer_load_async", {Num(grow), Value::String("in.bin"), Num(0), Num(-1)}).real());
    ASSERT_GE(id, 0);
    Call("buffer_load_async", {Num(fixed), Value::String("in.bin"), Num(1), Num(-1)});
    // A queued load counts as a user of its buffer, so the deletion is refused with a report and
    // the buffer must still be there for the load to fill.
    Call("buffer_delete", {Num(grow)});
    EXPECT_EQ(LastFatal(), "Cannot delete buffer, it's in use by 1 others");
    ASSERT_NE(GetIBuffer(grow), nullptr);

    Async_ProcessRequests();
    ASSERT_EQ(Events().size(), 2u);
    EXPECT_EQ(Events()[1].values.at("id").real(), id) << "requests are pushed at the head, so the later is first";
    EXPECT_EQ(Events()[1].values.at("status").real(), 1);
    EXPECT_EQ(BufferBytes(GetIBuffer(grow)), "loaded!") << "a grow buffer grows";
    // The offset 1 applies to the buffer and not to the file: the "a" at offset 0 stays, and the
    // three bytes left take "loa" from "loaded!", which gives "aloa".
    EXPECT_EQ(BufferBytes(GetIBuffer(fixed)), "aloa") << "a fixed one takes what fits";
    FatalReports().clear();
    // The load has given up its hold after the event, so the same deletion now succeeds.
    Call("buffer_delete", {Num(grow)});
    EXPECT_TRUE(FatalReports().empty());
    EXPECT_EQ(GetIBuffer(grow), nullptr);
}

TEST_F(BufferAsync, AMissingFileGivesStatusZeroAndLeavesTheBuffer) {
    int32_t b = Filled("keep");
    Call("buffer_load_async", {Num(b), Value::String("nowhere.bin"), Num(0), Num(-1)});
    // A name that climbs out of the folder is treated like a missing file: the request is still
    // made and its event reports status 0.
    Call("buffer_load_async", {Num(b), Value::String("../outside.bin"), Num(0), Num(-1)});
    Async_ProcessRequests();
    ASSERT_EQ(Events().size(), 2u);
    EXPECT_EQ(Events()[0].values.at("status").real(), 0);
    EXPECT_EQ(Events()[1].values.at("status").real(), 0);
    EXPECT_EQ(BufferBytes(GetIBuffer(b)), "keep");
    // A failed load must release its hold as well, or the buffer could never be deleted.
    EXPECT_EQ(GetIBuffer(b)->userCount, 0);

    int32_t saved = Filled("x");
    Call("buffer_save_async", {Num(saved), Value::String("../escape.bin"), Num(0), Num(1)});
    Async_ProcessRequests();
    EXPECT_EQ(Events().back().values.at("status").real(), 0) << "a name out of the save area fails";
    // The status alone would not show a file written before the failure, so the disk is checked
    // too.
    EXPECT_FALSE(std::filesystem::exists(area + "escape.bin"));
}

TEST_F(BufferAsync, LoadGroupsComeAllFromTheBundleOrAllFromTheSaveArea) {
    // The bundle is found relative to the working directory, which is why the process moves into
    // the new folder before writing "assets/".
    EnterBundleFolder("bufasync");
    WriteBytes("assets/one.bin", "1");
    WriteBytes("assets/two.bin", "22");
    int32_t a = CreateBuffer(0, BUFFER_GROW, 1);
    int32_t b = CreateBuffer(0, BUFFER_GROW, 1);
    Call("buffer_async_group_begin", {Value::String("levels")});
    Call("buffer_load_async", {Num(a), Value::String("one.bin"), Num(0), Num(-1)});
    Call("buffer_load_async", {Num(b), Value::String("two.bin"), Num(0), Num(-1)});
    int32_t id = -1;
    // The lines are printed by the group's end, so the choice between bundle and save area is made
    // there, before any pass loads a byte.
    std::string printed = ConsoleOf([&] { id = static_cast<int32_t>(Call("buffer_async_group_end", {}).real()); });
    EXPECT_GE(id, 0);
    // The last queued file is checked first, the same reversed order in which a group's files are
    // written. Both files are found in the bundle, so the counts agree and the group is accepted.
    EXPECT_EQ(printed, "LOAD: checking file two.bin\nLOAD: checking file one.bin\nLOAD: numFiles 2, numBundleFiles 2\n");
    Async_ProcessRequests();
    EXPECT_EQ(BufferBytes(GetIBuffer(a)), "1");
    EXPECT_EQ(BufferBytes(GetIBuffer(b)), "22");

    // Exists only in the save area, while one.bin exists in the bundle. The next group therefore
    // has one file from each side and has to be refused.
    WriteBytes(area + "saved.bin", "s");
    Call("buffer_async_group_begin", {Value::String("mixed")});
    Call("buffer_load_async", {Num(a), Value::String("one.bin"), Num(0), Num(-1)});
    Call("buffer_load_async", {Num(b), Value::String("saved.bin"), Num(0), Num(-1)});
    ConsoleOf([&] { EXPECT_EQ(Call("buffer_async_group_end", {}).real(), -1); });
    EXPECT_EQ(LastFatal(), "Do not mix buffer loads from bundle and savedata in one group.");
    EXPECT_EQ(GetIBuffer(a)->userCount, 0) << "the refused loads give their buffers back";
    EXPECT_EQ(GetIBuffer(b)->userCount, 0);
    Async_ProcessRequests();
    // The single event belongs to the first group, so the refused one added nothing.
    EXPECT_EQ(Events().size(), 1u) << "no request was made";
}

TEST_F(BufferAsync, GroupMisuseIsReported) {
    int32_t b = Filled("x");
    // Each case runs its steps and is judged by the last report only. The reporting routine of
    // this test program returns, so the calls carry on after an error.
    const struct {
        const char* name;
        std::function<void()> steps;
        const char* report;
    } cases[] = {
        {"a second group", [] { Call("buffer_async_group_begin", {Value::String("g")});
                                Call("buffer_async_group_begin", {Value::String("h")}); },
         "only one buffer group at a time"},
        {"a space in the name", [] { Call("buffer_async_group_begin", {Value::String("a b")}); },
         "Group name should not contain whitespace or slash characters."},
        {"a slash in the name", [] { Call("buffer_async_group_begin", {Value::String("a/b")}); },
         "Group name should not contain whitespace or slash characters."},
        {"an end without a begin", [] { Call("buffer_async_group_end", {}); }, "no matching buffer_group_begin"},
        {"an empty group", [] { Call("buffer_async_group_begin", {Value::String("g")});
                                Call("buffer_async_group_end", {}); },
         "no content in group to save"},
        {"a load after a save", [b] { Call("buffer_async_group_begin", {Value::String("g")});
                                      Call("buffer_save_async", {Num(b), Value::String("s"), Num(0), Num(1)});
                                      Call("buffer_load_async", {Num(b), Value::String("l"), Num(0), Num(1)}); },
         "mixing async save and loads in the same group"},
        {"a bad index", [] { Call("buffer_save_async", {Num(40), Value::String("s"), Num(0), Num(1)}); },
         "Illegal Buffer Index 40"},
    };
    for (const auto& c : cases) {
        FatalReports().clear();
        c.steps();
        EXPECT_EQ(LastFatal(), c.report) << c.name;
        // Close whatever the case left open.
        FatalReports().clear();
        // Some cases leave no group open, and then this call makes a report of its own. That is
        // why the reports are cleared again at the top of the loop.
        Call("buffer_async_group_end", {});
        Async_ProcessRequests();
    }
    EXPECT_EQ(GetIBuffer(b)->userCount, 0);

    // Whatever a mixing error leaves queued (the error returning), no buffer
    // stays held by a load that never runs.
    Call("buffer_async_group_begin", {Value::String("g2")});
    Call("buffer_load_async", {Num(b), Value::String("l"), Num(0), Num(1)});
    // The hold is taken when the load is queued, not when the group ends or the pass runs.
    EXPECT_EQ(GetIBuffer(b)->userCount, 1);
    Call("buffer_save_async", {Num(b), Value::String("s.bin"), Num(0), Num(1)});
    EXPECT_EQ(LastFatal(), "mixing async save and loads in the same group");
    Call("buffer_async_group_end", {});
    // The cases above may have delivered events, which must not count towards the single one
    // expected below.
    Events().clear();
    Async_ProcessRequests();
    EXPECT_EQ(Events().size(), 1u);
    EXPECT_EQ(GetIBuffer(b)->userCount, 0) << "no buffer stays held for a load that never runs";
}

TEST_F(BufferAsync, GroupOptions) {
    EXPECT_EQ(Call("buffer_async_group_option", {Value::String("showdialog"), Num(1)}).real(), 1);
    EXPECT_EQ(Call("buffer_async_group_option", {Value::String("subtitle"), Value::String("Saving")}).real(), 1);
    // This option returns 0 just as the unknown one below does, so for the unknown option the
    // printed line is compared as well.
    EXPECT_EQ(Call("buffer_async_group_option", {Value::String("saveslotsize"), Num(3)}).real(), 0);
    Value result;
    std::string printed =
        ConsoleOf([&] { result = Call("buffer_async_group_option", {Value::String("volume"), Num(1)}); });
    EXPECT_EQ(result.real(), 0);
    EXPECT_EQ(printed, "unknown option volume passed to F_BUFFER_Async_Group_Option\n");

    // "temprloc" may name a folder of the save area; names in it are saves
    // of the save area like any other.
    std::string folder = area + "Temp/";
    printed = ConsoleOf([&] {
        EXPECT_EQ(Call("buffer_async_group_option", {Value::String("temprloc"), Value::String(folder.c_str())}).real(), 0);
    });
    // The option returns 0 here too, so silence and the folder check that follows are what show it
    // was accepted.
    EXPECT_EQ(printed, "");
    EXPECT_TRUE(LoadSave_IsAllowedFolder((folder + "x").c_str()));
    int32_t b = Filled("T");
    Call("buffer_save", {Num(b), Value::String((folder + "Direct.bin").c_str())});
    // The path is given with capitals, and both the folder and the file name are lowered on disk.
    EXPECT_EQ(ReadBytes(area + "temp/direct.bin"), "T");

    // A folder outside the save area is refused with one line; names in it
    // stay confined to the save area.
    const std::string outside = TestFolder("bufasync_temp") + "/";
    // Begins with the save area's own path but climbs out of it, so comparing prefixes alone would
    // wrongly accept it.
    const std::string climbing = area + "../";
    for (const std::string& refused : {outside, climbing}) {
        printed = ConsoleOf([&] {
            Call("buffer_async_group_option", {Value::String("temprloc"), Value::String(refused.c_str())});
        });
        EXPECT_EQ(printed, "buffer_async_group_option: temprloc " + refused + " lies outside the save area; refused\n");
    }
    // An absolute name in the refused folder must not be written there, even though the option was
    // called with that folder.
    Call("buffer_save", {Num(b), Value::String((outside + "Direct.bin").c_str())});
    EXPECT_FALSE(std::filesystem::exists(outside + "Direct.bin")) << "a refused folder led a save outside";
    EXPECT_FALSE(LoadSave_IsAllowedFolder((outside + "x").c_str()));
}

// ---- the request list itself

TEST_F(BufferAsync, PostedEventsArriveInOrderAndTheirMapsAreDestroyed) {
    int32_t first = CreateDsMap(1, "n", 1.0, nullptr);
    int32_t second = CreateDsMap(1, "n", 2.0, nullptr);
    int32_t quiet = CreateDsMap(1, "n", 3.0, nullptr);
    PostAsyncEvent(first, 62);
    PostAsyncEvent(second, 75);
    // Posted between the others so that the checks below show it is skipped without disturbing
    // their order.
    PostAsyncEvent(quiet, 50);
    int32_t buffer = CreateBuffer(4, BUFFER_FIXED, 1);
    PostAsyncBufferEvent(CreateDsMap(0), buffer, 73);
    EXPECT_TRUE(Events().empty());
    Async_ProcessRequests();
    ASSERT_EQ(Events().size(), 3u) << "an event below 60 performs nothing";
    EXPECT_EQ(Events()[0].event, 62);
    EXPECT_EQ(Events()[0].values.at("n").real(), 1);
    // Unlike buffer requests, which are pushed at the head, posted events keep their posting
    // order: 62, 75, then 73, with 50 leaving no entry.
    EXPECT_EQ(Events()[1].event, 75);
    EXPECT_EQ(Events()[2].event, 73);
    EXPECT_EQ(GetDsMap(first), nullptr);
    EXPECT_EQ(GetDsMap(quiet), nullptr) << "destroyed all the same";
    EXPECT_EQ(GetIBuffer(buffer), nullptr) << "a posted buffer is deleted after its event";
    EXPECT_EQ(Async_LoadMap, -1);
}

TEST_F(BufferAsync, EventCodeMayDestroyTheMapOrPostMore) {
    EventCode() = [] {
        // Only the first event posts another one. Without this condition each event would post a
        // further one and the pass would not run dry.
        if (Events().size() == 1) {
            // RecordEvent has already copied the values, so destroying the map here tests only
            // that the pass copes with a map that is gone before its own clean-up.
            DS_DestroyMapSlot(Async_LoadMap);
            PostAsyncEvent(CreateDsMap(1, "late", 1.0, nullptr), 63);
        }
    };
    PostAsyncEvent(CreateDsMap(0), 62);
    Async_ProcessRequests();
    ASSERT_EQ(Events().size(), 2u) << "an event posted by an event runs in the same pass";
    EXPECT_EQ(Events()[1].event, 63);
    EXPECT_EQ(Async_RequestList(), nullptr);
}

TEST_F(BufferAsync, RequestIdsRiseByOneAndPollingRunsUntilComplete) {
    struct Counter {
        // The completion callback hands its map back through the pointer and returns the number of
        // the event to perform with it.
        static int32_t Complete(HTTP_REQ_CONTEXT*, void*, int32_t* map) {
            *map = CreateDsMap(1, "done", 1.0, nullptr);
            return 62;
        }
        static void Poll(HTTP_REQ_CONTEXT* r) {
            // Counts its own calls in "reserved" and completes on the third, so the first two
            // passes must deliver nothing.
            if (++r->reserved == 3) r->state = HTTP_STATE_COMPLETE;
        }
    };
    // Constructing an entry also puts it on the request list, so the lock is held until both are
    // fully set up, including the poll routine and the inactive flag.
    HttpMutex_Lock();
    HTTP_REQ_CONTEXT* a = new HTTP_REQ_CONTEXT("http://x", 8, Counter::Complete, nullptr, nullptr, false);
    a->onPoll = Counter::Poll;
    HTTP_REQ_CONTEXT* b = new HTTP_REQ_CONTEXT(nullptr, 0, Counter::Complete, nullptr, nullptr, false);
    b->active = 0;
    HttpMutex_Unlock();
    EXPECT_EQ(b->requestId, a->requestId + 1);
    // The response buffer was asked for with 8 bytes; its last byte shows that it starts out
    // filled with 0xFF.
    EXPECT_EQ(a->responseData[7], 0xFF);
    EXPECT_GE(a->headerMap, 0);
    // Copied now because the entry goes away when it completes and can no longer be read after the
    // third pass.
    int32_t header = a->headerMap;
    Async_ProcessRequests();
    Async_ProcessRequests();
    EXPECT_TRUE(Events().empty());
    Async_ProcessRequests();
    ASSERT_EQ(Events().size(), 1u);
    EXPECT_EQ(Events()[0].values.at("done").real(), 1);
    EXPECT_EQ(GetDsMap(header), nullptr) << "the header map goes with its entry";
    EXPECT_EQ(Async_RequestList(), b) << "an inactive entry is passed over";
    // An active entry in the progress state makes the pass deliver an event with its byte counts
    // and id, here 40 of 100, without finishing the request.
    b->state = HTTP_STATE_PROGRESS;
    b->active = 1;
    b->contentLength = 100;
    b->responseLength = 40;
    Async_ProcessRequests();
    ASSERT_EQ(Events().size(), 2u);
    EXPECT_EQ(Events()[1].event, 62);
    EXPECT_EQ(Events()[1].values.at("sizeDownloaded").real(), 40);
    EXPECT_EQ(Events()[1].values.at("contentLength").real(), 100);
    EXPECT_EQ(Events()[1].values.at("id").real(), b->requestId);
    // Completing the entry by hand lets the next pass remove it, which leaves the list empty for
    // later tests.
    b->state = HTTP_STATE_COMPLETE;
    Async_ProcessRequests();
    EXPECT_EQ(Async_RequestList(), nullptr);
}

}  // namespace
