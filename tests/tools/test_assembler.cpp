/*
 * Checks the test assembler by comparing what it produces with words worked out beforehand.
 * Table-driven cases assemble one instruction each, compare its words as hexadecimal text and then
 * walk them by the format's length rule, so that a wrong encoding and a wrong operand size are
 * reported separately. Further tests assemble whole programs to check label offsets, the records
 * of variables, functions and strings left for a loader, the callbacks that replace those records,
 * and directives. The last group feeds faulty source and checks the line and message reported.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "lib/assembler.h"

namespace {

using zvtools::AssembledCode;
using zvtools::Assembler;
using zvtools::AssembleWords;
using zvtools::VarKind;

// Turns words into text so that a failed comparison prints them in the notation of the tables:
// 0xC0020000 and 7 become C0020000 00000007.
std::string Hex(const std::vector<uint32_t>& words) {
    std::string s;
    char buf[16];
    for (uint32_t w : words) {
        snprintf(buf, sizeof buf, "%s%08X", s.empty() ? "" : " ", w);
        s += buf;
    }
    return s;
}

// Walks words with the operand sizes of the instruction format (8, 4, 4, 8,
// 4, 4, 4, 4 for types 0-7, else 0, when bit 30 is set) and returns how many
// instructions it met, or -1 when the walk does not end on the last word.
int WalkInstructions(const std::vector<uint32_t>& words) {
    static const uint32_t kOperandBytes[16] = {8, 4, 4, 8, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0};
    size_t i = 0;
    int count = 0;
    while (i < words.size()) {
        uint32_t w = words[i];
        // One word for the instruction plus its operand. 0xC0000000 has bit 30 set and type 0, so
        // 8 operand bytes make it three words long; 0x840F0064 has bit 30 clear and is one word.
        i += 1 + ((w & 0x40000000u) ? kOperandBytes[(w >> 16) & 0xf] / 4 : 0);
        ++count;
    }
    // A missing operand word carries i past the end, which gives -1. An empty list gives 0.
    return i == words.size() ? count : -1;
}

// source must hold exactly one instruction, since the test expects the walk to count 1. name
// becomes part of the test's name, so it must be unique within its suite and use only letters,
// digits and underscores.
struct EncodingCase {
    const char* name;
    const char* source;
    std::vector<uint32_t> words;
};

void PrintTo(const EncodingCase& c, std::ostream* os) { *os << c.name << ": " << c.source; }

class Encoding : public testing::TestWithParam<EncodingCase> {};

TEST_P(Encoding, ProducesTheInstructionWords) {
    const EncodingCase& c = GetParam();
    std::string error;
    std::vector<uint32_t> words = AssembleWords(c.source, &error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(Hex(words), Hex(c.words)) << c.source;
    // The walk relies on the bits in the produced words and not on the table, so it catches an
    // operand length that breaks the format even when assembler and table agree.
    EXPECT_EQ(WalkInstructions(words), 1) << "instruction length disagrees with its operand type";
}

// An eight-byte operand is stored low word first: 1.5 is 0x3FF8000000000000, so the zero word
// comes before 0x3FF80000, and 1099511627776, or 2 to the power 40, leaves 0x100 in the high word.
// The .e type keeps its value in the low 16 bits of the instruction, where -1 reads FFFF and 100
// reads 0064. A scope sits in the same bits, so -9 gives FFF7. The first quoted string gets index
// 0, and a semicolon inside quotes does not start a comment.
INSTANTIATE_TEST_SUITE_P(
    Push, Encoding,
    testing::Values(
        EncodingCase{"double", "push.d 1.5", {0xC0000000, 0x00000000, 0x3FF80000}},
        EncodingCase{"double_negative_zero", "push.d -0.0", {0xC0000000, 0x00000000, 0x80000000}},
        EncodingCase{"float", "push.f 2.75", {0xC0010000, 0x40300000}},
        EncodingCase{"int", "push.i -7", {0xC0020000, 0xFFFFFFF9}},
        EncodingCase{"int_hex", "push.i 0x7fffffff", {0xC0020000, 0x7FFFFFFF}},
        EncodingCase{"long", "push.l 1099511627776", {0xC0030000, 0x00000000, 0x00000100}},
        EncodingCase{"long_negative", "push.l -2", {0xC0030000, 0xFFFFFFFE, 0xFFFFFFFF}},
        EncodingCase{"bool_true", "push.b true", {0xC0040000, 1}},
        EncodingCase{"bool_false", "push.b FALSE", {0xC0040000, 0}},
        EncodingCase{"string_first_index", "push.s \"a;b\" ; the ; inside is text", {0xC0060000, 0}},
        EncodingCase{"string_index_given", "push.s 12", {0xC0060000, 12}},
        EncodingCase{"debugger_string", "push.ds 3", {0xC0070000, 3}},
        EncodingCase{"immediate_in_word", "push.e -1", {0xC00FFFFF}},
        EncodingCase{"push_immediate", "push.i.e 100", {0x840F0064}},
        EncodingCase{"push_immediate_ffff", "push.i.e 0xffff", {0x840FFFFF}},
        EncodingCase{"pushv_scope", "pushv.v -9", {0x8005FFF7}},
        EncodingCase{"pushv_named_scope", "pushv.v other", {0x8005FFFE}}),
    [](const testing::TestParamInfo<EncodingCase>& info) { return info.param.name; });

// The low 16 bits of the first word hold the scope: local is -7, or FFF9. No resolver is set, so a
// named variable leaves id 0 in the second word and only its top digit shows: A for a plain
// access, 2 with an index from the stack, 8 with the scope from the stack, 0 with both. An
// instance id uses E and stores its distance from 100000, so 100005 gives 5. argument.2/1 is 1 *
// 256 + 2, or 0x102. In pop.e.d 2, -2 the low byte is 2 and the next is FE.
INSTANTIATE_TEST_SUITE_P(
    Variables, Encoding,
    testing::Values(
        EncodingCase{"self_raw_id", "push.v self.#5", {0xC005FFFF, 0xA0000005}},
        EncodingCase{"other_linked", "push.v other.x", {0xC005FFFE, 0xA0000000}},
        EncodingCase{"all", "push.v all.x", {0xC005FFFD, 0xA0000000}},
        EncodingCase{"noone", "push.v noone.x", {0xC005FFFC, 0xA0000000}},
        EncodingCase{"global", "push.v global.x", {0xC005FFFB, 0xA0000000}},
        EncodingCase{"builtin", "push.v builtin.room", {0xC005FFFA, 0xA0000000}},
        EncodingCase{"local", "push.v local.i", {0xC005FFF9, 0xA0000000}},
        EncodingCase{"array_index_from_stack", "push.v self.a[]", {0xC005FFFF, 0x20000000}},
        EncodingCase{"scope_from_stack", "push.v stacktop.a", {0xC0050000, 0x80000000}},
        EncodingCase{"scope_and_index_from_stack", "push.v stacktop.a[]", {0xC0050000, 0x00000000}},
        EncodingCase{"object_index", "push.v 3.a", {0xC0050003, 0xA0000000}},
        EncodingCase{"instance_id", "push.v 100005.a", {0xC0050005, 0xE0000000}},
        EncodingCase{"other_negative_scope", "push.v -11.a", {0xC005FFF5, 0xA0000000}},
        EncodingCase{"argument", "push.v argument.2", {0xC005FFF3, 0xA0000002}},
        EncodingCase{"argument_outer_scope", "push.v argument.2/1", {0xC005FFF3, 0xA0000102}},
        EncodingCase{"push_local", "push.l.v local.i", {0xC105FFF9, 0xA0000000}},
        EncodingCase{"push_global", "push.g.v global.g", {0xC205FFFB, 0xA0000000}},
        EncodingCase{"push_builtin", "push.b.v builtin.room", {0xC305FFFA, 0xA0000000}},
        EncodingCase{"pop_local_fast_form", "pop.v.v local.i", {0x4555FFF9, 0xA0000000}},
        EncodingCase{"pop_int_into_self", "pop.v.i self.x", {0x4525FFFF, 0xA0000000}},
        EncodingCase{"pop_value_first_form", "pop.i.v self.x", {0x4552FFFF, 0xA0000000}},
        EncodingCase{"pop_delete_form", "pop.v.~ self.x", {0x4585FFFF, 0xA0000000}},
        EncodingCase{"pop_unset_form", "pop.v.u -12.x", {0x4595FFF4, 0xA0000000}},
        EncodingCase{"pop_swap", "pop.e.v 4", {0x455F0004}},
        EncodingCase{"pop_swap_adjust", "pop.e.d 2, -2", {0x450FFE02}},
        EncodingCase{"popv", "popv.v.v self", {0x0555FFFF}}),
    [](const testing::TestParamInfo<EncodingCase>& info) { return info.param.name; });

// The first type suffix goes to bits 16-19 and the second to bits 20-23, so div.d.i with d = 0 and
// i = 2 reads 0920 and not 0902. A single suffix on neg stands for both. A mode or comparison
// number sits in bits 8-15: lt is 1, gt is 6 and js_in is 11, or 0B. dup fills the low byte from
// its first operand and the next byte from the second, so 0x11 and 1 give 0111.
INSTANTIATE_TEST_SUITE_P(
    Operators, Encoding,
    testing::Values(
        EncodingCase{"mul_v_v", "mul.v.v", {0x08550000}},
        EncodingCase{"div_d_over_i", "div.d.i", {0x09200000}},
        EncodingCase{"rem_l_l", "rem.l.l", {0x0A330000}},
        EncodingCase{"mod_i_i", "mod.i.i", {0x0B220000}},
        EncodingCase{"add_i_d", "add.i.d", {0x0C020000}},
        EncodingCase{"add_s_s", "add.s.s", {0x0C660000}},
        EncodingCase{"add_mode_1", "add.v.v 1", {0x0C550100}},
        EncodingCase{"sub_d_d", "sub.d.d", {0x0D000000}},
        EncodingCase{"and_b_b", "and.b.b", {0x0E440000}},
        EncodingCase{"or_i_l", "or.i.l", {0x0F320000}},
        EncodingCase{"xor_l_i", "xor.l.i", {0x10230000}},
        EncodingCase{"shl_i_i", "shl.i.i", {0x13220000}},
        EncodingCase{"shr_sign_flag", "shr.l.i 0x80", {0x14238000}},
        EncodingCase{"neg_one_suffix", "neg.i", {0x11220000}},
        EncodingCase{"neg_mode_2", "neg.v.v 2", {0x11550200}},
        EncodingCase{"not_b", "not.b.b", {0x12440000}},
        EncodingCase{"conv_int_to_var", "conv.i.v", {0x07520000}},
        EncodingCase{"conv_var_to_bool", "conv.v.b", {0x07450000}},
        EncodingCase{"conv_ecma_mode", "conv.v.d 1", {0x07050100}},
        EncodingCase{"set_lt", "set.d.d lt", {0x15000100}},
        EncodingCase{"set_le", "set.d.d le", {0x15000200}},
        EncodingCase{"set_eq_i_v", "set.i.v eq", {0x15520300}},
        EncodingCase{"set_ne", "set.s.s NE", {0x15660400}},
        EncodingCase{"set_ge", "set.l.l ge", {0x15330500}},
        EncodingCase{"set_gt", "set.b.i gt", {0x15240600}},
        EncodingCase{"set_js_in", "set.v.v js_in", {0x15550B00}},
        EncodingCase{"set_js_sne", "set.v.v js_sne", {0x15550F00}},
        EncodingCase{"set_by_number", "set.v.v 7", {0x15550700}},
        EncodingCase{"dup", "dup.v 1", {0x86050001}},
        EncodingCase{"dup_swap_form", "dup.v 0x11, 1", {0x86050111}},
        EncodingCase{"dup_int", "dup.i 0", {0x86020000}}),
    [](const testing::TestParamInfo<EncodingCase>& info) { return info.param.name; });

// Branch distances count words from the branch itself in the low 23 bits, so -1 is 7FFFFF and -4
// is 7FFFFC. Bit 23 is separate: pushenv with object sets it, turning BA000002 into BA800002. A
// call keeps its argument count in the first word and the function in the second, where the
// unresolved name foo leaves 0. exit without a suffix encodes like exit.i.
INSTANTIATE_TEST_SUITE_P(
    Control, Encoding,
    testing::Values(
        EncodingCase{"call_by_name", "call.i foo, 2", {0xD9020002, 0}},
        EncodingCase{"call_by_index", "call.i 100003, 1", {0xD9020001, 100003}},
        EncodingCase{"call_value", "call.v 3", {0x99050003}},
        EncodingCase{"ret", "ret.v", {0x9C050000}},
        EncodingCase{"exit", "exit", {0x9D020000}},
        EncodingCase{"exit_typed", "exit.i", {0x9D020000}},
        EncodingCase{"popz", "popz.i", {0x9E020000}},
        EncodingCase{"branch_to_itself", "b 0", {0xB6000000}},
        EncodingCase{"branch_back_one_word", "b -1", {0xB67FFFFF}},
        EncodingCase{"branch_true", "bt 3", {0xB7000003}},
        EncodingCase{"branch_false_back", "bf -4", {0xB87FFFFC}},
        EncodingCase{"pushenv", "pushenv 2", {0xBA000002}},
        EncodingCase{"pushenv_object_form", "pushenv 2, object", {0xBA800002}},
        EncodingCase{"popenv_loop", "popenv -1", {0xBB7FFFFF}},
        EncodingCase{"popenv_leave", "popenv leave", {0xBBF00000}},
        EncodingCase{"break_array_check", "break -1", {0xFF0FFFFF}},
        EncodingCase{"break_typed", "break.e 0", {0xFF0F0000}},
        EncodingCase{"raw_word", ".word 0xdeadbeef", {0xDEADBEEF}}),
    [](const testing::TestParamInfo<EncodingCase>& info) { return info.param.name; });

TEST(AssemblerLabels, BranchesReachLabelsForwardAndBackInWordsFromTheBranch) {
    AssembledCode code;
    Assembler a;
    ASSERT_TRUE(a.Assemble(R"(
top:  push.d 2.5        ; 0, 12 bytes
      pop.v.d self.x    ; 12
      push.i.e 1        ; 20
      bf done           ; 24 -> 44
      pushenv end_with  ; 28 -> 40
body: push.i.e 0        ; 32
      popz.i            ; 36
end_with: popenv body   ; 40 -> 32
done: b top             ; 44 -> 0
)",
                           &code))
        << a.ErrorText();
    ASSERT_EQ(code.words.size(), 12u);
    // Labels are byte offsets, four times the word index: done at 44 is words[11].
    EXPECT_EQ(code.labels.at("top"), 0u);
    EXPECT_EQ(code.labels.at("body"), 32u);
    EXPECT_EQ(code.labels.at("end_with"), 40u);
    EXPECT_EQ(code.labels.at("done"), 44u);
    EXPECT_EQ(code.words[6], 0xB8000005u);   // bf: (44 - 24) / 4
    EXPECT_EQ(code.words[7], 0xBA000003u);   // pushenv: (40 - 28) / 4
    EXPECT_EQ(code.words[10], 0xBB7FFFFEu);  // popenv: (32 - 40) / 4
    EXPECT_EQ(code.words[11], 0xB67FFFF5u);  // b: (0 - 44) / 4 = -11
    // Instruction starts are word indices, unlike the labels: the second is 3 because push.d fills
    // words 0 to 2, and the third is 5 because pop carries an operand word.
    EXPECT_EQ(code.instructions, (std::vector<size_t>{0, 3, 5, 6, 7, 8, 9, 10, 11}));
}

TEST(AssemblerUses, VariablesFunctionsAndStringsAreRecordedForTheLoader) {
    AssembledCode code;
    Assembler a;
    ASSERT_TRUE(a.Assemble(R"(
.var builtin x
.var local counter
push.v self.x
push.v global.score
push.v local.i
push.s "hi"
push.s "there"
push.s "hi"
pop.v.v local.counter
push.v argument.0
push.v self.#7
call.i show, 1
call.i 5, 0
)",
                           &code))
        << a.ErrorText();
    ASSERT_EQ(code.variables.size(), 4u);  // arguments and raw ids are not linked
    EXPECT_EQ(code.variables[0].name, "x");
    EXPECT_EQ(code.variables[0].kind, VarKind::Builtin);  // declared, although used through self
    EXPECT_EQ(code.variables[0].scope, -1);
    EXPECT_EQ(code.variables[0].wordIndex, 0u);
    EXPECT_EQ(code.variables[1].kind, VarKind::Global);
    EXPECT_EQ(code.variables[1].wordIndex, 2u);
    EXPECT_EQ(code.variables[2].kind, VarKind::Local);
    EXPECT_EQ(code.variables[3].name, "counter");
    // Three variable pushes and three string pushes of two words each come first, so this pop
    // starts at word 12.
    EXPECT_EQ(code.variables[3].wordIndex, 12u);
    // Declared locals take their slots first.
    EXPECT_EQ(code.locals, (std::vector<std::string>{"counter", "i"}));
    EXPECT_EQ(code.strings, (std::vector<std::string>{"hi", "there"}));
    EXPECT_EQ(code.words[7], 0u);  // string indices: "hi" 0, "there" 1, "hi" again 0
    EXPECT_EQ(code.words[9], 1u);
    EXPECT_EQ(code.words[11], 0u);
    ASSERT_EQ(code.functions.size(), 1u);
    EXPECT_EQ(code.functions[0].name, "show");
    EXPECT_EQ(code.functions[0].wordIndex, 18u);
}

TEST(AssemblerUses, ResolversWriteIdsDirectly) {
    Assembler::Options options;
    options.stringIndex = [](const std::string& s) { return s == "hi" ? 40 : -1; };
    // Covers three outcomes: an id for a local, a refusal with -1 for keep, and an id for other
    // names such as hp.
    options.variableId = [](const zvtools::VariableUse& use) {
        return use.kind == VarKind::Local ? 100000 : use.name == "keep" ? -1 : 100007;
    };
    options.functionIndex = [](const std::string& name) { return name == "abs" ? 12 : -1; };
    Assembler a(options);
    AssembledCode code;
    ASSERT_TRUE(a.Assemble("push.s \"hi\"\npush.v local.i\npop.v.v self.hp[]\npush.v self.keep\n"
                           "call.i abs, 1\ncall.i script_x, 0\n",
                           &code))
        << a.ErrorText();
    EXPECT_EQ(code.words[1], 40u);
    // The id is combined with the access bits, which are the same as without a resolver: A for a
    // plain access, 2 for hp[] below.
    EXPECT_EQ(code.words[3], 0xA0000000u | 100000u);
    EXPECT_EQ(code.words[5], 0x20000000u | 100007u);
    EXPECT_EQ(code.words[7], 0xA0000000u);  // unresolved: left for the loader
    EXPECT_EQ(code.words[9], 12u);
    ASSERT_EQ(code.variables.size(), 1u);
    EXPECT_EQ(code.variables[0].name, "keep");
    ASSERT_EQ(code.functions.size(), 1u);
    EXPECT_EQ(code.functions[0].name, "script_x");
    EXPECT_TRUE(code.strings.empty());
}

TEST(AssemblerDirectives, CodeHeaderValues) {
    AssembledCode code;
    Assembler a;
    ASSERT_TRUE(a.Assemble(".args 3\n.flags 5\n.locals 9\nexit\n", &code)) << a.ErrorText();
    EXPECT_EQ(code.argumentCount, 3u);
    EXPECT_EQ(code.flags, 5u);
    EXPECT_EQ(code.localsCount, 9);
    // The directives add no words, so exit is the only instruction.
    EXPECT_TRUE(code.instructions.size() == 1 && code.words.size() == 1);
}

struct ErrorCase {
    const char* name;
    const char* source;
    int line;
    const char* message;  // a part of the message
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class AssemblerErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(AssemblerErrors, NameTheLineAndTheFault) {
    const ErrorCase& c = GetParam();
    Assembler a;
    AssembledCode code;
    EXPECT_FALSE(a.Assemble(c.source, &code));
    ASSERT_FALSE(a.Errors().empty());
    EXPECT_EQ(a.Errors()[0].line, c.line) << a.ErrorText();
    EXPECT_NE(a.Errors()[0].message.find(c.message), std::string::npos) << a.ErrorText();
    // rfind with position 0 can only match at the very start, so this checks a prefix.
    EXPECT_EQ(a.ErrorText().rfind("line " + std::to_string(c.line) + ": ", 0), 0u) << a.ErrorText();
}

INSTANTIATE_TEST_SUITE_P(
    Table, AssemblerErrors,
    testing::Values(
        ErrorCase{"unknown_mnemonic", "push.i 5\npushx 1", 2, "unknown mnemonic 'pushx'"},
        ErrorCase{"unknown_type", "push.q 1", 1, "unknown type suffix '.q'"},
        ErrorCase{"missing_types", "exit\nadd.i", 2, "'add' takes 2 type suffixes, got 1"},
        ErrorCase{"types_on_branch", "b.i 2", 1, "'b' takes 0 type suffixes"},
        ErrorCase{"unknown_label", "exit\n\nb nowhere", 3, "unknown label 'nowhere'"},
        ErrorCase{"duplicate_label", "x: exit\nx: exit", 2, "already defined on line 1"},
        ErrorCase{"immediate_range", "push.i.e 70000", 1, "out of range"},
        ErrorCase{"int_range", "push.i 4294967296", 1, "out of range"},
        ErrorCase{"bad_double", "push.d 1.5x", 1, "bad double"},
        ErrorCase{"unterminated_string", "push.s \"abc", 1, "unterminated string"},
        ErrorCase{"bad_escape", "push.s \"a\\q\"", 1, "unknown escape"},
        ErrorCase{"pop_form", "pop.d.v self.x", 1, "pop takes .v, .i or .e"},
        ErrorCase{"push_local_type", "push.l.i 3", 1, "push.l takes the type .v"},
        ErrorCase{"unknown_scope", "push.v nowhere.x", 1, "unknown scope 'nowhere'"},
        ErrorCase{"scope_range", "push.v 40000.x", 1, "neither an object index"},
        ErrorCase{"bad_variable_name", "push.v self.1x", 1, "bad variable name '1x'"},
        ErrorCase{"not_a_variable", "push.v x", 1, "expected a variable as scope.name"},
        ErrorCase{"operand_count", "call.i foo", 1, "expected 2 operands, got 1"},
        ErrorCase{"extra_operand", "ret.v 1", 1, "expected 0 operands, got 1"},
        ErrorCase{"call_type", "call.d foo, 1", 1, "call takes .i"},
        ErrorCase{"comparison", "set.d.d around", 1, "unknown comparison 'around'"},
        ErrorCase{"var_kind", ".var weird x\nexit", 1, ".var needs a kind"},
        ErrorCase{"var_after_label", "exit\nl: .var local x", 2, ".var cannot follow a label"},
        ErrorCase{"break_with_operand_type", "break.i 1", 1, "break takes a type without operand bytes"},
        ErrorCase{"branch_range", "b 5000000", 1, "out of range"},
        ErrorCase{"pushenv_second_operand", "pushenv 1, thing", 1, "only be 'object'"},
        ErrorCase{"unknown_directive", ".org 4", 1, "unknown directive '.org'"},
        ErrorCase{"args_range", ".args 8192", 1, "out of range"}),
    [](const testing::TestParamInfo<ErrorCase>& info) { return info.param.name; });

TEST(AssemblerErrorsAll, EveryBadLineIsReported) {
    Assembler a;
    AssembledCode code;
    EXPECT_FALSE(a.Assemble("pushx\nexit\npushy\nb gone\n", &code));
    EXPECT_EQ(a.ErrorText(),
              "line 1: unknown mnemonic 'pushx'\nline 3: unknown mnemonic 'pushy'\nline 4: unknown label 'gone'");
    std::string error;
    // The short form signals failure by an empty result and passes on the same text.
    EXPECT_TRUE(AssembleWords("pushx", &error).empty());
    EXPECT_EQ(error, "line 1: unknown mnemonic 'pushx'");
}

}  // namespace
