// The remote debugger through the real runner: a client the test starts
// connects on 127.0.0.1, logs in, reads the game structure, stops the game at
// a breakpoint in a Step event, looks at the paused VM, evaluates watches,
// lets the game go and ends it with a watch that sets a global. Every wait is
// bounded.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "file_game.h"
#include "lib/debug_file.h"

namespace {

using namespace filegame;

constexpr uint32_t kMagic = 0xBE11C0DEu;

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

int FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    close(fd);
    return ntohs(a.sin_port);
}

struct Bytes {
    std::vector<uint8_t> b;
    size_t at = 0;
    Bytes& U32(uint32_t v) {
        b.insert(b.end(), reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 4);
        return *this;
    }
    Bytes& U64(uint64_t v) {
        b.insert(b.end(), reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 8);
        return *this;
    }
    Bytes& Str(const std::string& s) {
        U32(static_cast<uint32_t>(s.size() + 1));
        b.insert(b.end(), s.begin(), s.end());
        b.push_back(0);
        return *this;
    }
    Bytes& Raw(const std::vector<uint8_t>& more) {
        b.insert(b.end(), more.begin(), more.end());
        return *this;
    }
    bool Left(size_t n) const { return at + n <= b.size(); }
    uint32_t R32() {
        uint32_t v = 0;
        if (Left(4)) memcpy(&v, b.data() + at, 4);
        at += 4;
        return v;
    }
    uint64_t R64() {
        uint64_t v = 0;
        if (Left(8)) memcpy(&v, b.data() + at, 8);
        at += 8;
        return v;
    }
    double F64() {
        double v = 0;
        if (Left(8)) memcpy(&v, b.data() + at, 8);
        at += 8;
        return v;
    }
    std::string RStr() {
        const uint32_t n = R32();
        std::string s;
        if (n > 0 && Left(n)) s.assign(reinterpret_cast<const char*>(b.data() + at), n - 1);
        at += n;
        return s;
    }
};

std::vector<uint8_t> Request(uint32_t command, const Bytes& payload = Bytes()) {
    Bytes r;
    r.U32(kMagic).U32(44).U32(static_cast<uint32_t>(16 + payload.b.size())).U32(command).Raw(payload.b);
    return r.b;
}

class Client {
public:
    ~Client() { Close(); }
    // Connects (retrying while the runner starts) and logs in.
    bool Attach(int port, int limitMs = 20000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        while (std::chrono::steady_clock::now() < end) {
            m_fd = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(port));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) break;
            Close();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (m_fd < 0) return false;
        std::vector<uint8_t> greeting;
        if (!Read(18, &greeting)) return false;
        if (std::string(reinterpret_cast<char*>(greeting.data())) != "QXA Hello Player!") return false;
        Bytes login;
        login.U32(0x31415851u).U32(0x544E4C43u).U32(16).U32(0);
        Send(login.b);
        std::vector<uint8_t> answer;
        if (!Read(12, &answer)) return false;
        Bytes a;
        a.b = answer;
        return a.R32() == 0x31415851u && a.R32() == 0x52565253u && a.R32() == 12;
    }
    void Send(const std::vector<uint8_t>& bytes) {
        if (m_fd >= 0) (void)send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    // Exactly n bytes within the limit.
    bool Read(size_t n, std::vector<uint8_t>* out, int limitMs = 10000) {
        out->clear();
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        while (out->size() < n && std::chrono::steady_clock::now() < end) {
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            uint8_t chunk[65536];
            const size_t want = n - out->size() < sizeof chunk ? n - out->size() : sizeof chunk;
            const ssize_t got = recv(m_fd, chunk, want, 0);
            if (got <= 0) return false;
            out->insert(out->end(), chunk, chunk + got);
        }
        return out->size() == n;
    }
    // A whole reply: its header, then the rest.
    bool Reply(Bytes* reply, int limitMs = 10000) {
        std::vector<uint8_t> head;
        if (!Read(8, &head, limitMs)) return false;
        Bytes h;
        h.b = head;
        if (h.R32() != kMagic) return false;
        const uint32_t total = h.R32();
        std::vector<uint8_t> rest;
        if (total < 8 || !Read(total - 8, &rest, limitMs)) return false;
        reply->b = head;
        reply->b.insert(reply->b.end(), rest.begin(), rest.end());
        reply->at = 8;
        return true;
    }
    bool Ask(uint32_t command, const Bytes& payload, Bytes* reply, int limitMs = 10000) {
        Send(Request(command, payload));
        return Reply(reply, limitMs);
    }
    // Whether the runner closed the link.
    bool Dropped(int limitMs = 5000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            uint8_t c;
            if (recv(m_fd, &c, 1, 0) <= 0) return true;
        }
        return false;
    }
    void Close() {
        if (m_fd >= 0) close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

// What the game-structure packet says about the code and the Step event.
struct Structure {
    bool parsed = false;
    std::map<std::string, uint32_t> codeIndex;  // by name
    uint64_t stepAddress = 0;
    uint32_t stepCode = 0;
    std::vector<std::string> builtinNames;
    std::vector<std::string> globalNames;
    std::vector<std::string> strings;
    std::vector<std::string> rooms;
    std::map<std::string, uint64_t> scriptAddress;  // first instruction, by name
};

Structure ParseStructure(Bytes& r, bool layerMode) {
    Structure s;
    EXPECT_EQ(r.R32(), 2u);
    EXPECT_EQ(r.R32(), 0x5645525Fu);
    EXPECT_EQ(r.R32(), 9u);
    EXPECT_EQ(r.R32(), 6u);
    EXPECT_EQ(r.R32(), 0x434F4445u);
    const uint32_t codes = r.R32();
    for (uint32_t i = 0; i < codes && r.Left(8); ++i) {
        const uint32_t index = r.R32();
        const std::string name = r.RStr();
        s.codeIndex[name] = index;
        const uint32_t length = r.R32();
        r.at += (length + 3) / 4 * 4;
    }
    EXPECT_EQ(r.R32(), 0x4F424A5Fu);
    const uint32_t objects = r.R32();
    for (uint32_t i = 0; i < objects && r.Left(4); ++i) {
        r.at += 4 * 6;
        r.RStr();
        for (int kind = 0; kind < 15; ++kind) {
            const uint32_t m = r.R32();
            for (uint32_t e = 0; e < m && r.Left(4); ++e) {
                const uint32_t subtype = r.R32();
                const uint32_t code = r.R32();
                const uint64_t address = r.R64();
                r.RStr();
                if (kind == 3 && subtype == 0) {
                    s.stepCode = code;
                    s.stepAddress = address;
                }
            }
        }
    }
    EXPECT_EQ(r.R32(), 0x53435254u);
    const uint32_t scripts = r.R32();
    for (uint32_t i = 0; i < scripts && r.Left(4); ++i) {
        uint64_t address = 0, start = 0;
        if (static_cast<int32_t>(r.R32()) >= 0) {
            address = r.R64();
            start = r.R64();
        }
        s.scriptAddress[r.RStr()] = address + start;
    }
    EXPECT_EQ(r.R32(), 0x46554E43u);
    const uint32_t builtins = r.R32();
    for (uint32_t i = 0; i < builtins && r.Left(4); ++i) s.builtinNames.push_back(r.RStr());
    if (!layerMode) {
        const uint32_t variables = r.R32();
        for (uint32_t i = 0; i < variables && r.Left(4); ++i) r.RStr();
    }
    const uint32_t globals = r.R32();
    for (uint32_t i = 0; i < globals && r.Left(4); ++i) {
        r.R32();
        s.globalNames.push_back(r.RStr());
    }
    const uint32_t instanceNames = r.R32();
    for (uint32_t i = 0; i < instanceNames && r.Left(4); ++i) {
        r.R32();
        r.RStr();
    }
    const uint32_t locals = r.R32();
    for (uint32_t i = 0; i < locals && r.Left(4); ++i) {
        r.RStr();
        const uint32_t k = r.R32();
        for (uint32_t j = 0; j < k && r.Left(4); ++j) {
            r.R32();
            r.RStr();
        }
    }
    if (!layerMode) {
        EXPECT_EQ(r.R64(), 0u);
        const uint32_t strings = r.R32();
        for (uint32_t i = 0; i < strings && r.Left(4); ++i) s.strings.push_back(r.RStr());
    }
    EXPECT_EQ(r.R32(), 0x43434F44u);
    const uint32_t rooms = r.R32();
    for (uint32_t i = 0; i < rooms && r.Left(4); ++i) {
        s.rooms.push_back(r.RStr());
        if (r.R32() != 0xFFFFFFFFu) r.R64();
        const uint32_t m = r.R32();
        for (uint32_t k = 0; k < m && r.Left(4); ++k) {
            r.at += 12;
            r.RStr();
            r.R32();
        }
    }
    EXPECT_EQ(r.R32(), 0x544D4C4Eu);
    const uint32_t timelines = r.R32();
    for (uint32_t i = 0; i < timelines && r.Left(4); ++i) {
        r.RStr();
        r.at += 16 * r.R32();
    }
    EXPECT_EQ(r.at, r.b.size());
    s.parsed = r.at == r.b.size();
    return s;
}

// A watch item: the code's words with a string table and fix-ups.
Bytes WatchItem(uint32_t id, const std::string& assembly, const std::vector<std::string>& strings,
                const std::vector<uint32_t>& stringRefs, const std::string& global = "",
                uint32_t globalOffset = 0) {
    const std::vector<uint32_t> words = zvtools::AssembleWords(assembly);
    EXPECT_FALSE(words.empty()) << assembly;
    Bytes w;
    w.U32(id).Str("watch").U32(static_cast<uint32_t>(words.size() * 4));
    for (uint32_t word : words) w.U32(word);
    if (global.empty()) {
        w.U32(0);
    } else {
        w.U32(1).Str(global).U32(1).U32(0).U32(globalOffset);
    }
    w.U32(0);
    w.U32(static_cast<uint32_t>(strings.size()));
    for (const std::string& s : strings) w.Str(s);
    w.U32(static_cast<uint32_t>(stringRefs.size()));
    for (uint32_t r : stringRefs) w.U32(r);
    return w;
}

// The answer to one watch: its id and a string value.
std::string WatchText(Client& c, const Bytes& item) {
    Bytes payload;
    payload.U32(1).Raw(item.b);
    Bytes r;
    if (!c.Ask(10, payload, &r)) return "<no reply>";
    EXPECT_EQ(r.R32(), 10u);
    EXPECT_EQ(r.R32(), 1u);
    r.R32();
    const uint32_t kind = r.R32();
    if ((kind & 0xFFFFFF) != 1) return "<kind " + std::to_string(kind) + ">";
    return r.RStr();
}

// The game: its Step event counts frames; setting global.quit (the test
// does it with a watch) ends it; so does reaching the frame limit.
void WriteGame(RunnerSandbox& sandbox, int port, bool layerMode, int frameLimit, const std::string& create = "",
               const std::string& more = "") {
    zvtools::DataFileWriter w;
    w.Header().majorVersion = layerMode ? 2 : 1;
    w.Header().lastInstanceId = 100100;
    w.Header().debuggerPort = static_cast<uint32_t>(port);
    w.Header().roomOrder.push_back(0);
    zvtools::ObjectDef o;
    o.name = "obj_debugged";
    const std::string step = more + snippets::Bump("global.frames") +
                             snippets::When("global.quit", 1, snippets::Say("quit") + Do("game_end"), "going") +
                             "push.v global.frames\npush.i " + std::to_string(frameLimit) + "\nset.i.v gt\nbf early\n" + snippets::Say("frames up") +
                             Do("game_end") + "early:\n" + "call.i scr_inner, 0\npopz.v\n";
    o.events = {
        {0, 0, snippets::Code(w, "qxl_Object_obj_debugged_Create_0",
                              snippets::Say("created") +
                                  "push.i 0\npop.v.i global.frames\npush.i 0\npop.v.i global.quit\n" +
                                      "push.i 0\npop.v.i global.boom\n" + create)},
        {3, 0, snippets::Code(w, "qxl_Object_obj_debugged_Step_0", step)},
    };
    w.AddScript("scr_inner", snippets::Code(w, "qxl_Script_scr_inner", "push.i 7\npopz.i\n"));
    zvtools::AddObject(w, o);
    zvtools::RoomEntry room;
    room.name = "rm_debug";
    room.instances = {snippets::Placed(0, 100001)};
    w.Chunk<zvtools::RoomChunk>().rooms.push_back(room);
    std::string error;
    ASSERT_TRUE(sandbox.WriteGame(w, &error)) << error;
}

// Ends the game: a watch stores 1 in global.quit.
void EndGame(Client& c) {
    // "push.i 1" takes two words: the store is the instruction at byte 8 (its
    // operand the word after it), the string push the one at 16.
    EXPECT_EQ(WatchText(c, WatchItem(9, "push.i 1\npop.v.i global.quit\npush.s \"x\"\nconv.s.v\nret.v", {"done"}, {20},
                                     "quit", 8)),
              "done");
}

struct Session {
    RunResult result;
    std::thread runner;
    RunnerSandbox sandbox;
    int port = FreePort();
    std::string create;  // more code for the Create event
    std::string step;    // more code for the Step event
    bool headless = true;
    std::vector<uint8_t> debugFile;  // written beside the game when given
    void Start(bool layerMode, const std::vector<std::string>& extra = {"-debugserver"}, int frameLimit = 1800) {
        WriteGame(sandbox, port, layerMode, frameLimit, create, step);
        if (!debugFile.empty()) sandbox.WriteFile("assets/game.zvdebug", std::string(debugFile.begin(), debugFile.end()));
        std::vector<std::string> args = {"-noaudio"};
        if (headless) args.insert(args.begin(), "-headless");
        args.insert(args.end(), extra.begin(), extra.end());
        runner = std::thread([this, args] { result = sandbox.Run(args, 60); });
    }
    // A test that stops early still waits for its game (which ends by its
    // frame limit) rather than ending the process with the thread running.
    ~Session() {
        if (runner.joinable()) runner.join();
    }
    void Finish() {
        if (runner.joinable()) runner.join();
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(result.exitStatus, 0) << result.errors;
        EXPECT_EQ(result.errors.find("Sanitizer"), std::string::npos) << result.errors;
    }
};

TEST(DebugServer, BreakpointPausesTheStepEventAndWatchesAnswer) {
    Session s;
    s.Start(true);
    Client c;
    ASSERT_TRUE(c.Attach(s.port));

    Bytes r;
    ASSERT_TRUE(c.Ask(15, Bytes(), &r));
    EXPECT_EQ(r.b.size(), 16u);
    ASSERT_TRUE(c.Ask(2, Bytes(), &r));
    const Structure st = ParseStructure(r, true);
    ASSERT_TRUE(st.parsed);
    ASSERT_EQ(st.codeIndex.count("qxl_Object_obj_debugged_Step_0"), 1u);
    EXPECT_EQ(st.stepCode, st.codeIndex.at("qxl_Object_obj_debugged_Step_0"));
    EXPECT_EQ(st.rooms, std::vector<std::string>{"rm_debug"});

    // A breakpoint (no condition) at the Step event's first instruction.
    Bytes set;
    set.U32(1).U64(st.stepAddress).U32(1).U32(0);
    c.Send(Request(9, set));
    // The next frame stops inside it.
    bool paused = false;
    uint64_t code = 0;
    uint32_t position = 99;
    for (int i = 0; i < 200 && !paused; ++i) {
        Bytes flags;
        flags.U32(0);
        ASSERT_TRUE(c.Ask(11, flags, &r));
        EXPECT_EQ(r.R32(), 11u);
        paused = r.R32() == 1;
        if (paused) {
            r.at += 12;
            code = r.R64();
            position = r.R32();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ASSERT_TRUE(paused);
    EXPECT_EQ(code, st.stepAddress);
    EXPECT_EQ(position, 0u);

    // The paused instance's record: 80 fields of 4 bytes in layer mode, then
    // its own variables (none: the game keeps its counters in globals); an
    // unknown id is not found.
    ASSERT_TRUE(c.Ask(7, Bytes().U32(2).U32(100001).U32(0xFFFFFFFFu), &r));
    EXPECT_EQ(r.R32(), 7u);
    EXPECT_EQ(r.R32(), 2u);
    EXPECT_EQ(r.R32(), 100001u);
    EXPECT_EQ(r.R32(), 1u);
    const size_t record = r.at;
    EXPECT_EQ(r.R32(), 100001u);
    EXPECT_EQ(r.R32(), 0u);  // object_index
    r.at = record + 80 * 4;
    EXPECT_EQ(r.R32(), 0u);  // variables
    EXPECT_EQ(r.R32(), 0xFFFFFFFFu);
    EXPECT_EQ(r.R32(), 0u);
    EXPECT_EQ(r.at, r.b.size());

    EXPECT_EQ(WatchText(c, WatchItem(1, "push.i 0\nconv.s.v\nret.v", {"abc"}, {4})), "abc");
    EXPECT_EQ(WatchText(c, WatchItem(2, "push.i 1\npush.i 0\ndiv.i.i\nconv.i.v\nret.v", {}, {})),
              "Unable to evaluate");
    // Fix-ups outside the code, and a position outside any code: answered
    // or ignored, never written.
    EXPECT_EQ(WatchText(c, WatchItem(3, "push.i 0\nconv.s.v\nret.v", {"abc"}, {0xFFFFFFF0u})), "Unable to evaluate");
    Bytes wild;
    wild.U32(1).U64((static_cast<uint64_t>(st.stepCode) << 32) + 0x7FFFFFF0u).U32(1).U32(0);
    c.Send(Request(9, wild));

    // Clear the breakpoint and resume; the game runs on.
    Bytes clear;
    clear.U32(1).U64(st.stepAddress).U32(0).U32(0);
    c.Send(Request(9, clear));
    c.Send(Request(4));
    bool running = false;
    for (int i = 0; i < 100 && !running; ++i) {
        Bytes flags;
        flags.U32(0);
        ASSERT_TRUE(c.Ask(11, flags, &r));
        r.R32();
        running = r.R32() == 0;
    }
    EXPECT_TRUE(running);
    EndGame(c);
    s.Finish();
    const std::string& out = s.result.output;
    EXPECT_NE(out.find("[DbgServer]" + std::to_string(s.port) + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Debugger connected\n"), std::string::npos);
    EXPECT_NE(out.find("Debug_SendGameStructure: packet size"), std::string::npos);
    EXPECT_NE(out.find("quit\n"), std::string::npos);
    EXPECT_EQ(out.find("frames up"), std::string::npos);
}

// Polls the VM state until paused is the wanted value; false after the limit.
bool WaitPaused(Client& c, bool wanted) {
    for (int i = 0; i < 300; ++i) {
        Bytes r;
        Bytes flags;
        flags.U32(0);
        if (!c.Ask(11, flags, &r)) return false;
        r.R32();
        if ((r.R32() == 1) == wanted) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(DebugServer, RestartWhilePausedRunsOnAndArmsTheBreakpointAgain) {
    Session s;
    s.Start(true);
    Client c;
    ASSERT_TRUE(c.Attach(s.port));
    Bytes r;
    ASSERT_TRUE(c.Ask(2, Bytes(), &r));
    const Structure st = ParseStructure(r, true);
    ASSERT_TRUE(st.parsed);
    Bytes set;
    set.U32(1).U64(st.stepAddress).U32(1).U32(0);
    c.Send(Request(9, set));
    ASSERT_TRUE(WaitPaused(c, true));
    c.Send(Request(14));
    // Requests are answered in order, so a paused answer after the restart
    // comes from a new stop: the breakpoint, armed again once the restart
    // was carried out, holds the restarted game.
    ASSERT_TRUE(WaitPaused(c, true));
    Bytes clear;
    clear.U32(1).U64(st.stepAddress).U32(0).U32(0);
    c.Send(Request(9, clear));
    c.Send(Request(4));
    ASSERT_TRUE(WaitPaused(c, false));
    EndGame(c);
    s.Finish();
    // The game started twice.
    size_t created = 0;
    for (size_t at = s.result.output.find("created\n"); at != std::string::npos;
         at = s.result.output.find("created\n", at + 1))
        ++created;
    EXPECT_EQ(created, 2u) << s.result.output;
}

TEST(DebugServer, CallStackNamesTheStepEventThatCalledTheScript) {
    Session s;
    s.Start(false);
    Client c;
    ASSERT_TRUE(c.Attach(s.port));
    Bytes r;
    ASSERT_TRUE(c.Ask(2, Bytes(), &r));
    const Structure st = ParseStructure(r, false);
    ASSERT_TRUE(st.parsed);
    ASSERT_EQ(st.scriptAddress.count("scr_inner"), 1u);
    const uint64_t inner = st.scriptAddress.at("scr_inner");
    Bytes set;
    set.U32(1).U64(inner).U32(1);  // no condition outside layer mode
    c.Send(Request(9, set));
    ASSERT_TRUE(WaitPaused(c, true));
    ASSERT_TRUE(c.Ask(11, Bytes().U32(64), &r));
    EXPECT_EQ(r.R32(), 11u);
    EXPECT_EQ(r.R32(), 1u);
    r.at += 12;
    EXPECT_EQ(r.R64(), inner & ~0xFFFFFFFFull);
    EXPECT_EQ(r.R32(), static_cast<uint32_t>(inner));
    EXPECT_EQ(r.R32(), 100001u);  // self
    EXPECT_EQ(r.R32(), 100001u);  // other
    EXPECT_EQ(r.R32(), 0u);       // locals not asked for
    EXPECT_EQ(r.R32(), 0u);       // self's record not asked for
    EXPECT_EQ(r.R32(), 0u);       // the script has no arguments
    ASSERT_GE(r.R32(), 1u);       // callers
    EXPECT_EQ(r.R64(), st.stepAddress);
    EXPECT_GT(r.R32(), 0u);       // where the Step event goes on
    EXPECT_EQ(r.R32(), 100001u);
    Bytes clear;
    clear.U32(1).U64(inner).U32(0);
    c.Send(Request(9, clear));
    c.Send(Request(4));
    ASSERT_TRUE(WaitPaused(c, false));
    EndGame(c);
    s.Finish();
}

TEST(DebugServer, LegacyGameStructureCarriesNamesAndStrings) {
    Session s;
    s.Start(false);
    Client c;
    ASSERT_TRUE(c.Attach(s.port));
    Bytes r;
    ASSERT_TRUE(c.Ask(2, Bytes(), &r));
    const Structure st = ParseStructure(r, false);
    EXPECT_TRUE(st.parsed);
    EXPECT_NE(std::find(st.strings.begin(), st.strings.end(), "frames up"), st.strings.end());
    EXPECT_NE(std::find(st.builtinNames.begin(), st.builtinNames.end(), "show_debug_message"),
              st.builtinNames.end());
    // Symbol file: none beside the game.
    ASSERT_TRUE(c.Ask(21, Bytes(), &r));
    EXPECT_EQ(r.b.size(), 12u);
    EndGame(c);
    s.Finish();
}

TEST(DebugServer, HostileRequestsDropTheLinkOrGoUnanswered) {
    Session s;
    s.Start(true);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    } drops[] = {
        {"total length 0", Bytes().U32(kMagic).U32(44).U32(0).U32(15).b},
        {"total length beyond 16 MiB", Bytes().U32(kMagic).U32(44).U32(0x7FFFFFFFu).U32(15).b},
    };
    for (const Case& d : drops) {
        Client c;
        ASSERT_TRUE(c.Attach(s.port)) << d.name;
        c.Send(d.bytes);
        EXPECT_TRUE(c.Dropped()) << d.name;
    }
    Client c;
    ASSERT_TRUE(c.Attach(s.port));
    // Bytes that are no request take the ordinary data path: no reply, and
    // the link stays. A read that begins with them is one raw message to
    // its end, so a ping that arrived in the same read goes with them: ping
    // until one is answered.
    c.Send(Bytes().U32(0x01020304u).U32(5).U32(6).U32(7).b);
    Bytes r;
    bool answered = false;
    int pings = 0;
    for (; pings < 6 && !answered; ++pings) answered = c.Ask(15, Bytes(), &r, 5000);
    ASSERT_TRUE(answered);
    // A late answer to an earlier ping must not pass for a later reply.
    while (pings > 1 && c.Reply(&r, 500)) {
    }
    // Counts that cannot fit their request get no reply: the next reply is
    // the ping's.
    c.Send(Request(7, Bytes().U32(0xFFFFFFFFu)));
    c.Send(Request(19, Bytes().U32(0xFFFFFFFFu)));
    c.Send(Request(8, Bytes().U32(1)));  // one reference promised, none sent
    ASSERT_TRUE(c.Ask(15, Bytes(), &r));
    EXPECT_EQ(r.R32(), 15u);
    EXPECT_EQ(r.R32(), 0xFFFFFFFFu);
    // A handle no reply gave names nothing.
    ASSERT_TRUE(c.Ask(8, Bytes().U32(1).U64((1ull << 61) | 77), &r));
    EXPECT_EQ(r.R32(), 8u);
    EXPECT_EQ(r.R32(), 1u);
    r.R64();
    EXPECT_EQ(r.R32(), 0u);
    EndGame(c);
    s.Finish();
    EXPECT_NE(s.result.output.find("does not fit"), std::string::npos);
}

TEST(DebugServer, WithoutTheOptionNothingListens) {
    Session s;
    // Nothing can end this game early: it stops after 2 s of frames, while
    // the client looks for a listener.
    s.Start(true, {}, 120);
    Client c;
    EXPECT_FALSE(c.Attach(s.port, 3000));
    s.Finish();
    EXPECT_EQ(s.result.output.find("DbgServer"), std::string::npos);
    EXPECT_NE(s.result.output.find("frames up"), std::string::npos);
}

// A number record of any numeric kind.
double Number(Bytes& r) {
    const uint32_t kind = r.R32() & 0xFFFFFF;
    if (kind == 7) return static_cast<int32_t>(r.R32());
    if (kind == 10) return static_cast<double>(r.R64());
    if (kind == 0 || kind == 13) return r.F64();
    ADD_FAILURE() << "kind " << kind << " is no number";
    return -1;
}
std::string Text(Bytes& r) {
    const uint32_t kind = r.R32() & 0xFFFFFF;
    if (kind != 1) return "<kind " + std::to_string(kind) + ">";
    return r.RStr();
}

// One structure of each kind (the first, so each is number 0) and an 8 x 4
// surface, made by the Create event.
std::string StructuresAndASurface() {
    std::vector<int> sixty = {0};
    for (int i = 0; i < 60; ++i) sixty.push_back(i);
    return snippets::Call("ds_list_create", {}) + snippets::Call("ds_list_add", sixty) +
           snippets::Call("ds_stack_create", {}) + snippets::Call("ds_stack_push", {0, 1, 2, 3}) +
           snippets::Call("ds_queue_create", {}) + snippets::Call("ds_queue_enqueue", {0, 10, 11, 12}) +
           snippets::Call("ds_priority_create", {}) + snippets::Call("ds_priority_add", {0, 5, 50}) +
           snippets::Call("ds_map_create", {}) +
           "push.i 7\nconv.i.v\npush.s \"k\"\nconv.s.v\npush.i 0\nconv.i.v\ncall.i ds_map_add, 3\npopz.v\n" +
           snippets::Call("ds_grid_create", {3, 2}) + snippets::Call("ds_grid_set", {0, 2, 1, 9}) +
           snippets::Call("surface_create", {8, 4});
}

TEST(DebugServer, DataStructureViewsEditsAndSurfacePixels) {
    Session s;
    s.create = StructuresAndASurface();
    s.Start(true);
    Client c;
    ASSERT_TRUE(c.Attach(s.port));
    // Paused, the game has run its Create event.
    c.Send(Request(3));
    ASSERT_TRUE(WaitPaused(c, true));
    Bytes r;

    Bytes views;
    views.U32(11);
    views.U32(0).U32(0).U32(0xFFFFFFFFu);  // list of 60 from -1: nothing
    views.U32(0).U32(0).U32(55);           // the last 5
    views.U32(0).U32(0).U32(70);           // none
    views.U32(2).U32(0).U32(0);            // stack from the top
    views.U32(3).U32(0).U32(1);            // queue from the head, one skipped
    views.U32(4).U32(0).U32(0);            // value and priority
    views.U32(1).U32(0).U32(0);            // key and value
    views.U32(5).U32(0).U32(0xFFFFFFFFu);  // a small grid whole
    views.U32(5).U32(0).U32(3);            // a column past the width
    views.U32(0).U32(99).U32(0);           // no such list
    views.U32(9).U32(0).U32(0);            // no such kind
    ASSERT_TRUE(c.Ask(13, views, &r));
    EXPECT_EQ(r.R32(), 13u);
    EXPECT_EQ(r.R32(), 11u);
    auto head = [&](uint32_t kind, uint32_t start) {
        EXPECT_EQ(r.R32(), kind);
        EXPECT_EQ(r.R32(), 0u);
        EXPECT_EQ(r.R32(), start);
    };
    head(0, 0);
    EXPECT_EQ(r.R32(), 60u);
    EXPECT_EQ(r.R32(), 0u);
    head(0, 55);
    EXPECT_EQ(r.R32(), 60u);
    ASSERT_EQ(r.R32(), 5u);
    for (int i = 55; i < 60; ++i) EXPECT_EQ(Number(r), i);
    head(0, 70);
    EXPECT_EQ(r.R32(), 60u);
    EXPECT_EQ(r.R32(), 0u);
    head(2, 0);
    EXPECT_EQ(r.R32(), 3u);
    ASSERT_EQ(r.R32(), 3u);
    for (int v : {3, 2, 1}) EXPECT_EQ(Number(r), v);
    head(3, 1);
    EXPECT_EQ(r.R32(), 3u);
    ASSERT_EQ(r.R32(), 2u);
    for (int v : {11, 12}) EXPECT_EQ(Number(r), v);
    head(4, 0);
    EXPECT_EQ(r.R32(), 1u);
    ASSERT_EQ(r.R32(), 1u);
    EXPECT_EQ(Number(r), 5);
    EXPECT_EQ(r.F64(), 50.0);
    head(1, 0);
    EXPECT_EQ(r.R32(), 1u);
    ASSERT_EQ(r.R32(), 1u);
    EXPECT_EQ(Text(r), "k");
    EXPECT_EQ(Number(r), 7);
    head(5, 0);
    EXPECT_EQ(r.R32(), 3u);
    EXPECT_EQ(r.R32(), 2u);
    ASSERT_EQ(r.R32(), 3u);
    // Column by column: the cell (2, 1) comes last.
    for (int v : {0, 0, 0, 0, 0, 9}) EXPECT_EQ(Number(r), v);
    head(5, 3);
    EXPECT_EQ(r.R32(), 3u);
    EXPECT_EQ(r.R32(), 2u);
    EXPECT_EQ(r.R32(), 0u);
    EXPECT_EQ(r.R32(), 0u);
    EXPECT_EQ(r.R32(), 99u);
    EXPECT_EQ(r.R32(), 0u);
    EXPECT_EQ(r.R32(), 0xFFFFFFFFu);
    EXPECT_EQ(r.R32(), 9u);
    EXPECT_EQ(r.R32(), 0u);
    EXPECT_EQ(r.R32(), 0u);
    EXPECT_EQ(r.at, r.b.size());

    // Edits: a number, or a string for value kind 1.
    struct Edit {
        uint32_t kind, position, row;
        std::string text;  // empty: the number 42
        uint32_t index;
        uint32_t stored;
    } edits[] = {
        {3, 3, 0, "", 0, 0},        // a queue position equal to its length
        {3, 0, 0, "", 0, 1},        // the head
        {5, 1, 0, "cell", 0, 1},    // column 1, row 0
        {5, 3, 0, "cell", 0, 0},    // past the width
        {1, 0, 0, "mapped", 0, 1},  // the first entry's value
        {4, 0, 0, "", 0, 1},        // the value, not the priority
        {0, 0, 0, "", 7, 0},        // no such list
    };
    for (const Edit& e : edits) {
        Bytes edit;
        edit.U32(e.kind).U32(e.index).U32(e.position).U32(e.row).U32(e.text.empty() ? 0 : 1);
        if (e.text.empty()) {
            const double v = 42;
            edit.Raw(std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(&v), reinterpret_cast<const uint8_t*>(&v) + 8));
        } else {
            edit.Str(e.text);
        }
        ASSERT_TRUE(c.Ask(17, edit, &r));
        EXPECT_EQ(r.R32(), 17u);
        EXPECT_EQ(r.R32(), e.stored) << e.kind << " at " << e.position;
    }
    Bytes after;
    after.U32(4);
    after.U32(3).U32(0).U32(0).U32(5).U32(0).U32(1).U32(1).U32(0).U32(0).U32(4).U32(0).U32(0);
    ASSERT_TRUE(c.Ask(13, after, &r));
    r.R32();
    r.R32();
    r.R32(), r.R32(), r.R32();
    EXPECT_EQ(r.R32(), 3u);
    ASSERT_EQ(r.R32(), 3u);
    for (int v : {42, 11, 12}) EXPECT_EQ(Number(r), v);
    r.R32(), r.R32(), r.R32();
    EXPECT_EQ(r.R32(), 3u);
    EXPECT_EQ(r.R32(), 2u);
    ASSERT_EQ(r.R32(), 1u);
    EXPECT_EQ(Text(r), "cell");
    EXPECT_EQ(Number(r), 0);
    r.R32(), r.R32(), r.R32();
    r.R32();
    ASSERT_EQ(r.R32(), 1u);
    EXPECT_EQ(Text(r), "k");
    EXPECT_EQ(Text(r), "mapped");
    r.R32(), r.R32(), r.R32();
    r.R32();
    ASSERT_EQ(r.R32(), 1u);
    EXPECT_EQ(Number(r), 42);
    EXPECT_EQ(r.F64(), 50.0);

    // The surface list of the paused VM state (flag bit 2) names the new
    // surface beside the application surface.
    Bytes flags;
    flags.U32(4);
    ASSERT_TRUE(c.Ask(11, flags, &r));
    EXPECT_EQ(r.R32(), 11u);
    EXPECT_EQ(r.R32(), 1u);
    r.R32();
    r.R64();
    ASSERT_EQ(r.R64(), 0xFFFFFFFFFFFFFFFFull);  // no code running between frames
    EXPECT_EQ(r.R32(), 0u);                     // no globals asked for
    r.RStr();
    for (int i = 0; i < 6; ++i) r.R32();
    EXPECT_EQ(r.R32(), 0u);  // instances
    EXPECT_EQ(r.R32(), 0u);  // render states
    EXPECT_GT(static_cast<int32_t>(r.R32()), 0);
    const int32_t application = static_cast<int32_t>(r.R32());
    const uint32_t m = r.R32();
    std::vector<int32_t> ids;
    for (uint32_t i = 0; i < m && r.Left(4); ++i) ids.push_back(static_cast<int32_t>(r.R32()));
    std::vector<int32_t> made;
    for (int32_t id : ids)
        if (id != application) made.push_back(id);
    ASSERT_EQ(made.size(), 1u) << "surfaces: " << m;
    r.RStr();
    EXPECT_EQ(r.at, r.b.size());

    Bytes pixels;
    pixels.U32(2).U32(static_cast<uint32_t>(made[0])).U32(0).U32(987654).U32(0);
    ASSERT_TRUE(c.Ask(18, pixels, &r));
    EXPECT_EQ(r.R32(), 18u);
    EXPECT_EQ(r.R32(), 2u);
    const int32_t texture = static_cast<int32_t>(r.R32());
    EXPECT_GE(texture, 0);
    EXPECT_EQ(static_cast<int32_t>(r.R32()), made[0]);
    EXPECT_EQ(r.R32(), 8u);
    EXPECT_EQ(r.R32(), 4u);
    ASSERT_EQ(r.R32(), 128u);
    r.at += 128;
    EXPECT_EQ(static_cast<int32_t>(r.R32()), -1);
    EXPECT_EQ(r.at, r.b.size());
    // The same pixels asked for as a texture.
    Bytes asTexture;
    asTexture.U32(1).U32(static_cast<uint32_t>(texture)).U32(1);
    ASSERT_TRUE(c.Ask(18, asTexture, &r));
    r.R32();
    r.R32();
    EXPECT_EQ(static_cast<int32_t>(r.R32()), texture);
    EXPECT_EQ(static_cast<int32_t>(r.R32()), -1);
    EXPECT_EQ(r.R32(), 8u);
    EXPECT_EQ(r.R32(), 4u);
    EXPECT_EQ(r.R32(), 128u);

    c.Send(Request(4));
    ASSERT_TRUE(WaitPaused(c, false));
    EndGame(c);
    s.Finish();
}

// A runtime error met while a debugger is connected pauses the game instead
// of showing its dialog; the paused VM state carries the error text once,
// and the game goes on when the debugger lets it.
TEST(DebugServer, ARuntimeErrorPausesTheGameAndReachesTheDebugger) {
    Session s;
    s.headless = false;  // errors show no dialog at all without a window
    s.step = snippets::When("global.boom", 1,
                            "push.i 0\npop.v.i global.boom\n" + snippets::Say("raising") +
                                "push.i 0\nconv.i.v\npush.s \"kaboom\"\nconv.s.v\ncall.i show_error, 2\npopz.v\n" +
                                snippets::Say("after the error"),
                            "calm");
    s.Start(true);
    Client c;
    ASSERT_TRUE(c.Attach(s.port));
    EXPECT_EQ(WatchText(c, WatchItem(3, "push.i 1\npop.v.i global.boom\npush.s \"x\"\nconv.s.v\nret.v", {"set"}, {20},
                                     "boom", 8)),
              "set");
    auto message = [&]() {
        Bytes flags;
        flags.U32(0);
        Bytes r;
        if (!c.Ask(11, flags, &r)) return std::string("<no reply>");
        r.R32();
        if (r.R32() != 1) return std::string("<running>");
        r.R32();
        r.R64();
        const uint64_t code = r.R64();
        if (code != 0xFFFFFFFFFFFFFFFFull) {
            // Inside the Step event: position, self and other ids, then
            // no locals, no record and no call stack (flags clear).
            for (int i = 0; i < 6; ++i) r.R32();
        }
        r.R32();
        r.RStr();
        for (int i = 0; i < 6; ++i) r.R32();
        r.R32();
        r.R32();
        r.R32();
        return r.RStr();
    };
    // The first paused state is the one that carries the text.
    std::string first = "<running>";
    for (int i = 0; i < 300 && first == "<running>"; ++i) {
        first = message();
        if (first == "<running>") std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_NE(first.find("kaboom"), std::string::npos) << first;
    // Sent once, then dropped.
    EXPECT_EQ(message(), "");
    c.Send(Request(4));
    ASSERT_TRUE(WaitPaused(c, false));
    EndGame(c);
    if (s.runner.joinable()) s.runner.join();
    EXPECT_FALSE(s.result.timedOut);
    const std::string& out = s.result.output;
    EXPECT_NE(out.find("after the error"), std::string::npos) << out;
    EXPECT_NE(out.find("quit"), std::string::npos) << out;
}

// The debug-symbol file beside the game goes to the debugger whole (a file
// the runner found malformed would have been dropped and answered empty),
// and without one the answer is the empty form.
TEST(DebugServer, SymbolFileIsSentWhole) {
    // The game's code entries in order: Create, Step, scr_inner.
    std::vector<zvtools::DebugCodeInfo> codes(3);
    codes[0].hasSource = true;
    codes[0].source = "global.frames = 0;\nglobal.quit = 0;";
    codes[0].lines = {{0, 0}, {8, 19}};
    codes[2].hasSource = true;
    codes[2].source = "return 7;";
    codes[2].lines = {{0, 0}};
    for (bool withFile : {true, false}) {
        Session s;
        if (withFile) s.debugFile = zvtools::BuildDebugFile(codes);
        s.Start(false);
        Client c;
        ASSERT_TRUE(c.Attach(s.port));
        c.Send(Request(21));
        std::vector<uint8_t> head;
        ASSERT_TRUE(c.Read(8, &head));
        Bytes h;
        h.b = head;
        EXPECT_EQ(h.R32(), kMagic);
        const uint32_t total = h.R32();
        std::vector<uint8_t> rest;
        ASSERT_TRUE(c.Read(total - 8, &rest));
        if (withFile) {
            EXPECT_EQ(total, 8 + s.debugFile.size());
            EXPECT_EQ(rest, s.debugFile);
        } else {
            EXPECT_EQ(total, 12u);
            EXPECT_EQ(rest, std::vector<uint8_t>(4, 0));
        }
        EndGame(c);
        s.Finish();
        EXPECT_EQ(s.result.output.find("Ignoring the debug information file"), std::string::npos) << s.result.output;
    }
}

// The surfaces of the paused VM state (flag bit 2) other than the
// application surface.
std::vector<int32_t> MadeSurfaces(Client& c) {
    Bytes r;
    Bytes flags;
    flags.U32(4);
    std::vector<int32_t> made;
    if (!c.Ask(11, flags, &r)) return made;
    r.R32();
    r.R32();
    r.R32();
    r.R64();
    r.R64();
    r.R32();
    r.RStr();
    for (int i = 0; i < 6; ++i) r.R32();
    r.R32();
    r.R32();
    r.R32();
    const int32_t application = static_cast<int32_t>(r.R32());
    const uint32_t m = r.R32();
    for (uint32_t i = 0; i < m && r.Left(4); ++i) {
        const int32_t id = static_cast<int32_t>(r.R32());
        if (id != application) made.push_back(id);
    }
    return made;
}

// A reply is bounded as requests are (16 MiB): six entries naming a
// 1024 x 1024 surface (4 MiB each) get three pixel blocks, and the entries
// that would pass the bound are answered as not found.
TEST(DebugServer, SurfacePixelRepliesStopAtTheirBound) {
    Session s;
    s.create = snippets::Call("surface_create", {1024, 1024});
    s.Start(true);
    Client c;
    ASSERT_TRUE(c.Attach(s.port));
    c.Send(Request(3));
    ASSERT_TRUE(WaitPaused(c, true));
    const std::vector<int32_t> made = MadeSurfaces(c);
    ASSERT_EQ(made.size(), 1u);
    Bytes six;
    six.U32(6);
    for (int i = 0; i < 6; ++i) six.U32(static_cast<uint32_t>(made[0])).U32(0);
    Bytes r;
    ASSERT_TRUE(c.Ask(18, six, &r, 30000));
    EXPECT_LE(r.b.size(), 16u << 20);
    EXPECT_EQ(r.R32(), 18u);
    ASSERT_EQ(r.R32(), 6u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_GE(static_cast<int32_t>(r.R32()), 0) << i;
        EXPECT_EQ(static_cast<int32_t>(r.R32()), made[0]) << i;
        EXPECT_EQ(r.R32(), 1024u);
        EXPECT_EQ(r.R32(), 1024u);
        ASSERT_EQ(r.R32(), 4u << 20) << i;
        r.at += 4u << 20;
    }
    for (int i = 3; i < 6; ++i) EXPECT_EQ(static_cast<int32_t>(r.R32()), -1) << i;
    EXPECT_EQ(r.at, r.b.size());
    c.Send(Request(4));
    ASSERT_TRUE(WaitPaused(c, false));
    EndGame(c);
    s.Finish();
    EXPECT_EQ(Count(s.result.output, "Debugger reply would pass 16777216 bytes: pixels of surface"), 3u)
        << s.result.output;
}

}  // namespace

