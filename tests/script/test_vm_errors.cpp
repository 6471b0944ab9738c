// Runtime-error reports (exact text, line information, headers, silence,
// the exit status of a fatal error), the error dialog's text and the
// disassembler's line format.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "objects/objects.h"
#include "script/disassembler.h"
#include "vm_harness.h"

using vmtest::Harness;

namespace {

// Expected reports use rules of exactly 92 characters, so a change of width in the reporter shows
// up as a mismatch in the exact-text tests.
const std::string kHashes(92, '#');
const std::string kDashes(92, '-');

// The console text of one shown report.
std::string Report(const std::string& header, const std::string& location, const std::string& frames = "") {
    // `location` and `frames` bring their own newlines. With no frames the closing newline leaves
    // one empty line, and an empty location puts the hashes straight after the header.
    return "ERROR!!! :: " + kHashes + "\n" + header + "\n" + location + kHashes + "\n" + kDashes + "\n" + frames + "\n";
}

// The header of an error in the current event (the harness's event is
// kind 0, number 0 of no object).
std::string EventHeader(const std::string& message, int action = 1) {
    // The names are looked up from the event globals when this is called, so call it while the
    // harness lives and before the current event changes.
    return "FATAL ERROR in\naction number " + std::to_string(action) + "\nof " +
           Event_Description(Event_CurrentType, Event_CurrentNumber) + "\nfor object " + Object_Name(Event_CurrentObject) +
           ":\n\n\n" + message;
}

// Reports against VM_CurrentExec, so it is meant to be called from running bytecode. It leaves the
// result untouched.
void F_TestFail(RValue*, CInstance*, CInstance*, int, RValue*) { VM_RuntimeError(VM_CurrentExec, "builtin failed"); }

// A line table over (offset, position) pairs; owned by the code afterwards.
VMBuffer* LineTable(std::vector<uint32_t>* pairs) {
    // The buffer points into the vector instead of copying it (LineLookups gets `pairs.data()`
    // back), so the vector must outlive the buffer. Each entry is two 32-bit words, hence four
    // bytes per element.
    return new VMBuffer(reinterpret_cast<uint8_t*>(pairs->data()), static_cast<int32_t>(pairs->size() * 4));
}

TEST(VMErrorReport, TextWithoutLineInformation) {
    Harness h;
    h.Run("push.v self.hp\npopz.v");
    EXPECT_EQ(h.console.text,
              Report(EventHeader("Variable <undefined>.hp(100003, -2147483648) not set before reading it."),
                     "at test_code\n"));
}

TEST(VMErrorReport, ABuiltinCallIsListedInTheCallStack) {
    Harness h;
    // Keeps the builtin from being added again when the test is repeated in the same process.
    static bool added = false;
    if (!added) {
        added = true;
        Function_Add("test_fail", F_TestFail, 0);
    }
    h.Run("call.i test_fail, 0\npopz.v");
    EXPECT_EQ(h.console.text, Report(EventHeader("builtin failed"), "at test_code\n", "called from - test_fail\n"));
    EXPECT_EQ(CallStack_Head, nullptr);  // the frame is unlinked after the call
}

TEST(VMErrorReport, LineInformation) {
    struct Case {
        const char* name;
        std::vector<uint32_t> pairs;
        const char* source;
        std::string location;
        int action;
    };
    const char* text = "line one\nline two\nline three\nline four";
    const Case cases[] = {
        {"the line of the failing instruction", {0, 0, 12, 9, 20, 18}, text, " at test_code (line 3) - line three\n", 1},
        {"an offset before the first entry", {100, 0}, text, " at test_code (line -1) - <unknown source line>\n", 1},
        {"a #line directive renames and renumbers",
         {0, 16},
         "first\nx#line qxl_Object_o_Step_0_5 40\nthird",
         " at qxl_Object_o_Step_0_5 (line 40) - x#line qxl_Object_o_Step_0_5 40\n",
         5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        CCode* code = h.Code("push.d 1\npop.v.d self.x\npush.v self.hp\npopz.v");
        // The table needs writable memory and the case is const. This copy also stays alive until
        // the table is deleted below.
        std::vector<uint32_t> pairs = c.pairs;
        code->m_debugInfo = LineTable(&pairs);
        code->m_source = c.source;
        RValue result;
        // The code is run directly because the line table and source have to be attached between
        // building and running it.
        Code_Execute(h.self, h.other, code, &result);
        EXPECT_EQ(h.console.text,
                  Report(EventHeader("Variable <undefined>.hp(100003, -2147483648) not set before reading it.", c.action),
                         c.location));
        // Done before `pairs` goes out of scope, and the pointer is cleared so that the code keeps
        // no reference to the deleted table.
        delete code->m_debugInfo;
        code->m_debugInfo = nullptr;
    }
}

TEST(VMErrorReport, HeadersByEventKind) {
    struct Case {
        const char* name;
        int32_t type;
        int32_t number;
        std::string header;
    };
    const Case cases[] = {
        {"timeline moment", 100000, 30, "FATAL ERROR in\naction number 1\nat time step30\nof time line <undefined>:\n\n\nboom"},
        {"room creation code", -2, 0, "FATAL FATAL ERROR in Room Creation Code for room <undefined>\n\n\nboom\n"},
        {"vertex shader", -1, 0, "FATAL ERROR in Vertex Shader compilation\n\nShaderName: \n\n\nboom\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        Event_CurrentType = c.type;
        Event_CurrentNumber = c.number;
        // No bytecode runs here, so the report has neither a location line nor call frames.
        Error_ReportRuntime("boom", true);
        // The event type is a global and would carry over into later tests. The number needs no
        // reset, since the last case leaves it at 0.
        Event_CurrentType = 0;
        EXPECT_EQ(h.console.text, Report(c.header, ""));
    }
}

TEST(VMErrorReport, OnlyTheFirstFatalErrorIsShown) {
    Harness h;
    h.Run("push.v self.hp\npopz.v\npush.v self.z\npopz.v");
    EXPECT_EQ(h.Errors().size(), 1u);
    EXPECT_TRUE(Error_FatalShown);
    EXPECT_EQ(New_Room, -400);
    ASSERT_NE(Error_LastText, nullptr);
    // The stored text is the console report without its "ERROR!!! :: " prefix and its final
    // newline.
    EXPECT_EQ(std::string("ERROR!!! :: ") + Error_LastText->text + "\n", h.console.text);
}

TEST(VMErrorReport, SilentErrorsStopTheCodeQuietly) {
    Harness h;
    Error_Silent = true;
    // The store after the failing read is the probe: x stays unset only if execution stopped at
    // the error.
    h.Run("push.v self.hp\npopz.v\npush.d 1\npop.v.d self.x");
    Error_Silent = false;
    EXPECT_TRUE(Error_Occurred);
    EXPECT_EQ(h.console.text, "");
    EXPECT_EQ(h.InstanceSlot(h.self, "x")->kind, static_cast<uint32_t>(VALUE_UNSET));
}

TEST(VMErrorReport, DialogTextBreaksLines) {
    char* text = Error_DialogText("first\n\nsecond\tx\r\nthird");
    ASSERT_NE(text, nullptr);
    // A run of newlines collapses into one CRLF, an existing CRLF is not doubled, and the tab
    // becomes seven spaces.
    EXPECT_STREQ(text, "\r\n___________________________________________\r\nfirst\r\nsecond       x\r\nthird");
    MemoryManager::Free(text);
    // Tabs take seven bytes each: a text of tabs must fit.
    std::string tabs(300, '\t');
    text = Error_DialogText(tabs.c_str());
    ASSERT_NE(text, nullptr);
    // Two for the CRLF, 43 underscores, two for the second CRLF and 2100 for the tabs: 2147
    // characters.
    EXPECT_EQ(strlen(text), 2 + 43 + 2 + 7 * 300u);
    MemoryManager::Free(text);
}

TEST(VMErrorReport, LineLookups) {
    std::vector<uint32_t> pairs = {8, 0, 16, 4};
    VMBuffer table(reinterpret_cast<uint8_t*>(pairs.data()), 16);
    // A lookup returns the last entry whose offset is not above the one asked for. Offset 4
    // precedes the first entry at 8, while 100 falls to the entry at 16.
    EXPECT_EQ(DebugInfo_FindEntry(&table, 4), nullptr);
    EXPECT_EQ(DebugInfo_FindEntry(&table, 8), pairs.data());
    EXPECT_EQ(DebugInfo_FindEntry(&table, 100), pairs.data() + 2);
    EXPECT_EQ(DebugInfo_FindEntry(nullptr, 8), nullptr);
    // Position 100 lies past the end of each text used below, which exercises the stop at the end
    // of the text.
    const uint32_t entry[2] = {0, 100};
    EXPECT_EQ(DebugInfo_GetLine(entry, "a\nb\nc", nullptr), 3);  // the walk stops at the last character
    EXPECT_EQ(DebugInfo_GetLine(entry, "", nullptr), -1);
    EXPECT_STREQ(DebugInfo_GetLineText(entry, "a\nb\nlast"), "last");
    EXPECT_STREQ(DebugInfo_GetLineText(nullptr, "a"), "<unknown source line>");
}

// Writes the console to standard error, where death tests look.
struct StderrConsole : tagIConsole {
    // The format is argument 2 because the implicit `this` counts as argument 1.
    int Output(const char* format, ...) override __attribute__((format(printf, 2, 3))) {
        va_list args;
        va_start(args, format);
        int n = vfprintf(stderr, format, args);
        va_end(args);
        return n;
    }
};

void RunAndExit(const char* source) {
    // Runs in the death test's child process. The fatal error exits inside Run, so the harness is
    // never torn down and its allocations would otherwise count as leaks.
    vmtest::IgnoreLeaks ignore;
    Harness h;
    // Static, because MainConsole still points at it while the process exits.
    static StderrConsole console;
    MainConsole = &console;
    Run_ChildGame = false;
    h.Run(source);
}

TEST(VMErrorReportDeathTest, BytecodeErrorsExitWith255) {
    // The pattern is a regular expression, so literal dots and parentheses are escaped. The event
    // and object names are matched loosely.
    EXPECT_EXIT(RunAndExit("push.v self.hp\npopz.v"), ::testing::ExitedWithCode(255),
                "ERROR!!! :: #+\nFATAL ERROR in\naction number 1\nof [^\n]*\nfor object [^\n]*:\n\n\n"
                "Variable <undefined>\\.hp\\(100003, -2147483648\\) not set before reading it\\.\nat test_code\n#+\n-+\n\n");
}

TEST(VMErrorReportDeathTest, ScriptErrorsExitWith1) {
    EXPECT_EXIT(RunAndExit("push.s \"x\"\nconv.s.d\npopz.d"), ::testing::ExitedWithCode(1),
                "\n\n\nunable to convert string \"x\" to float\nat test_code\n");
}

// ------------------------------------------------------------------ disassembler

TEST(VMDisassembler, LineFormat) {
    Harness h;
    CCode* code = h.Code(R"(
        push.d 1.5
        push.v self.x
        call.i test_sum, 2
        add.i.d
        push.s "hi"
        push.i.e 5
        break.e -1
        push.b true
        push.l 5
        b -1
    )");
    ASSERT_NE(code, nullptr);
    vmtest::CaptureConsole out;
    VM_Disassemble("test_code", code->m_buffer, &out);
    // Each line starts with the low 32 bits of the instruction's address, which differs from run
    // to run, so the expected prefixes are built from the real buffer.
    const uint8_t* base = code->m_buffer->m_data;
    auto prefix = [&](uint32_t offset) {
        char text[40];
        snprintf(text, sizeof text, "[%08x] %08x : ", static_cast<uint32_t>(reinterpret_cast<uintptr_t>(base + offset)),
                 offset);
        return std::string(text);
    };
    // The call's operand is the builtin's index: build that line from it.
    int32_t sum = -1;
    ASSERT_TRUE(Code_Function_Find("test_sum", &sum));
    char callBytes[32];
    // Bytes are printed in memory order, so the index goes in lowest byte first, after the
    // argument count 2 in the opening `0200`.
    snprintf(callBytes, sizeof callBytes, "020002d9%02x%02x%02x%02x", sum & 0xff, (sum >> 8) & 0xff, (sum >> 16) & 0xff,
             (sum >> 24) & 0xff);
    // Branch operands count four-byte words from the branch itself: b -1 at 0x44 prints the target
    // 0x40.
    const std::string lines = prefix(0x00) + "000000c0000000000000f83f push.d    1.500000\n" +
                              prefix(0x0c) + "ffff05c0a08601a0         push.v    $x$\n" +
                              prefix(0x14) + callBytes + "         call.i    test_sum\n" +
                              prefix(0x1c) + "0000020c                 add.i.d   \n" +
                              prefix(0x20) + "000006c000000000         push.s    \"hi\"\n" +
                              prefix(0x28) + "05000f84                 push.i.e  \n" +
                              prefix(0x2c) + "ffff0fff                 break     -1\n" +
                              prefix(0x30) + "000004c001000000         push.b    true\n" +
                              prefix(0x38) + "000003c00500000000000000 push.l    5\n" +
                              prefix(0x44) + "ffff7fb6                 b         0x00000040\n";
    EXPECT_EQ(out.text, lines);
}

TEST(VMDisassembler, BranchTargetsAndUnknownOpcodes) {
    std::vector<uint32_t> words(9, 0x0c000000u);  // add.d.d
    words[8] = 0xb67fffffu;                          // b -1 at 0x20
    vmtest::CaptureConsole out;
    const uint8_t* code = reinterpret_cast<const uint8_t*>(words.data());
    // The return value is the offset of the next instruction: 0x20 plus four bytes, which is also
    // the end of the 36-byte code.
    EXPECT_EQ(VM_DisassembleInstruction("c", code, 0x20, 36, &out), 0x24);
    EXPECT_NE(out.text.find("b         0x0000001c\n"), std::string::npos) << out.text;
    out.text.clear();
    // The opcode is the top byte, here 0x01, which has no name. The zero type bits still print as
    // .d.d.
    words[0] = 0x01000000u;
    VM_DisassembleInstruction("c", code, 0, 36, &out);
    EXPECT_NE(out.text.find("unknown.d.d"), std::string::npos) << out.text;
    EXPECT_STREQ(VM_OpcodeName(0x45), "pop");
    EXPECT_STREQ(VM_TypeSuffix(15), ".e");
}

}  // namespace
