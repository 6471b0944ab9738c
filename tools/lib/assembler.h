// Bytecode assembler: assembly text in, instruction words out.
//
// Syntax, one instruction per line (";" or "//" starts a comment; "name:" at
// the start of a line defines a label):
//
//   mnemonic[.type[.type]] [operands]
//
// Mnemonics are those of the instruction set; the number of type suffixes is
// that of the opcode (two for the operators, conv, set, pop and popv, one for
// push, pushv, push.i, push.l, push.g, push.b, dup, call, ret, exit and popz,
// none for branches and pushenv/popenv). This is how "push.i 5" (push of a
// 32-bit constant) differs from "push.i.e 5" (the 16-bit immediate push) and
// "push.l 7" from "push.l.v local.x". Types: d f i l b v s ds ~ u e.
//
//   push.d 1.5 | push.f 2 | push.i -7 | push.l 1099511627776 | push.b true
//   push.s "text\n"        string constant (string-table index)
//   push.ds 3              debugger string index
//   push.e -1              16-bit immediate in the word
//   push.v self.x          variable (see below); also push.l.v, push.g.v, push.b.v
//   push.i.e 100           the immediate push
//   pushv.v -9             variable form without operand: scope in the word
//   pop.v.i global.score   store; pop.i.v stores the value taken first
//   pop.e.v 4, 0           swap form: item words in bits 0-7, adjustment in 8-15
//   popv.v.v self          scope in the word, no operand
//   dup.v 1                bits 0-7; "dup.v 0x11, 1" also sets bits 8-15
//   add.i.d [mode]         operators; first type is the top item; optional
//                          number for bits 8-15 (mode, sign flag of shr)
//   neg.d / not.b          one-operand forms; a single suffix repeats itself
//   conv.i.v [mode]        first type source, second target
//   set.d.d lt             comparison kind: lt le eq ne ge gt, js_lt js_gt
//                          js_le js_ge js_in js_eq js_ne js_seq js_sne, or 0-15
//   call.i name, argc      call through the function table (linked by name);
//                          a number instead of a name is the index itself
//   call.v argc            call of the function value on the stack
//   ret.v | exit [.i] | popz.v
//   b label | bt label | bf label      branch (a number is an offset in words)
//   pushenv label [, object]           with-block; "object" sets bit 23
//   popenv label | popenv leave        loop back, or the early-leave form
//   break [.e] -1                      break with a sub-code in bits 0-15
//
// Variables: scope.name, with "[]" after the name when the array index is
// taken from the stack. Scopes: self other all noone global builtin local
// stacktop (scope popped from the stack), a number (object index 0-32767,
// instance id 100000-132767, or a negative scope such as -8 or -11), and
// argument.N or argument.N/C (argument N, C outer scopes up; not linked).
// A name "#N" is a raw id written as it is, never linked.
//
// Directives: .locals N, .args N, .flags N (code entry header of the new
// layout), .var KIND name... (KIND instance global local builtin: how the
// name is declared to the loader), .word W... (raw words, never rewritten).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace zvtools {

// How a variable name is declared to the loader ("VARI" records).
enum class VarKind { Instance, Global, Local, Builtin };

// One instruction whose operand the loader links to a variable id.
struct VariableUse {
    size_t wordIndex = 0;  // the instruction word; its operand follows it
    std::string name;
    VarKind kind = VarKind::Instance;
    int32_t scope = 0;     // scope the instruction names
};

// One instruction whose operand the loader links to a function index.
struct FunctionUse {
    size_t wordIndex = 0;
    std::string name;
};

struct AsmError {
    int line = 0;
    std::string message;
};

struct AssembledCode {
    std::vector<uint32_t> words;
    std::vector<size_t> instructions;        // word index of every instruction word
    std::vector<VariableUse> variables;      // unresolved variable operands
    std::vector<FunctionUse> functions;      // unresolved call operands
    std::vector<std::string> strings;        // own string table when no resolver is given
    std::map<std::string, uint32_t> labels;  // byte offsets
    std::vector<std::string> locals;         // local variable names, in slot order
    int localsCount = -1;                    // ".locals"; -1: the number of locals used
    uint32_t argumentCount = 0;              // ".args"
    uint32_t flags = 0;                      // ".flags"

    size_t ByteSize() const { return words.size() * 4; }
};

class Assembler {
public:
    // Optional resolvers. When one is given and answers 0 or more, the operand
    // is written directly and no use is recorded for the loader to link.
    struct Options {
        std::function<int32_t(const std::string& text)> stringIndex;
        std::function<int32_t(const VariableUse& use)> variableId;
        std::function<int32_t(const std::string& name)> functionIndex;
    };

    Assembler() = default;
    explicit Assembler(Options options) : options_(std::move(options)) {}

    // Assembles source into *out; false when any line has an error.
    bool Assemble(const std::string& source, AssembledCode* out);

    const std::vector<AsmError>& Errors() const { return errors_; }
    // Every error as "line N: message", one per line.
    std::string ErrorText() const;

private:
    Options options_;
    std::vector<AsmError> errors_;
};

// Assembles source without resolvers; on failure returns an empty word list
// and puts the error text in *error when given.
std::vector<uint32_t> AssembleWords(const std::string& source, std::string* error = nullptr);

}  // namespace zvtools
