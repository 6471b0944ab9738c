// The breakpoint table against real code objects, the break instruction in
// the interpreter's debug loop, conditions and watch evaluation.
#include <gtest/gtest.h>

#include <cstring>

#include "core/remote_debugger.h"
#include "runtime/runtime.h"
#include "script/debug.h"
#include "vm_harness.h"

namespace {

using vmtest::Harness;

// A code object the debugger can name: listed with an index.
CCode* Listed(Harness& h, const std::string& source, int32_t index) {
    CCode* code = h.Code(source);
    // Source that doesn't assemble gives null and leaves the list untouched; callers assert on it
    // before using the code.
    if (!code) return nullptr;
    code->m_index = index;
    code->m_notListed = 0;
    // Linked in at the head, so code objects listed earlier stay reachable behind this one.
    code->m_next = Code_ListHead;
    Code_ListHead = code;
    ++Code_ListCount;
    return code;
}

// The offset is in bytes and isn't checked, so it must lie at least four bytes before the end of
// the code.
uint32_t WordAt(CCode* code, int32_t offset) {
    uint32_t w;
    memcpy(&w, code->m_buffer->m_data + offset, 4);
    return w;
}

// Bytes of a watch item from its name on.
struct Item {
    std::vector<uint8_t> b;
    void U32(uint32_t v) { b.insert(b.end(), reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 4); }
    void Str(const std::string& s) {
        // The length counts the closing zero: "abc" is written as 4 followed by four bytes, eight
        // in all.
        U32(static_cast<uint32_t>(s.size() + 1));
        b.insert(b.end(), s.begin(), s.end());
        b.push_back(0);
    }
};
// Builds the bytes in the order Debug_ReadCode takes them: name, code length, code, two empty
// groups, strings, then string references. A reference is a byte offset into the code, so 4 means
// the second word.
Item Watch(const std::vector<uint32_t>& words, const std::vector<std::string>& strings = {},
           const std::vector<uint32_t>& stringRefs = {}) {
    Item i;
    i.Str("w");
    // The code length is in bytes, not words: four words are written as 16.
    i.U32(static_cast<uint32_t>(words.size() * 4));
    for (uint32_t w : words) i.U32(w);
    i.U32(0);  // variable groups
    i.U32(0);  // function groups
    i.U32(static_cast<uint32_t>(strings.size()));
    for (const std::string& s : strings) i.Str(s);
    i.U32(static_cast<uint32_t>(stringRefs.size()));
    for (uint32_t r : stringRefs) i.U32(r);
    return i;
}

class DebugBreakpoints : public testing::Test {
protected:
    void SetUp() override {
        Debug_InitBreakpoints();
        Debug_BreakpointsDisabled = false;
        Debugger.connected = false;
        Debug_StopCount = 0;
        Game_LayerEra = false;
    }
    void TearDown() override {
        // The words go back first, while the table still lists the places that were overwritten;
        // clearing it first would lose them.
        Debug_RestoreBreakpointWords();
        Debug_ClearBreakpoints();
        Debugger.connected = false;
        Game_LayerEra = false;
        Run_DebuggerPaused = false;
    }
    Harness h;
};

TEST_F(DebugBreakpoints, OnlyInstructionStartsOfListedCodeAreAccepted) {
    CCode* code = Listed(h, "push.i 5\npopz.i\nexit.i", 7);
    ASSERT_NE(code, nullptr);
    const uint64_t base = Debug_CodeBase(code);
    // push.i 5 fills bytes 0 to 7 with its operand at 4, popz.i sits at 8 and exit.i at 12, so the
    // code ends at 16. The upper half of a position is the code index and the lower half the byte
    // offset, which the table tries up to nearly the largest signed 32-bit value.
    struct Case {
        const char* name;
        uint64_t position;
        bool accepted;
    } cases[] = {
        {"first instruction", base + 0, true},
        {"its operand word", base + 4, false},
        {"second instruction", base + 8, true},
        {"not word aligned", base + 2, false},
        {"past the code", base + 16, false},
        {"far past the code", base + 0x7FFFFFF0u, false},
        {"unknown code index", (static_cast<uint64_t>(99) << 32) + 0, false},
        {"the free marker", DEBUG_FREE_POSITION, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Debug_PositionWord(c.position) != nullptr, c.accepted) << c.name;
        // Setting a breakpoint must refuse exactly the positions that Debug_PositionWord refuses,
        // or arming could write over an operand or outside the code.
        Debug_SetBreakpoint(c.position, true, 0, nullptr);
        EXPECT_EQ(Debug_FindBreakpoint(c.position) >= 0, c.accepted) << c.name;
    }
    // Nothing was written anywhere by the refused ones.
    Debug_ArmBreakpoints();
    EXPECT_EQ(WordAt(code, 0), DEBUG_BREAK_WORD);
    EXPECT_EQ(WordAt(code, 8), DEBUG_BREAK_WORD);
    Debug_RestoreBreakpointWords();
    EXPECT_NE(WordAt(code, 0), DEBUG_BREAK_WORD);
    // The operand still holds 5, so neither arming nor restoring touched the word between the two
    // breakpoints.
    EXPECT_EQ(WordAt(code, 4), 5u);
}

TEST_F(DebugBreakpoints, TableKeepsTheFirstEntryAndHolds255) {
    std::string source;
    // Each pair takes 8 bytes and both instructions are one word, so every multiple of 4 below
    // 2400 is a valid position: 600 candidates, far more than the table can take.
    for (int i = 0; i < 300; ++i) source += "push.e 1\npopz.i\n";
    CCode* code = Listed(h, source + "exit.i", 3);
    ASSERT_NE(code, nullptr);
    const uint64_t base = Debug_CodeBase(code);
    // Allocated with malloc and not freed here, since it is handed to the table along with the
    // breakpoint.
    uint8_t* condition = static_cast<uint8_t*>(malloc(4));
    memset(condition, 1, 4);
    Debug_AddBreakpoint(base, 4, condition);
    Debug_AddBreakpoint(base, 0, nullptr);  // the same position: nothing changes
    const Breakpoint* first = Debug_BreakpointSlot(Debug_FindBreakpoint(base));
    ASSERT_NE(first, nullptr);
    // 4 is the length from the first call; the second passed 0, so a replaced entry would show up
    // here.
    EXPECT_EQ(first->conditionLength, 4);
    Debug_RemoveBreakpoint(base + 4000);  // unknown: nothing changes
    EXPECT_GE(Debug_FindBreakpoint(base), 0);
    // Starts at 4 because offset 0 is already taken. Once the table is full, further adds must be
    // dropped without harming the entries in it.
    for (uint64_t offset = 4; offset < 300 * 8; offset += 4) Debug_AddBreakpoint(base + offset, 0, nullptr);
    int used = 0;
    for (int slot = 0; slot < DEBUG_BREAKPOINT_SLOTS; ++slot)
        if (Debug_BreakpointSlot(slot)->position != DEBUG_FREE_POSITION) ++used;
    EXPECT_EQ(used, DEBUG_BREAKPOINT_USABLE);
    // The last slot stays free even after 600 attempts, so only slots 0 to 254 are ever filled.
    EXPECT_EQ(Debug_BreakpointSlot(255)->position, DEBUG_FREE_POSITION);
    // A restart holds the break words back until it has been carried out.
    Debug_BreakpointsDisabled = true;
    Debug_ArmBreakpoints();
    EXPECT_NE(WordAt(code, 0), DEBUG_BREAK_WORD);
}

TEST_F(DebugBreakpoints, AHitRunsTheReplacedInstructionAndItsOperandOnce) {
    CCode* code = Listed(h, "push.i 5\npush.i 7\nadd.i.i\nconv.i.v\nret.v", 11);
    ASSERT_NE(code, nullptr);
    Debugger.connected = true;
    // Offset 8 is the second push, whose operand 7 follows at 12. The break word replaces only the
    // instruction, so the interpreter must still find that operand when it carries on.
    Debug_AddBreakpoint(Debug_CodeBase(code) + 8, 0, nullptr);
    Debug_ArmBreakpoints();
    RValue result;
    RValue_SetReal(&result, 0);
    Code_Execute(h.self, h.other, code, &result);
    // 5 + 7 = 12 holds only if the replaced push ran and took its own operand; skipping it would
    // leave the add one value short.
    EXPECT_EQ(result.real, 12.0);
    EXPECT_EQ(Debug_StopCount, 1);
    // Armed again once the replaced instruction ran.
    EXPECT_EQ(WordAt(code, 8), DEBUG_BREAK_WORD);
    EXPECT_TRUE(h.Errors().empty());
}

TEST_F(DebugBreakpoints, ConditionsDecideWhetherTheGameStops) {
    Game_LayerEra = true;
    Debugger.connected = true;
    const std::string rest = "conv.d.v\nret.v";
    struct Case {
        const char* name;
        std::string expression;
        int stops;
    } cases[] = {
        {"one half does not stop", "push.d 0.5\n" + rest, 0},
        {"just above one half stops", "push.d 0.51\n" + rest, 1},
        {"an error stops", "push.i 1\npush.i 0\ndiv.i.i\nconv.i.v\nret.v", 1},
    };
    // Code from earlier cases stays listed, so each case takes a new index to keep its positions
    // distinct.
    int32_t index = 20;
    for (const Case& c : cases) {
        CCode* code = Listed(h, "push.i 1\npopz.i\nexit.i", index++);
        ASSERT_NE(code, nullptr);
        const std::vector<uint32_t> words = zvtools::AssembleWords(c.expression);
        ASSERT_FALSE(words.empty()) << c.name;
        Item condition = Watch(words);
        // A separate copy, because the item is a local of this pass while the breakpoint keeps its
        // condition until the table is cleared.
        uint8_t* bytes = static_cast<uint8_t*>(malloc(condition.b.size()));
        memcpy(bytes, condition.b.data(), condition.b.size());
        Debug_AddBreakpoint(Debug_CodeBase(code), static_cast<int32_t>(condition.b.size()), bytes);
        Debug_ArmBreakpoints();
        Debug_StopCount = 0;
        h.ClearErrors();
        RValue result;
        RValue_SetReal(&result, 0);
        Code_Execute(h.self, h.other, code, &result);
        EXPECT_EQ(Debug_StopCount, c.stops) << c.name;
        EXPECT_TRUE(h.Errors().empty()) << c.name;  // the condition's error stays silent
        // Leaves no breakpoint behind, so the next case counts only stops of its own.
        Debug_RestoreBreakpointWords();
        Debug_ClearBreakpoints();
    }
}

TEST_F(DebugBreakpoints, WatchesEvaluateTheirStringTableOrSayTheyCannot) {
    // "push.i 0" whose word the string fix-up turns into the evaluation's
    // string push of entry 0.
    const std::vector<uint32_t> abc = zvtools::AssembleWords("push.i 0\nconv.s.v\nret.v");
    // The code is 16 bytes long, so a reference to 4000 lies outside it. That failure shows up
    // only when the item is evaluated: reading it still succeeds.
    struct Case {
        const char* name;
        Item item;
        std::string expected;
    } cases[] = {
        {"string constant", Watch(abc, {"abc"}, {4}), "abc"},
        {"runtime error", Watch(zvtools::AssembleWords("push.i 1\npush.i 0\ndiv.i.i\nconv.i.v\nret.v")),
         "Unable to evaluate"},
        {"fix-up outside the code", Watch(abc, {"abc"}, {4000}), "Unable to evaluate"},
        {"code failing the check", Watch({0xC0020000u}), "Unable to evaluate"},  // push without its operand
    };
    for (Case& c : cases) {
        DebugCode code;
        const uint8_t* at = c.item.b.data();
        ASSERT_TRUE(Debug_ReadCode(&at, at + c.item.b.size(), &code)) << c.name;
        // Reading moves the cursor, and it must end exactly behind the item, or whatever follows
        // in a message would be read from the wrong place.
        EXPECT_EQ(at, c.item.b.data() + c.item.b.size()) << c.name;
        if (std::string(c.name) == "string constant") {
            // The reference names the operand at 4, but the fix-up also rewrites the instruction
            // word before it, at 0.
            uint32_t word;
            memcpy(&word, code.bytes.data(), 4);
            EXPECT_EQ(word, 0xC0070000u);
        }
        RValue result;
        Debug_EvaluateCode(code, &result);
        EXPECT_EQ(vmtest::Text(result), c.expected) << c.name;
        // Both the string constant and the "Unable to evaluate" text may hold a reference that has
        // to be given back.
        if (RValue_KindNeedsRelease(result.kind)) RValue_Free(&result);
        EXPECT_TRUE(h.Errors().empty()) << c.name;
        // Evaluation has to leave no current execution behind, even after an error cut it short.
        EXPECT_EQ(VM_CurrentExec, nullptr);
    }
    // An item that claims more bytes than it has is refused whole.
    Item cut = Watch(abc, {"abc"}, {4});
    // The item ends with the four-byte reference, so one byte of it is left while its count still
    // promises a whole one.
    cut.b.resize(cut.b.size() - 3);
    DebugCode code;
    const uint8_t* at = cut.b.data();
    EXPECT_FALSE(Debug_ReadCode(&at, at + cut.b.size(), &code));
}

}  // namespace
