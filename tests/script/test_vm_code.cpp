// Code objects read from "CODE" entries, the code array, pre-decoding with
// its choice of fast handlers, and the checks that keep bad bytecode from
// running.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lib/assembler.h"
#include "vm_harness.h"

using vmtest::Harness;

namespace {

// A loaded-data image: strings, bytecode blocks and code entries, with the
// tables pointing into it.
class GameImage {
public:
    // Appends the text with its terminating zero, then pads to a multiple of four so that whatever
    // is appended next starts on a word boundary. "code_a" takes 6 + 1 bytes and is padded to 8.
    // The returned value is an offset from the start of the image, not a pointer.
    uint32_t Text(const std::string& text) {
        uint32_t offset = static_cast<uint32_t>(m_bytes.size());
        m_bytes.insert(m_bytes.end(), text.begin(), text.end());
        m_bytes.push_back(0);
        Align();
        return offset;
    }
    // Does no alignment of its own. It relies on the image already ending on a word boundary,
    // which holds because the leading bytes number 16, texts are padded and everything else is
    // written as whole words.
    uint32_t Block(const std::vector<uint32_t>& words) {
        uint32_t offset = static_cast<uint32_t>(m_bytes.size());
        for (uint32_t w : words) Word(w);
        return offset;
    }
    // A new-format entry over a block.
    void Entry(uint32_t name, uint32_t block, uint32_t length, uint32_t header, uint32_t start) {
        // The entry is five words, and its fourth, at byte 12, holds the distance from that word
        // itself to the bytecode. A block placed before its entry gives a negative distance, which
        // wraps in unsigned arithmetic: with the block at 16 and the entry at 84, the word is 16 -
        // 96 = -80 modulo 2^32. Neither the block nor the length is checked, so tests can describe
        // impossible entries.
        uint32_t offset = static_cast<uint32_t>(m_bytes.size());
        m_entries.push_back(offset);
        Word(name);
        Word(length);
        Word(header);
        Word(block - (offset + 12));
        Word(start);
    }
    // An old-format entry with its bytecode inside.
    void OldEntry(uint32_t name, const std::vector<uint32_t>& words) {
        // Only a name and a byte length come before the bytecode here, so this layout has no place
        // for locals, arguments, flags or a start offset. A reader has to take defaults for them.
        m_entries.push_back(static_cast<uint32_t>(m_bytes.size()));
        Word(name);
        Word(static_cast<uint32_t>(words.size() * 4));
        for (uint32_t w : words) Word(w);
    }
    // Lists an entry offset without writing anything to the image, which is how a test gets a
    // table slot that points outside the data.
    void RawEntry(uint32_t offset) { m_entries.push_back(offset); }
    // Publishes raw pointers into both vectors. It has to come after the last Text, Block or entry
    // call, because a later append may move the storage, and the image must stay alive for as long
    // as code objects read from it.
    void Install() {
        GameFile_Data = m_bytes.data();
        GameFile_Size = static_cast<int>(m_bytes.size());
        Code_Entries = m_entries.data();
        Code_Count = static_cast<int32_t>(m_entries.size());
        Code_Present = true;
    }
    // The entry table and the format switch are globals shared by all tests. Resetting them here
    // keeps a later test from following a table whose storage is gone, and lets a test select the
    // old format without restoring the switch itself.
    ~GameImage() {
        Code_Entries = nullptr;
        Code_Count = 0;
        Code_Present = false;
        Game_NewCodeFormat = true;
    }

private:
    // Copies the bytes in the machine's own order, so loading them back as a 32-bit word gives the
    // same value.
    void Word(uint32_t w) {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(&w);
        m_bytes.insert(m_bytes.end(), p, p + 4);
    }
    void Align() {
        while (m_bytes.size() % 4) m_bytes.push_back(0);
    }
    // The 16 leading zero bytes keep offset 0 from belonging to any text, block or entry that is
    // added.
    std::vector<uint8_t> m_bytes = std::vector<uint8_t>(16, 0);
    // Offsets of the entries within the image, in table order. The position in this list is the
    // index that CCode::Init takes.
    std::vector<uint32_t> m_entries;
};

// An assembly error marks the test as failed but does not stop it, so the caller still receives
// whatever words were produced.
std::vector<uint32_t> Words(const std::string& source) {
    std::string error;
    std::vector<uint32_t> words = zvtools::AssembleWords(source, &error);
    EXPECT_TRUE(error.empty()) << error;
    return words;
}

TEST(VMCode, EntriesOfTheNewFormat) {
    Harness h;
    GameImage image;
    // x = 1; x = x + 10: entry B starts at the second assignment.
    std::vector<uint32_t> block = Words(
        "push.d 1\npop.v.d self.#100000\npush.v self.#100000\npush.d 10\nadd.d.v\npop.v.v self.#100000");
    uint32_t code = image.Block(block);
    uint32_t nameA = image.Text("code_a");
    uint32_t nameB = image.Text("code_b");
    const uint32_t length = static_cast<uint32_t>(block.size() * 4);
    // The header word packs three fields: 3 locals in the low bits, 2 arguments from bit 16 and
    // the flags value 5 in the top three bits. Each field has a different value, so a mix-up
    // between them would show in the checks below.
    image.Entry(nameA, code, length, 3u | (2u << 16) | (5u << 29), 0);
    // Start offset 20 skips the first assignment: push.d takes 12 bytes, an opcode word and an
    // 8-byte constant, and the pop takes 8, an opcode word and a variable reference.
    image.Entry(nameB, code, length, 0, 20);
    // A length of zero is valid and must still give a buffer, one of size 0. That differs from an
    // index beyond the table, which gives no buffer at all.
    image.Entry(nameB, code, 0, 0, 0);
    image.Install();

    CCode a, b, empty, bad;
    a.Init(0, 0);
    b.Init(1, 1);
    empty.Init(2, 0);
    // The table holds three entries, so index 7 is out of range. Init must leave the buffer and
    // name null but still give a readable, empty source string.
    bad.Init(7, 0);
    EXPECT_STREQ(a.m_name, "code_a");
    // The stored kind is the second argument of Init plus one: 0 becomes 1 here, 1 becomes 2 for
    // b, and 2 becomes 3 for the constant code in a later test.
    EXPECT_EQ(a.m_kind, 1);
    EXPECT_EQ(b.m_kind, 2);
    EXPECT_EQ(a.m_localsCount, 3);
    EXPECT_EQ(a.m_argumentCount, 2);
    EXPECT_EQ(a.m_flags, 5);
    EXPECT_EQ(b.m_startOffset, 20);
    ASSERT_NE(a.m_buffer, nullptr);
    ASSERT_NE(b.m_buffer, nullptr);
    EXPECT_NE(a.m_buffer, b.m_buffer);  // separate buffers over the same bytes
    EXPECT_EQ(a.m_buffer->m_data, b.m_buffer->m_data);
    EXPECT_EQ(empty.m_buffer->m_size, 0);
    EXPECT_EQ(bad.m_buffer, nullptr);
    EXPECT_EQ(bad.m_name, nullptr);
    EXPECT_STREQ(bad.m_source, "");

    RValue result;
    Code_Execute(h.self, h.other, &b, &result);  // from the second assignment: x unset
    EXPECT_FALSE(h.Errors().empty());
    h.ClearErrors();
    // Entry A runs both assignments, 1 and then 1 + 10, giving 11. Running B afterwards adds only
    // the 10, giving 21, which proves that execution begins at the start offset and not at the
    // head of the shared block.
    Code_Execute(h.self, h.other, &a, &result);
    EXPECT_DOUBLE_EQ(h.InstanceSlot(h.self, "x")->real, 11);
    Code_Execute(h.self, h.other, &b, &result);
    EXPECT_DOUBLE_EQ(h.InstanceSlot(h.self, "x")->real, 21);
    RValue_SetReal(h.InstanceSlot(h.self, "x"), 5);
    Code_Execute(h.self, h.other, &empty, &result);  // an empty buffer runs nothing
    EXPECT_DOUBLE_EQ(h.InstanceSlot(h.self, "x")->real, 5);
    EXPECT_TRUE(h.Errors().empty()) << h.console.text;
}

TEST(VMCode, EntriesOfTheOldFormat) {
    Harness h;
    GameImage image;
    uint32_t name = image.Text("old");
    image.OldEntry(name, Words("push.d 4\npop.v.d self.#100001"));
    image.Install();
    // The switch must be set before Init, which reads the entry according to it. The image's
    // destructor sets it back to true.
    Game_NewCodeFormat = false;
    CCode code;
    code.Init(0, 0);
    EXPECT_STREQ(code.m_name, "old");
    EXPECT_EQ(code.m_startOffset, 0);
    EXPECT_EQ(code.m_localsCount, 0);
    EXPECT_EQ(code.m_flags, 0);
    RValue result;
    Code_Execute(h.self, h.other, &code, &result);
    EXPECT_DOUBLE_EQ(h.InstanceSlot(h.self, "y")->real, 4);
}

TEST(VMCode, EntriesOutsideTheDataGiveNoBytecode) {
    Harness h;
    GameImage image;
    uint32_t block = image.Block({0x9c050000u});
    // Each of the three entries breaks a different bound: the entry's own position, then the
    // length of its bytecode, then the position of its bytecode. The last one has a length of only
    // 4, so a check of the length alone would let it through.
    image.RawEntry(1u << 30);                        // entry beyond the data
    image.Entry(0, block, 1u << 20, 0, 0);           // length beyond the data
    image.Entry(0, block + (1u << 24), 4, 0, 0);     // bytecode beyond the data
    image.Install();
    for (int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        CCode code;
        code.Init(i, 0);
        EXPECT_EQ(code.m_buffer, nullptr);
    }
    EXPECT_NE(h.console.text.find("Code entry 0 lies outside the game data\n"), std::string::npos);
    EXPECT_NE(h.console.text.find("Code entry 2: its bytecode lies outside the game data\n"), std::string::npos);
}

TEST(VMCode, ConstantCodeAndTheCodeArray) {
    Harness h;
    CCode constant;
    // Index -1 names no entry. Such a code object carries a value in m_constant, and executing it
    // hands that value back as the result without any bytecode.
    constant.Init(-1, 2);
    EXPECT_EQ(constant.m_kind, 3);
    RValue_SetReal(&constant.m_constant, 8);
    RValue result;
    RValue_SetUndefined(&result);
    Code_Execute(h.self, h.other, &constant, &result);
    EXPECT_DOUBLE_EQ(result.real, 8);

    const int32_t before = Code_ArrayCount();
    const int32_t listed = Code_ListCount;
    // Adding code with index -1 still uses up a slot in the array, so the count grows by one while
    // looking the slot up gives null. The separate list count must not move.
    int32_t none = Code_AddCode(-1, 0);
    EXPECT_EQ(Code_GetCode(none), nullptr);
    EXPECT_EQ(Code_ArrayCount(), before + 1);
    // Valid indices end at the count minus one, so the count itself and -1 are the nearest indices
    // outside the array on either side.
    EXPECT_EQ(Code_GetCode(Code_ArrayCount()), nullptr);
    EXPECT_EQ(Code_GetCode(-1), nullptr);
    EXPECT_EQ(Code_ListCount, listed);

    Run_CodeExecutionOn = false;  // "-oldexec"
    // The result is reset first because it still holds the 8 from the earlier run. With execution
    // switched off, even constant code must leave it undefined.
    RValue_SetUndefined(&result);
    Code_Execute(h.self, h.other, &constant, &result);
    Run_CodeExecutionOn = true;
    EXPECT_EQ(result.kind, static_cast<uint32_t>(VALUE_UNDEFINED));
}

TEST(VMPredecode, ChoosesFastHandlersOnce) {
    // The plain handlers: fusion would give runs such as an integer
    // constant made a variable one handler of its own.
    const bool fusion = VM_FusionEnabled();
    // Fusion is a global setting, so the old value is saved first and put back by the guard below.
    VM_SetFusion(false);
    // A destructor does the restoring because a failed ASSERT returns from the test at once and
    // would skip a plain call at the end.
    struct Restore {
        bool on;
        ~Restore() { VM_SetFusion(on); }
    } restore{fusion};
    Harness h;
    // The same operation appears in forms that need different handlers. Storing a double in a
    // local goes through the general DoPop, while storing a variable gets DoPopLocal. The call
    // numbers sit on the edges of the ranges: 100000 and 500000 get the script handler, while
    // their neighbours 499999 and 500001 fall back to DoCall.
    CCode* code = h.Code(R"(
        push.d 1
        pop.v.d local.a
        push.v local.a
        pop.v.v local.a
        call.i test_sum, 0
        call.i 100000, 0
        call.i 499999, 1
        call.i 500000, 0
        call.i 500001, 0
        push.i 1
        conv.i.v
    )");
    ASSERT_NE(code, nullptr);
    ASSERT_TRUE(Code_Prepare(code));
    VMBuffer* buffer = code->m_buffer;
    const VMHandler expected[] = {DoPush, DoPop, DoPush, DoPopLocal, VM_CallBuiltin, VM_CallScript, DoCall,
                                  VM_CallScript, DoCall, DoPush, DoConvIntToVar};
    // This has to be fatal, because the loop below reads 11 handlers from the buffer.
    ASSERT_EQ(buffer->m_instructionCount, 11);
    for (int i = 0; i < 11; ++i) EXPECT_EQ(buffer->m_handlers[i], expected[i]) << "instruction " << i;
    // The map is indexed by word offset and gives the instruction number. The first push.d covers
    // bytes 0 to 11, so offset 12, word 3, is instruction 1. The slot just past the last word maps
    // to 11, one beyond the last instruction, which is what makes the end of the code a legal
    // branch target.
    EXPECT_EQ(buffer->m_indexMap[0], 0);
    EXPECT_EQ(buffer->m_indexMap[12 / 4], 1);
    EXPECT_EQ(buffer->m_indexMap[buffer->m_size / 4], 11);
    VMHandler* handlers = buffer->m_handlers;
    ASSERT_TRUE(Code_Prepare(code));
    EXPECT_EQ(buffer->m_handlers, handlers);  // decoded once
}

TEST(VMPredecode, BadCodeIsRefusedWithItsReason) {
    struct Case {
        const char* name;
        const char* source;
        // An owned string rather than a literal, because one reason is built at run time from the
        // number of registered builtins.
        std::string reason;
    };
    { Harness registersTheTestBuiltins; }  // the count below must include them, whichever test ran first
    int32_t builtins = Function_Count;
    // Numeric branch operands count words from the branch itself: "b -2" at offset 12 aims at 12 -
    // 8 = 4, inside the push.d constant. Stack depths are in slots: a variable takes 4, a double 2
    // and an integer or condition 1. So add.d.d needs 4 slots, but one pushed double supplies 2.
    // In the branch join case both arms arrive with 4 slots, the first popz.v uses them, and the
    // second, at offset 48, finds none. Inside a with-block only slots pushed above its record may
    // be taken.
    const Case cases[] = {
        {"branch beyond the code", "b 100", "branch target 400 is not an instruction of the code at offset 0"},
        {"branch into an operand", "push.d 1\nb -2", "branch target 4 is not an instruction of the code at offset 12"},
        {"with-block target", "push.i -1\npushenv 50\npopenv leave", "branch target 208 is not an instruction of the code at offset 8"},
        {"string index", ".word 0xc0060000\n.word 99", "string index 99 is beyond the 0 strings at offset 0"},
        {"local slot", ".locals 1\npush.v local.#100005\npopz.v",
         "local variable slot 5 is beyond the 1 locals of the code at offset 0"},
        {"local slot, fast form", ".locals 2\npush.l.v local.#100002\npopz.v",
         "local variable slot 2 is beyond the 2 locals of the code at offset 0"},
        {"global slot", "push.g.v global.#100020\npopz.v", "global variable slot 20 is beyond the 16 globals at offset 0"},
        {"variable id between the ranges", "push.v self.#20000\npopz.v", "variable id 20000 names no variable at offset 0"},
        {"built-in variable not registered", "push.v self.#9000\npopz.v", "variable id 9000 names no variable at offset 0"},
        {"builtin beyond the table", "call.i 90000, 0",
         "builtin 90000 is beyond the " + std::to_string(builtins) + " builtins at offset 0"},
        {"too many arguments", "call.i test_sum, 1000", "call with 1000 arguments at offset 0"},
        {"script_execute without a script", "call.i 499999, 0", "script_execute without a script at offset 0"},
        {"a variable form without a reference", "popv.v.v local", "variable form without a reference uses scope -7 at offset 0"},
        {"a constant push without its constant", ".word 0x80000000", "push without its constant at offset 0"},
        {"pop on an empty stack", "popz.v", "stack underflow: the instruction takes 4 slots from a stack of 0 at offset 0"},
        {"popz repeated", "push.d 1\nconv.d.v\npopz.v\npopz.v",
         "stack underflow: the instruction takes 4 slots from a stack of 0 at offset 20"},
        {"binary op with one operand", "push.d 1\nadd.d.d",
         "stack underflow: the instruction takes 4 slots from a stack of 2 at offset 12"},
        {"binary op on an empty stack", "add.v.v", "stack underflow: the instruction takes 8 slots from a stack of 0 at offset 0"},
        {"underflow after a branch join",
         "push.i.e 1\nbf other\npush.d 1\nconv.d.v\nb join\nother:\npush.d 2\nconv.d.v\njoin:\npopz.v\npopz.v",
         "stack underflow: the instruction takes 4 slots from a stack of 0 at offset 48"},
        {"underflow in a loop body",
         "loop:\npush.v self.y\npush.i.e 3\nset.i.v lt\nbf done\npopz.v\nb loop\ndone:",
         "stack underflow: the instruction takes 4 slots from a stack of 0 at offset 20"},
        {"call without its arguments", "push.d 1\nconv.d.v\ncall.i test_sum, 2",
         "stack underflow: the instruction takes 8 slots from a stack of 4 at offset 16"},
        {"call of a value without the function", "call.v 0",
         "stack underflow: the instruction takes 8 slots from a stack of 0 at offset 0"},
        {"branch test on an empty stack", "bt 1", "stack underflow: the instruction takes 1 slots from a stack of 0 at offset 0"},
        {"return without its value", "ret.v", "stack underflow: the instruction takes 4 slots from a stack of 0 at offset 0"},
        {"pop into a with-record", "push.i.e -1\npushenv end\nbody:\npopz.v\nend:\npopenv body",
         "stack underflow: the instruction takes 4 slots from the 0 above its with-record at offset 8"},
        {"popenv outside a with-block", "popenv leave",
         "stack underflow: popenv outside a with-block with 0 slots on the stack at offset 0"},
        {"store of a value never pushed", "pop.v.d self.y",
         "stack underflow: the instruction takes 2 slots from a stack of 0 at offset 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        // The added store to x shows whether anything ran. It is valid by itself, so x staying
        // unset means the whole code was refused, not just stopped at the bad instruction. Being
        // at the end, it does not shift the offsets named in the reasons.
        CCode* code = h.Code(std::string(c.source) + "\npush.d 3\npop.v.d self.x");
        ASSERT_NE(code, nullptr);
        EXPECT_FALSE(Code_Prepare(code));
        EXPECT_EQ(h.console.text, "Unable to load code test_code: " + c.reason + "\n");
        h.console.text.clear();
        RValue result;
        // Executing refused code must not run it or fail silently. The reason found while
        // preparing is reported once more, under a different heading and exactly once.
        Code_Execute(h.self, h.other, code, &result);
        std::vector<std::string> errors = h.Errors();
        // Fatal, so that the next line never indexes an empty list.
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0], "Unable to run code test_code: " + c.reason);
        EXPECT_EQ(h.InstanceSlot(h.self, "x")->kind, static_cast<uint32_t>(VALUE_UNSET));  // nothing ran
    }
}

// Code that keeps its stack balanced on every path passes the stack check
// and runs; so does code whose stack the check cannot follow.
TEST(VMPredecode, ValidStackShapesAreAccepted) {
    struct Case {
        const char* name;
        const char* source;
    };
    // In the calls case two variables make 8 slots, the two-argument call turns them into 4, the
    // one-argument call keeps 4, and the store empties the stack. "dup.v 1" copies two items: 8
    // slots become 16, two pops bring them back to 8, the add leaves 4 and the store none. In the
    // last case the paths reach skip with 0 and 4 slots. That mismatch stops the check there but
    // is no reason to refuse the code.
    const Case cases[] = {
        {"loop", R"(
            push.i.e 0
            pop.v.i self.y
        loop:
            push.v self.y
            push.i.e 3
            set.i.v lt
            bf done
            push.v self.y
            push.i.e 1
            add.i.v
            pop.v.v self.y
            b loop
        done:
        )"},
        {"with-block", R"(
            push.i.e -1
            pushenv end
        body:
            push.d 1
            conv.d.v
            pop.v.v self.y
        end:
            popenv body
        )"},
        {"with-block left early", R"(
            push.i.e -1
            pushenv end
        body:
            popenv leave
            b after
        end:
            popenv body
        after:
        )"},
        {"nested with-blocks", R"(
            push.i.e -1
            pushenv outer
        outerbody:
            push.i.e -1
            pushenv inner
        innerbody:
            push.d 2
            conv.d.v
            popz.v
        inner:
            popenv innerbody
        outer:
            popenv outerbody
        )"},
        {"calls", R"(
            push.d 1
            conv.d.v
            push.d 2
            conv.d.v
            call.i test_sum, 2
            call.i test_sum, 1
            pop.v.v self.y
            call.i test_sum, 0
            popz.v
        )"},
        {"exit on one branch", R"(
            push.i.e 0
            bt leave
            b on
        leave:
            exit.i
        on:
        )"},
        {"conditional value", R"(
            push.i.e 1
            push.i.e 0
            set.i.i eq
            bf other
            push.d 1
            b join
        other:
            push.d 2
        join:
            pop.v.d self.y
        )"},
        {"duplicated and swapped items", R"(
            push.d 1
            conv.d.v
            push.d 2
            conv.d.v
            dup.v 1
            popz.v
            popz.v
            add.v.v
            pop.v.v self.y
        )"},
        {"paths meeting with different stacks are left unchecked", R"(
            push.i.e 0
            bt skip
            push.d 1
            conv.d.v
        skip:
        )"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        // Labels that close a source, such as done, after or skip, land on this added store.
        // Finding 3 in x therefore proves that the code left its loop, block or branch and ran on
        // to the end.
        CCode* code = h.Code(std::string(c.source) + "\npush.d 3\npop.v.d self.x");
        ASSERT_NE(code, nullptr);
        EXPECT_TRUE(Code_Prepare(code)) << h.console.text;
        RValue result;
        Code_Execute(h.self, h.other, code, &result);
        EXPECT_TRUE(h.Errors().empty()) << h.console.text;
        EXPECT_EQ(h.InstanceSlot(h.self, "x")->real, 3.0);
    }
}

// A try block's handlers are entered by a throw, with a stack that no walk
// of the code can follow: the check stops at the hook instead of refusing.
TEST(VMPredecode, CodeAfterATryHookIsLeftUnchecked) {
    Harness h;
    int32_t hook;
    // Functions stay registered between tests, so the hook is added only if the name is not known
    // yet.
    if (!Code_Function_Find("@@try_hook@@", &hook)) {
        // An empty body is enough, since the code that calls the hook is only prepared here and
        // never executed.
        Function_Add("@@try_hook@@", [](RValue*, CInstance*, CInstance*, int, RValue*) {}, 2);
        ASSERT_TRUE(Code_Function_Find("@@try_hook@@", &hook));
    }
    // The call takes two variables and leaves one, so the second popz.v would underflow if the
    // check went on past the hook.
    CCode* hooked = h.Code("push.d 0\nconv.d.v\npush.d 0\nconv.d.v\ncall.i " + std::to_string(hook) +
                           ", 2\npopz.v\npopz.v");
    ASSERT_NE(hooked, nullptr);
    EXPECT_TRUE(Code_Prepare(hooked)) << h.console.text;
    // The same shape with an ordinary builtin in place of the hook. Its refusal shows that the
    // first code was accepted because of the hook and not because the stack was balanced.
    CCode* plain = h.Code("push.d 0\nconv.d.v\npush.d 0\nconv.d.v\ncall.i test_sum, 2\npopz.v\npopz.v");
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(Code_Prepare(plain));
}

// A function inside the code is reached only through its own entry: the
// buffer's second entry has its paths checked as well.
TEST(VMPredecode, TheSecondEntryIsCheckedToo) {
    Harness h;
    // The branch at offset 0 jumps to the end at 12, so the popz.v at offset 4 cannot be reached
    // from the start of the code, and its underflow goes unnoticed unless 4 is an entry too.
    const char* source = "b end\npopz.v\nexit.i\nend:";
    CCode* unentered = h.Code(source);
    ASSERT_NE(unentered, nullptr);
    EXPECT_TRUE(Code_Prepare(unentered)) << h.console.text;
    // A fresh code object is used because a buffer is decoded only once. The start offset has to
    // be set before the first Code_Prepare to have any effect on the check.
    CCode* entered = h.Code(source);
    ASSERT_NE(entered, nullptr);
    entered->m_startOffset = 4;  // a function that starts inside a shared block
    EXPECT_FALSE(Code_Prepare(entered));
    EXPECT_EQ(h.console.text,
              "Unable to load code test_code: stack underflow: the instruction takes 4 slots from a stack of 0 at offset 4\n");
}

TEST(VMPredecode, BadLengthAndStartOffset) {
    Harness h;
    uint32_t words[3] = {0xc0000000u, 0, 0};
    CCode odd;
    odd.m_name = "odd";
    // Six bytes are one and a half words. The array behind them is larger than that, so the length
    // alone is what gets refused.
    odd.m_buffer = new VMBuffer(reinterpret_cast<uint8_t*>(words), 6);
    EXPECT_FALSE(Code_Prepare(&odd));
    EXPECT_EQ(h.console.text, "Unable to load code odd: code length 6 is not a whole number of words at offset 0\n");
    h.console.text.clear();
    // The final word begins an instruction that needs more words than are left. It stands at
    // offset 16, after 12 bytes of push.d and 4 of popz.d.
    CCode* truncated = h.Code("push.d 1\npopz.d\n.word 0xc0000000");
    EXPECT_FALSE(Code_Prepare(truncated));
    EXPECT_EQ(h.console.text, "Unable to load code test_code: instruction runs past the end of the code at offset 16\n");
    h.console.text.clear();
    CCode* code = h.Code("push.d 1\npopz.d");
    // Offset 4 is word-aligned and within the code, but it falls inside the constant of push.d. A
    // start offset has to pass the same test as a branch target: an instruction must begin there.
    code->m_startOffset = 4;
    EXPECT_FALSE(Code_Prepare(code));
    EXPECT_EQ(h.console.text, "Unable to load code test_code: start offset 4 is not an instruction\n");
}

TEST(VMPredecode, TheEndOfTheCodeIsAValidTarget) {
    Harness h;
    // The branch jumps over the second push, so the result is 2; falling through would have left 3
    // on top.
    RValue r = h.Run("push.d 2\nconv.d.v\nb end\npush.d 3\nconv.d.v\nend:");
    EXPECT_DOUBLE_EQ(r.real, 2);
    EXPECT_TRUE(h.Errors().empty()) << h.console.text;
}

}  // namespace

// A call makes a locals object only for code that can reach one; every form
// that reads or writes a local, walks the scope chain or takes its scope
// from the stack must keep it.
TEST(VMPredecode, CodeThatCanReachItsLocalsIsMarked) {
    struct Case {
        const char* name;
        const char* source;
        // The expected mark. A wrong false is the harmful direction, since the code would then run
        // without the locals object it reaches for.
        bool usesLocals;
    };
    // A plain argument read or a script call does not count as reaching the locals, but the outer
    // forms such as argument.0/1 do. With stacktop the scope is a value on the stack, here -7, the
    // local scope, so the form itself has to set the mark. The last case touches a local only in
    // its fourth instruction, which shows that the whole code is examined and not just its
    // beginning.
    const Case cases[] = {
        {"no variables", "push.d 1\nconv.d.v\nret.v", false},
        {"instance and argument", "push.v self.y\npush.v argument.0\nadd.v.v\npop.v.v other.y", false},
        {"script call", "push.d 1\nconv.d.v\ncall.i 100000, 1\npopz.v", false},
        {"local read", "push.v local.a\npopz.v", true},
        {"local store", "push.d 1\npop.v.d local.a", true},
        {"pushloc", "push.l.v local.a\npopz.v", true},
        {"scope chain read", "push.v -12.#100000\npopz.v", true},
        {"self-or-local read", "push.v -8.#100000\npopz.v", true},
        {"outer argument", "push.v argument.0/1\npopz.v", true},
        {"outer argument store", "push.d 1\nconv.d.v\npop.v.v argument.1/2", true},
        {"scope from the stack", "push.i.e -7\npush.v stacktop.y\npopz.v", true},
        {"local after other code", "push.v self.y\npopz.v\npush.v self.y\npop.v.v local.a", true},
    };
    for (const Case& c : cases) {
        Harness h;
        CCode* code = h.Code(c.source);
        ASSERT_NE(code, nullptr) << c.name;
        // The mark is set while preparing, so it means nothing before this succeeds. On failure
        // the buffer's own reason is printed.
        ASSERT_TRUE(Code_Prepare(code)) << c.name << ": " << code->m_buffer->m_failure;
        EXPECT_EQ(code->m_buffer->m_usesLocals, c.usesLocals) << c.name;
    }
}
