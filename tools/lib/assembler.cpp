/*
 * Turns assembly text into 32-bit bytecode words in three passes over the source lines. The first
 * pass collects variable declarations, the second turns statements into words while noting label
 * offsets, and the last patches branches whose labels may stand further down. An operand goes
 * through text splitting, number, string or variable parsing and a range check before its bits are
 * merged into the word. Names that the caller's callbacks do not resolve are listed beside the
 * words with the index of the word they belong to. An error is recorded with its line and the work
 * goes on, so one run can report several.
 */
#include "lib/assembler.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>

#include "lib/bytecode.h"

namespace zvtools {

namespace {

// ---------------------------------------------------------------- text helpers

std::string Trim(const std::string& s) {
    // Works on the half-open range [b, e); text of nothing but blanks ends with b == e and gives
    // an empty string. The casts to unsigned char matter because isspace is undefined for negative
    // char values.
    size_t b = 0, e = s.size();
    while (b < e && isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// Takes its argument by value, so the caller's text keeps its case for error messages.
std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

// Cuts a comment (";" or "//") that is not inside a string literal.
std::string StripComment(const std::string& line) {
    // Tracks whether the scan is inside a double-quoted string, so a ';' in `push.s "a;b"` stays.
    // A single '/' is kept as well, because `argument.2/1` uses it as a separator.
    bool inString = false;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (inString) {
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            // If the closing quote is missing, the rest of the line counts as string and is kept;
            // ParseStringLiteral then reports it.
            inString = true;
        } else if (c == ';' || (c == '/' && i + 1 < line.size() && line[i + 1] == '/')) {
            return line.substr(0, i);
        }
    }
    return line;
}

// Splits operands at commas outside string literals.
std::vector<std::string> SplitOperands(const std::string& text) {
    std::vector<std::string> out;
    std::string t = Trim(text);
    // Blank text means no operands, whereas a lone comma gives two empty ones. ExpectOperands
    // relies on that difference for its messages.
    if (t.empty()) return out;
    bool inString = false;
    std::string cur;
    for (size_t i = 0; i < t.size(); ++i) {
        char c = t[i];
        if (inString) {
            cur += c;
            // Copies an escape as a pair, so an escaped quote cannot end the string. Quotes and
            // escapes stay in the operand, since ParseStringLiteral decodes them later.
            if (c == '\\' && i + 1 < t.size()) cur += t[++i];
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
            cur += c;
        } else if (c == ',') {
            out.push_back(Trim(cur));
            cur.clear();
        } else {
            cur += c;
        }
    }
    // The last operand has no comma after it and is added here. A trailing comma therefore yields
    // an extra empty operand: "a," becomes "a" and "".
    out.push_back(Trim(cur));
    return out;
}

// ASCII-style names: a letter or '_' first, then letters, digits or '_'. As no identifier starts
// with a digit or a sign, callers can tell a name from a number by this test.
bool IsIdentifier(const std::string& s) {
    if (s.empty() || !(isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
    for (char c : s)
        if (!(isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
    return true;
}

// Function names: identifiers, and the runtime builtins of the script object
// library ("$PRINT", "@@try_hook@@").
bool IsFunctionName(const std::string& s) {
    if (IsIdentifier(s)) return true;
    if (s.size() > 1 && s[0] == '$') return IsIdentifier(s.substr(1));
    // The length must exceed 4 so that the leading and trailing "@@" do not overlap and at least
    // one character is left between them.
    if (s.size() > 4 && s.compare(0, 2, "@@") == 0 && s.compare(s.size() - 2, 2, "@@") == 0)
        return IsIdentifier(s.substr(2, s.size() - 4));
    return false;
}

// Decimal or 0x-hexadecimal integer with an optional sign; the whole text must be used.
bool ParseInteger(const std::string& text, int64_t* value) {
    // The magnitude is gathered unsigned and the sign applied at the end, which lets the most
    // negative 64-bit value be read without signed overflow.
    std::string s = Trim(text);
    if (s.empty()) return false;
    bool negative = false;
    size_t i = 0;
    if (s[0] == '+' || s[0] == '-') {
        negative = s[0] == '-';
        i = 1;
    }
    int base = 10;
    if (s.size() > i + 1 && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // Rejects a bare sign and a bare "0x", which have no digits left at this point.
    if (i >= s.size()) return false;
    unsigned long long magnitude = 0;
    for (; i < s.size(); ++i) {
        int d;
        char c = s[i];
        if (c >= '0' && c <= '9') d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return false;
        // Tests before multiplying whether magnitude * base + d would exceed 64 bits; afterwards
        // the wrapped value could not be told from a good one.
        if (magnitude > (0xffffffffffffffffull - static_cast<unsigned>(d)) / static_cast<unsigned>(base))
            return false;
        magnitude = magnitude * static_cast<unsigned>(base) + static_cast<unsigned>(d);
    }
    if (negative) {
        // 0x8000000000000000 is the magnitude of INT64_MIN, the one negative value whose positive
        // counterpart does not fit in int64_t.
        if (magnitude > 0x8000000000000000ull) return false;
        *value = static_cast<int64_t>(0 - magnitude);
    } else {
        // Above INT64_MAX only hexadecimal passes: 0xffffffffffffffff becomes -1, while
        // 18446744073709551615 is refused.
        if (magnitude > 0x7fffffffffffffffull) {
            // Hexadecimal 64-bit patterns are accepted as their bit pattern.
            if (base != 16) return false;
        }
        *value = static_cast<int64_t>(magnitude);
    }
    return true;
}

// Leaves the syntax to strtod, so exponents, "inf" and "nan" are accepted too. The whole trimmed
// text must be consumed, and *value is untouched on failure.
bool ParseDouble(const std::string& text, double* value) {
    std::string s = Trim(text);
    if (s.empty()) return false;
    errno = 0;
    char* end = nullptr;
    double v = strtod(s.c_str(), &end);
    if (end != s.c_str() + s.size()) return false;
    *value = v;
    return true;
}

// A double-quoted literal with \n \t \r \0 \\ \" and \xHH escapes.
bool ParseStringLiteral(const std::string& text, std::string* value, std::string* error) {
    // Walks from the opening quote to the first unescaped quote, which has to be the last
    // character. *value is set only when the whole literal is good.
    std::string s = Trim(text);
    if (s.size() < 2 || s.front() != '"') {
        *error = "expected a string in double quotes";
        return false;
    }
    std::string out;
    size_t i = 1;
    for (; i < s.size(); ++i) {
        char c = s[i];
        if (c == '"') break;
        if (c != '\\') {
            out += c;
            continue;
        }
        // A backslash as the last character leaves i at the end of the text, which the check after
        // the loop reports as unterminated.
        if (++i >= s.size()) break;
        switch (s[i]) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        // The zero byte becomes part of the std::string, whose length is kept separately, so text
        // after it is not lost.
        case '0': out += '\0'; break;
        case '\\': out += '\\'; break;
        case '"': out += '"'; break;
        case 'x': {
            // Exactly two digits are taken, so "\x41B" is the byte 0x41 followed by 'B'. The
            // bounds test comes first to keep the look-ahead inside the text.
            if (i + 2 >= s.size() || !isxdigit(static_cast<unsigned char>(s[i + 1])) ||
                !isxdigit(static_cast<unsigned char>(s[i + 2]))) {
                *error = "\\x needs two hexadecimal digits";
                return false;
            }
            out += static_cast<char>(strtol(s.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
            break;
        }
        default:
            *error = std::string("unknown escape \\") + s[i];
            return false;
        }
    }
    // The loop ended without meeting a closing quote. This has to be tested before the check for
    // trailing text, which assumes that i is at that quote.
    if (i >= s.size()) {
        *error = "unterminated string";
        return false;
    }
    if (i != s.size() - 1) {
        *error = "unexpected text after the string";
        return false;
    }
    *value = out;
    return true;
}

// ---------------------------------------------------------------- opcode table

enum class Form {
    Push,          // push: operand by type
    PushV,         // pushv: scope in the word
    PushImmediate, // push.i: 16-bit immediate
    PushVar,       // push.l / push.g / push.b: variable operand, type .v
    Pop,           // pop: .v/.i variable forms and the .e swap form
    PopV,          // popv: scope in the word
    Dup,
    Operator,      // two-type operators and conv: optional bits 8-15
    Unary,         // neg, not: one or two suffixes
    Set,
    Call,
    TypeOnly,      // ret, popz
    Exit,
    Branch,
    PushEnv,
    PopEnv,
    Break
};

// One row for each mnemonic. form selects the case in Assembly::Instruction; minTypes and maxTypes
// bound the number of type suffixes and also decide how a dotted name is read in SplitMnemonic.
struct MnemonicInfo {
    const char* name;
    uint8_t opcode;
    Form form;
    int minTypes;
    int maxTypes;
};

// Names are compared as a whole, so the order of the rows does not matter. "push" and "push.i",
// "push.l", "push.g", "push.b" are separate rows with separate opcodes.
const MnemonicInfo kMnemonics[] = {
    {"popv", kOpPopV, Form::PopV, 2, 2},
    {"conv", kOpConv, Form::Operator, 2, 2},
    {"mul", kOpMul, Form::Operator, 2, 2},
    {"div", kOpDiv, Form::Operator, 2, 2},
    {"rem", kOpRem, Form::Operator, 2, 2},
    {"mod", kOpMod, Form::Operator, 2, 2},
    {"add", kOpAdd, Form::Operator, 2, 2},
    {"sub", kOpSub, Form::Operator, 2, 2},
    {"and", kOpAnd, Form::Operator, 2, 2},
    {"or", kOpOr, Form::Operator, 2, 2},
    {"xor", kOpXor, Form::Operator, 2, 2},
    {"neg", kOpNeg, Form::Unary, 1, 2},
    {"not", kOpNot, Form::Unary, 1, 2},
    {"shl", kOpShl, Form::Operator, 2, 2},
    {"shr", kOpShr, Form::Operator, 2, 2},
    {"set", kOpSet, Form::Set, 2, 2},
    {"pop", kOpPop, Form::Pop, 2, 2},
    {"pushv", kOpPushV, Form::PushV, 1, 1},
    {"push.i", kOpPushImmediate, Form::PushImmediate, 1, 1},
    {"dup", kOpDup, Form::Dup, 1, 1},
    {"call", kOpCallI, Form::Call, 1, 1},
    {"ret", kOpRet, Form::TypeOnly, 1, 1},
    {"exit", kOpExit, Form::Exit, 0, 1},
    {"popz", kOpPopZ, Form::TypeOnly, 1, 1},
    {"b", kOpBranch, Form::Branch, 0, 0},
    {"bt", kOpBranchTrue, Form::Branch, 0, 0},
    {"bf", kOpBranchFalse, Form::Branch, 0, 0},
    {"pushenv", kOpPushEnv, Form::PushEnv, 0, 0},
    {"popenv", kOpPopEnv, Form::PopEnv, 0, 0},
    {"push", kOpPush, Form::Push, 1, 1},
    {"push.l", kOpPushLocal, Form::PushVar, 1, 1},
    {"push.g", kOpPushGlobal, Form::PushVar, 1, 1},
    {"push.b", kOpPushBuiltin, Form::PushVar, 1, 1},
    {"break", kOpBreak, Form::Break, 0, 1},
};

const MnemonicInfo* FindMnemonic(const std::string& name) {
    for (const MnemonicInfo& m : kMnemonics)
        if (name == m.name) return &m;
    return nullptr;
}

// Expects the suffix in lower case, without its dot. An empty suffix, as in "push.", matches
// nothing and is reported by the caller.
bool ParseType(const std::string& suffix, uint32_t* type) {
    static const struct {
        const char* text;
        uint32_t code;
    } kTypes[] = {{"d", kTypeDouble},    {"f", kTypeFloat},       {"i", kTypeInt},
                  {"l", kTypeLong},      {"b", kTypeBool},        {"v", kTypeVariable},
                  {"s", kTypeString},    {"ds", kTypeDebugString}, {"~", kTypeDelete},
                  {"u", kTypeUnset},     {"e", kTypeImmediate}};
    for (const auto& t : kTypes) {
        if (suffix == t.text) {
            *type = t.code;
            return true;
        }
    }
    return false;
}

// Splits "push.l.v" into the mnemonic and its type suffixes, choosing the
// reading whose suffix count fits the opcode.
bool SplitMnemonic(const std::string& token, const MnemonicInfo** info, std::vector<uint32_t>* types,
                   std::string* error) {
    // Cuts at every dot: "push.l.v" gives "push", "l", "v".
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        size_t dot = token.find('.', start);
        parts.push_back(token.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    // Tries the two-part name first. "push.i.e" matches "push.i" with one suffix and is the
    // immediate form; "push.i" matches that row with no suffix, which is too few, so the second
    // round reads it as "push" with the type .i.
    for (int joined = 2; joined >= 1; --joined) {
        if (static_cast<int>(parts.size()) < joined) continue;
        std::string name = Lower(parts[0]);
        if (joined == 2) name += "." + Lower(parts[1]);
        const MnemonicInfo* m = FindMnemonic(name);
        if (!m) continue;
        int suffixes = static_cast<int>(parts.size()) - joined;
        if (suffixes < m->minTypes || suffixes > m->maxTypes) {
            // A wrong count for the two-part name is not yet an error, because the one-part
            // reading may still fit. Only the last round reports it.
            if (joined == 2) continue;
            *error = "'" + name + "' takes " +
                     (m->minTypes == m->maxTypes ? std::to_string(m->minTypes)
                                                 : std::to_string(m->minTypes) + " or " +
                                                       std::to_string(m->maxTypes)) +
                     " type suffix" + (m->maxTypes == 1 && m->minTypes == 1 ? "" : "es") + ", got " +
                     std::to_string(suffixes);
            return false;
        }
        // The types keep their written order: the first suffix goes to bits 16-19 of the word and
        // the second to bits 20-23.
        types->clear();
        for (size_t i = static_cast<size_t>(joined); i < parts.size(); ++i) {
            uint32_t t;
            if (!ParseType(Lower(parts[i]), &t)) {
                *error = "unknown type suffix '." + parts[i] + "'";
                return false;
            }
            types->push_back(t);
        }
        *info = m;
        return true;
    }
    *error = "unknown mnemonic '" + token + "'";
    return false;
}

// The names stand for negative scope numbers, and KindFor switches on the same values. A scope
// added here that implies a variable kind other than Instance needs a case there too.
const struct {
    const char* name;
    int32_t scope;
} kScopeNames[] = {{"self", -1},   {"other", -2},  {"all", -3},   {"noone", -4},
                   {"global", -5}, {"builtin", -6}, {"local", -7}};

bool ScopeByName(const std::string& name, int32_t* scope) {
    for (const auto& s : kScopeNames) {
        if (name == s.name) {
            *scope = s.scope;
            return true;
        }
    }
    return false;
}

// ------------------------------------------------------------------ the work

struct BranchFixup {
    // A branch to a name, kept until all lines are read because the label may come later.
    // wordIndex is the branch word to patch, and line lets a late error point at the branch.
    size_t wordIndex;
    std::string label;
    int line;
};

// The state of one assembly run. It refers to the caller's options, output and error list without
// owning them, so they must outlive it. The output must start empty, since word indexes and label
// offsets are taken from its current size.
class Assembly {
public:
    Assembly(const Assembler::Options& options, AssembledCode* out, std::vector<AsmError>* errors)
        : options_(options), out_(out), errors_(errors) {}

    void Run(const std::string& source);

private:
    void Error(const std::string& message) { errors_->push_back({line_, message}); }
    void PreScanDirective(const std::string& text);
    void Statement(const std::string& text);
    void Directive(const std::string& text);
    void Instruction(const MnemonicInfo& m, const std::vector<uint32_t>& types,
                     const std::vector<std::string>& ops);
    bool ExpectOperands(const std::vector<std::string>& ops, size_t min, size_t max);
    bool Integer(const std::string& text, int64_t min, int64_t max, const char* what, int64_t* value);
    bool Scope(const std::string& text, int32_t* scope);
    bool Variable(const std::string& text, uint32_t* low16, uint32_t* operand, VariableUse* use,
                  bool* linked);
    bool StringOperand(const std::string& text, uint32_t* index);
    // Appends a word and, for an instruction, first records its index in the instruction list.
    // Operand words are pushed straight to words instead, so that the list holds the starts of
    // instructions and not their operands.
    void Emit(uint32_t word, bool instruction = true) {
        if (instruction) out_->instructions.push_back(out_->words.size());
        out_->words.push_back(word);
    }
    void BranchTarget(const std::string& text, size_t wordIndex);
    void LocalSlot(const std::string& name);
    VarKind KindFor(const std::string& name, int32_t scope) const;

    const Assembler::Options& options_;
    AssembledCode* out_;
    std::vector<AsmError>* errors_;
    // The source line being handled, counted from 1. Error reads it, so each loop in Run sets it
    // before calling anything that can report.
    int line_ = 0;
    // Kinds given by .var lines. They are filled before the first statement is assembled and take
    // precedence over the kind that a scope implies.
    std::map<std::string, VarKind> declared_;
    std::map<std::string, int> labelLines_;
    std::vector<BranchFixup> branches_;
};

void Assembly::Run(const std::string& source) {
    std::vector<std::string> lines;
    {
        std::string cur;
        // Splits at '\n' and drops '\r', so both common line endings give the same line numbers.
        for (char c : source) {
            if (c == '\n') {
                lines.push_back(cur);
                cur.clear();
            } else if (c != '\r') {
                cur += c;
            }
        }
        // The text after the last newline is a line as well, even when it is empty.
        lines.push_back(cur);
    }
    // Declarations first, so a ".var" line governs every use of its names.
    for (size_t i = 0; i < lines.size(); ++i) {
        line_ = static_cast<int>(i) + 1;
        std::string text = Trim(StripComment(lines[i]));
        if (text.compare(0, 5, ".var ") == 0 || text == ".var") PreScanDirective(text);
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        line_ = static_cast<int>(i) + 1;
        Statement(Trim(StripComment(lines[i])));
    }
    // By now the label table is complete, so forward and backward branches are resolved alike.
    for (const BranchFixup& f : branches_) {
        line_ = f.line;
        auto it = out_->labels.find(f.label);
        if (it == out_->labels.end()) {
            Error("unknown label '" + f.label + "'");
            continue;
        }
        // Labels hold byte offsets and wordIndex counts words, hence the factor 4; the result is
        // in words from the branch word itself. A branch at word 5 to a label at byte 8 gives (8 -
        // 20) / 4 = -3.
        int64_t offset = (static_cast<int64_t>(it->second) - static_cast<int64_t>(f.wordIndex) * 4) / 4;
        // The field has 23 bits in two's complement, so it reaches from -4194304 to 4194303 words.
        if (offset < -(1 << 22) || offset >= (1 << 22)) {
            Error("branch to '" + f.label + "' is out of reach");
            continue;
        }
        // Masking keeps the low 23 bits, so -3 is stored as 0x7ffffd. OR is enough because the
        // field is still zero, and the mask protects bit 23, which pushenv uses for its object
        // form.
        out_->words[f.wordIndex] |= static_cast<uint32_t>(offset) & 0x7fffff;
    }
}

void Assembly::PreScanDirective(const std::string& text) {
    // Reads words separated by blanks: the directive, the kind, then the names.
    std::istringstream in(text);
    std::string directive, kind, name;
    in >> directive >> kind;
    VarKind k;
    if (kind == "instance") k = VarKind::Instance;
    else if (kind == "global") k = VarKind::Global;
    else if (kind == "local") k = VarKind::Local;
    else if (kind == "builtin") k = VarKind::Builtin;
    else {
        Error(".var needs a kind (instance, global, local or builtin), got '" + kind + "'");
        return;
    }
    bool any = false;
    while (in >> name) {
        // Takes off one trailing comma, so "a, b" and "a b" are both accepted. "a,b" without a
        // blank stays one word and is rejected as a name.
        if (!name.empty() && name.back() == ',') name.pop_back();
        if (!IsIdentifier(name)) {
            Error("bad variable name '" + name + "'");
            continue;
        }
        any = true;
        // If a name is declared again, the later kind replaces the earlier one.
        declared_[name] = k;
        // Declared locals enter the locals list here, in declaration order and ahead of those
        // found later through use.
        if (k == VarKind::Local) LocalSlot(name);
    }
    if (!any) Error(".var needs at least one name");
}

void Assembly::Statement(const std::string& input) {
    std::string text = input;
    bool labelled = false;
    // Labels: "name:" before the instruction.
    while (true) {
        // Loops so that several labels can share one place, as in "a: b: exit". A colon inside a
        // string operand does no harm: the text before it, such as `push.s "x`, is not an
        // identifier and ends the loop.
        size_t colon = text.find(':');
        if (colon == std::string::npos) break;
        std::string label = Trim(text.substr(0, colon));
        if (!IsIdentifier(label)) break;
        if (out_->labels.count(label)) {
            // The first definition stays in force, and the message names its line.
            Error("label '" + label + "' is already defined on line " + std::to_string(labelLines_[label]));
        } else {
            // The byte offset of the next word to be emitted. A label at the end of the source
            // thus points just past the last word.
            out_->labels[label] = static_cast<uint32_t>(out_->words.size() * 4);
            labelLines_[label] = line_;
        }
        text = Trim(text.substr(colon + 1));
        labelled = true;
    }
    if (text.empty()) return;
    // Declarations are gathered before labels are looked at, so one behind a label would have been
    // missed by that pass; it is reported here.
    if (labelled && (text.compare(0, 5, ".var ") == 0 || text == ".var")) {
        Error(".var cannot follow a label");
        return;
    }
    if (text[0] == '.') {
        Directive(text);
        return;
    }
    // The mnemonic runs to the first blank, and what follows is the operand text.
    size_t space = 0;
    while (space < text.size() && !isspace(static_cast<unsigned char>(text[space]))) ++space;
    std::string token = text.substr(0, space);
    std::vector<std::string> ops = SplitOperands(text.substr(space));
    const MnemonicInfo* m = nullptr;
    std::vector<uint32_t> types;
    std::string error;
    if (!SplitMnemonic(token, &m, &types, &error)) {
        Error(error);
        return;
    }
    Instruction(*m, types, ops);
}

void Assembly::Directive(const std::string& text) {
    size_t space = 0;
    while (space < text.size() && !isspace(static_cast<unsigned char>(text[space]))) ++space;
    std::string name = text.substr(0, space);
    std::string rest = text.substr(space);
    if (name == ".var") return;  // handled before the instructions
    std::vector<std::string> ops = SplitOperands(rest);
    int64_t v;
    if (name == ".word") {
        if (ops.empty()) {
            Error(".word needs at least one value");
            return;
        }
        // Raw data: the words are emitted without an entry in the instruction list. The range
        // covers signed and unsigned 32-bit spellings, so -1 and 0xffffffff give the same word. A
        // bad value is reported and the others are still emitted.
        for (const std::string& op : ops) {
            if (Integer(op, -2147483648LL, 0xffffffffLL, "word", &v)) Emit(static_cast<uint32_t>(v), false);
        }
        return;
    }
    if (name == ".locals" || name == ".args" || name == ".flags") {
        // These three set header values and emit no words. A repeated directive overwrites the
        // earlier value, and a value out of range leaves it as it was.
        if (!ExpectOperands(ops, 1, 1)) return;
        if (name == ".locals" && Integer(ops[0], 0, 0xffff, "locals count", &v))
            out_->localsCount = static_cast<int>(v);
        if (name == ".args" && Integer(ops[0], 0, 0x1fff, "argument count", &v))
            out_->argumentCount = static_cast<uint32_t>(v);
        if (name == ".flags" && Integer(ops[0], 0, 7, "flags", &v)) out_->flags = static_cast<uint32_t>(v);
        return;
    }
    Error("unknown directive '" + name + "'");
}

bool Assembly::ExpectOperands(const std::vector<std::string>& ops, size_t min, size_t max) {
    if (ops.size() >= min && ops.size() <= max) return true;
    // With a wrong count, an empty operand is the more telling cause: for "push.i 1," the message
    // is "empty operand", not a count of 2. With a right count an empty operand is left for its
    // own parser to reject.
    for (const std::string& op : ops) {
        if (op.empty()) {
            Error("empty operand");
            return false;
        }
    }
    if (min == max)
        Error("expected " + std::to_string(min) + " operand" + (min == 1 ? "" : "s") + ", got " +
              std::to_string(ops.size()));
    else
        Error("expected " + std::to_string(min) + " to " + std::to_string(max) + " operands, got " +
              std::to_string(ops.size()));
    return false;
}

bool Assembly::Integer(const std::string& text, int64_t min, int64_t max, const char* what, int64_t* value) {
    // Reports both syntax and range errors, so callers just return on false. *value is written
    // only on success.
    int64_t v;
    if (!ParseInteger(text, &v)) {
        Error(std::string("bad ") + what + " '" + text + "'");
        return false;
    }
    // Both limits are included and the comparison is signed.
    if (v < min || v > max) {
        Error(std::string(what) + " " + text + " is out of range " + std::to_string(min) + ".." +
              std::to_string(max));
        return false;
    }
    *value = v;
    return true;
}

bool Assembly::Scope(const std::string& text, int32_t* scope) {
    // Names are tried first, then a signed 16-bit number. Unlike in Variable, instance ids from
    // 100000 are not accepted here.
    if (ScopeByName(Lower(text), scope)) return true;
    int64_t v;
    if (!ParseInteger(text, &v)) {
        Error("unknown scope '" + text + "'");
        return false;
    }
    if (v < -32768 || v > 32767) {
        Error("scope " + text + " does not fit in 16 bits");
        return false;
    }
    *scope = static_cast<int32_t>(v);
    return true;
}

void Assembly::LocalSlot(const std::string& name) {
    // A name is listed once, in the order of first appearance. The linear search keeps that order.
    for (const std::string& l : out_->locals)
        if (l == name) return;
    out_->locals.push_back(name);
}

VarKind Assembly::KindFor(const std::string& name, int32_t scope) const {
    // A declaration wins over the scope: a name declared global is Global even when written as
    // self.x. Without one, the scope number decides, and an object index or self gives Instance.
    auto it = declared_.find(name);
    if (it != declared_.end()) return it->second;
    switch (scope) {
    case -5:
    case -11: return VarKind::Global;
    case -6: return VarKind::Builtin;
    case -7:
    case -12: return VarKind::Local;
    default: return VarKind::Instance;
    }
}

// Encodes a variable operand "scope.name[[]]". *low16 receives bits 0-15 of
// the word; *operand the reference; *use the use to link when *linked.
bool Assembly::Variable(const std::string& text, uint32_t* low16, uint32_t* operand, VariableUse* use,
                        bool* linked) {
    std::string t = Trim(text);
    // Splits at the first dot, with text needed on both sides.
    size_t dot = t.find('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 >= t.size()) {
        Error("expected a variable as scope.name, got '" + t + "'");
        return false;
    }
    std::string scopeText = Lower(t.substr(0, dot));
    std::string name = t.substr(dot + 1);
    bool indexed = false;
    // Takes off the "[]" and remembers it, because the reference word must say whether an index is
    // used.
    if (name.size() >= 2 && name.compare(name.size() - 2, 2, "[]") == 0) {
        indexed = true;
        name = Trim(name.substr(0, name.size() - 2));
    }
    uint32_t ref = indexed ? 0 : kVarRefNoIndex;
    *linked = false;

    if (scopeText == "argument") {
        // Argument N (bits 0-7), C scopes up (bits 8-15); the id is the number itself.
        std::string n = name, c = "0";
        // The scope count after '/' is optional and defaults to 0. `argument.2/1` gives 2 | (1 <<
        // 8) = 0x102 in the reference. Nothing is left to link in this form.
        size_t slash = name.find('/');
        if (slash != std::string::npos) {
            n = name.substr(0, slash);
            c = name.substr(slash + 1);
        }
        int64_t number, climb;
        if (!Integer(n, 0, 255, "argument number", &number) || !Integer(c, 0, 255, "scope count", &climb))
            return false;
        *low16 = 0xfff3;
        *operand = ref | kVarRefScopeInWord | static_cast<uint32_t>(number | (climb << 8));
        return true;
    }

    int32_t scope = 0;
    // With stacktop the scope is not stored in the word: the low 16 bits stay 0 and the
    // scope-in-word flag is left out.
    bool stacktop = scopeText == "stacktop";
    if (stacktop) {
        *low16 = 0;
    } else if (ScopeByName(scopeText, &scope)) {
        *low16 = static_cast<uint32_t>(scope) & 0xffff;
        ref |= kVarRefScopeInWord;
    } else {
        int64_t v;
        if (!ParseInteger(scopeText, &v)) {
            Error("unknown scope '" + t.substr(0, dot) + "'");
            return false;
        }
        // An instance id is stored less its base of 100000 and marked by a flag, so that 100005
        // becomes 5 without being taken for object index 5.
        if (v >= 100000 && v <= 100000 + 32767) {
            *low16 = static_cast<uint32_t>(v - 100000);
            ref |= kVarRefScopeInWord | kVarRefInstanceId;
        } else if (v >= -32768 && v <= 32767) {
            *low16 = static_cast<uint32_t>(v) & 0xffff;
            ref |= kVarRefScopeInWord;
        } else {
            Error("scope " + scopeText + " is neither an object index, a negative scope nor an instance id "
                  "from 100000 to 132767");
            return false;
        }
        scope = static_cast<int32_t>(v);
    }

    // "#N" gives the id directly. It returns before the name handling, so it neither reaches the
    // callback nor adds a local.
    if (!name.empty() && name[0] == '#') {
        int64_t id;
        if (!Integer(name.substr(1), 0, kVarRefIdMask, "variable id", &id)) return false;
        *operand = ref | static_cast<uint32_t>(id);
        return true;
    }
    if (!IsIdentifier(name)) {
        Error("bad variable name '" + name + "'");
        return false;
    }
    use->name = name;
    // A stacktop use carries scope 0, while its kind is chosen as for self (-1).
    use->scope = stacktop ? 0 : scope;
    use->kind = KindFor(name, stacktop ? -1 : scope);
    // The index the instruction word is about to get. Callers must emit that word next, with
    // nothing in between, or the link entry points to the wrong place.
    use->wordIndex = out_->words.size();
    if (use->kind == VarKind::Local) LocalSlot(name);
    // A callback result of 0 or more is taken as the id. If there is no callback, or it returns a
    // negative value, the reference keeps only its flag bits and *linked asks the caller to list
    // the use.
    if (options_.variableId) {
        int32_t id = options_.variableId(*use);
        if (id >= 0) {
            *operand = ref | (static_cast<uint32_t>(id) & kVarRefIdMask);
            return true;
        }
    }
    *operand = ref;
    *linked = true;
    return true;
}

bool Assembly::StringOperand(const std::string& text, uint32_t* index) {
    std::string t = Trim(text);
    if (!t.empty() && t[0] == '"') {
        std::string value, error;
        if (!ParseStringLiteral(t, &value, &error)) {
            Error(error);
            return false;
        }
        // With a callback, the string must already have an index there. Without one, the strings
        // are collected in the output, equal texts share an entry, and the index is the position
        // in that list.
        if (options_.stringIndex) {
            int32_t i = options_.stringIndex(value);
            if (i < 0) {
                Error("string \"" + value + "\" has no index in the string table");
                return false;
            }
            *index = static_cast<uint32_t>(i);
            return true;
        }
        for (size_t i = 0; i < out_->strings.size(); ++i) {
            if (out_->strings[i] == value) {
                *index = static_cast<uint32_t>(i);
                return true;
            }
        }
        out_->strings.push_back(value);
        *index = static_cast<uint32_t>(out_->strings.size() - 1);
        return true;
    }
    int64_t v;
    // A bare number is used as the index as it stands, without comparison to the collected
    // strings.
    if (!Integer(t, 0, 0xffffffffLL, "string index", &v)) return false;
    *index = static_cast<uint32_t>(v);
    return true;
}

void Assembly::BranchTarget(const std::string& text, size_t wordIndex) {
    int64_t offset;
    // Must run after the branch word is emitted, since both ways OR into it: a name waits for the
    // end of Run, a number is stored now. A numeric offset counts words from the branch word.
    if (IsIdentifier(text)) {
        branches_.push_back({wordIndex, text, line_});
    } else if (Integer(text, -(1 << 22), (1 << 22) - 1, "branch offset", &offset)) {
        out_->words[wordIndex] |= static_cast<uint32_t>(offset) & 0x7fffff;
    }
}

void Assembly::Instruction(const MnemonicInfo& m, const std::vector<uint32_t>& types,
                           const std::vector<std::string>& ops) {
    // The opcode fills bits 24-31, the types bits 16-23, and the low 16 bits depend on the form.
    // Except for branch targets, operands are parsed before the word is emitted, so a bad operand
    // leaves no half-written instruction.
    const uint32_t op = static_cast<uint32_t>(m.opcode) << 24;
    uint32_t t1 = types.size() > 0 ? types[0] : 0;
    uint32_t t2 = types.size() > 1 ? types[1] : 0;
    const uint32_t typeBits = (t2 << 20) | (t1 << 16);
    int64_t v;

    switch (m.form) {
    case Form::Push: {
        const uint32_t word = op | typeBits;
        switch (t1) {
        case kTypeDouble: {
            double d;
            if (!ExpectOperands(ops, 1, 1)) return;
            if (!ParseDouble(ops[0], &d)) return Error("bad double '" + ops[0] + "'");
            uint64_t bits;
            // memcpy takes the bit pattern without breaking aliasing rules. The low half goes
            // first: 1.0 becomes the words 0x00000000 and 0x3ff00000.
            memcpy(&bits, &d, 8);
            Emit(word);
            out_->words.push_back(static_cast<uint32_t>(bits));
            out_->words.push_back(static_cast<uint32_t>(bits >> 32));
            return;
        }
        case kTypeFloat: {
            double d;
            if (!ExpectOperands(ops, 1, 1)) return;
            if (!ParseDouble(ops[0], &d)) return Error("bad float '" + ops[0] + "'");
            // The text is read as a double and then narrowed, so 1.5 is stored as 0x3fc00000.
            float f = static_cast<float>(d);
            uint32_t bits;
            memcpy(&bits, &f, 4);
            Emit(word);
            out_->words.push_back(bits);
            return;
        }
        case kTypeInt:
            // Accepts signed and unsigned 32-bit spellings, which store the same bits: -1 and
            // 4294967295 both become 0xffffffff.
            if (!ExpectOperands(ops, 1, 1) || !Integer(ops[0], -2147483648LL, 0xffffffffLL, "integer", &v))
                return;
            Emit(word);
            out_->words.push_back(static_cast<uint32_t>(v));
            return;
        case kTypeLong:
            // The limits span the whole type, so only the syntax can fail here. The two halves are
            // stored low word first.
            if (!ExpectOperands(ops, 1, 1) || !Integer(ops[0], INT64_MIN, INT64_MAX, "integer", &v)) return;
            Emit(word);
            out_->words.push_back(static_cast<uint32_t>(static_cast<uint64_t>(v)));
            out_->words.push_back(static_cast<uint32_t>(static_cast<uint64_t>(v) >> 32));
            return;
        case kTypeBool: {
            if (!ExpectOperands(ops, 1, 1)) return;
            std::string b = Lower(ops[0]);
            if (b == "true") v = 1;
            else if (b == "false") v = 0;
            else if (!Integer(ops[0], -2147483648LL, 0xffffffffLL, "boolean", &v)) return;
            Emit(word);
            out_->words.push_back(static_cast<uint32_t>(v));
            return;
        }
        case kTypeVariable: {
            if (!ExpectOperands(ops, 1, 1)) return;
            uint32_t low16 = 0, operand = 0;
            VariableUse use;
            bool linked = false;
            if (!Variable(ops[0], &low16, &operand, &use, &linked)) return;
            // Listed before the word is emitted, at the index Variable noted. The reference to be
            // completed is the word after that one.
            if (linked) out_->variables.push_back(use);
            Emit(word | low16);
            out_->words.push_back(operand);
            return;
        }
        case kTypeString:
        case kTypeDebugString: {
            if (!ExpectOperands(ops, 1, 1)) return;
            uint32_t index;
            if (t1 == kTypeString) {
                if (!StringOperand(ops[0], &index)) return;
            } else {
                // Debug strings take a number only; they do not go through the string list.
                if (!Integer(ops[0], 0, 0xffffffffLL, "string index", &v)) return;
                index = static_cast<uint32_t>(v);
            }
            Emit(word);
            out_->words.push_back(index);
            return;
        }
        case kTypeImmediate:
            // The value sits in the low 16 bits with no operand word. Signed and unsigned
            // spellings are both allowed, so -1 and 65535 are the same instruction.
            if (!ExpectOperands(ops, 1, 1) || !Integer(ops[0], -32768, 65535, "immediate", &v)) return;
            Emit(word | (static_cast<uint32_t>(v) & 0xffff));
            return;
        default:
            // The other types carry no operand, so any text after the mnemonic is an error.
            if (!ExpectOperands(ops, 0, 0)) return;
            Emit(word);
            return;
        }
    }
    case Form::PushV: {
        if (!ExpectOperands(ops, 0, 1)) return;
        // The scope may be left out, and the low 16 bits are then 0.
        uint32_t low16 = 0;
        if (ops.size() == 1) {
            int32_t scope;
            if (!Scope(ops[0], &scope)) return;
            low16 = static_cast<uint32_t>(scope) & 0xffff;
        }
        Emit(op | typeBits | low16);
        return;
    }
    case Form::PushImmediate:
        if (!ExpectOperands(ops, 1, 1) || !Integer(ops[0], -32768, 65535, "immediate", &v)) return;
        Emit(op | typeBits | (static_cast<uint32_t>(v) & 0xffff));
        return;
    case Form::PushVar: {
        if (t1 != kTypeVariable) return Error(std::string(m.name) + " takes the type .v");
        if (!ExpectOperands(ops, 1, 1)) return;
        uint32_t low16 = 0, operand = 0;
        VariableUse use;
        bool linked = false;
        if (!Variable(ops[0], &low16, &operand, &use, &linked)) return;
        if (linked) out_->variables.push_back(use);
        Emit(op | typeBits | low16);
        out_->words.push_back(operand);
        return;
    }
    case Form::Pop: {
        // The type .e selects a form without a variable: `pop.e.v 4, 1` puts 0x0104 in the low
        // bits and emits a single word. Each field keeps 8 bits, and negative values are stored in
        // two's complement.
        if (t1 == kTypeImmediate) {
            // Swap form: item size in words (bits 0-7), stack adjustment (bits 8-15).
            if (!ExpectOperands(ops, 1, 2)) return;
            int64_t n, adjust = 0;
            if (!Integer(ops[0], -128, 255, "item size", &n)) return;
            if (ops.size() == 2 && !Integer(ops[1], -128, 255, "stack adjustment", &adjust)) return;
            Emit(op | typeBits | (static_cast<uint32_t>(n) & 0xff) | ((static_cast<uint32_t>(adjust) & 0xff) << 8));
            return;
        }
        if (t1 != kTypeVariable && t1 != kTypeInt)
            return Error("pop takes .v, .i or .e as its first type");
        if (!ExpectOperands(ops, 1, 1)) return;
        uint32_t low16 = 0, operand = 0;
        VariableUse use;
        bool linked = false;
        if (!Variable(ops[0], &low16, &operand, &use, &linked)) return;
        if (linked) out_->variables.push_back(use);
        Emit(op | typeBits | low16);
        out_->words.push_back(operand);
        return;
    }
    case Form::PopV: {
        if (!ExpectOperands(ops, 1, 1)) return;
        int32_t scope;
        if (!Scope(ops[0], &scope)) return;
        Emit(op | typeBits | (static_cast<uint32_t>(scope) & 0xffff));
        return;
    }
    case Form::Dup: {
        if (!ExpectOperands(ops, 1, 2)) return;
        uint32_t low16;
        // One operand fills all 16 bits; with two, the count takes the low byte and the selector
        // the high byte. `dup.v 3, 0x88` thus equals `dup.v 0x8803`.
        if (ops.size() == 1) {
            if (!Integer(ops[0], 0, 0xffff, "dup count", &v)) return;
            low16 = static_cast<uint32_t>(v);
        } else {
            int64_t sel;
            if (!Integer(ops[0], 0, 0xff, "dup count", &v) || !Integer(ops[1], 0, 0xff, "dup selector", &sel))
                return;
            low16 = static_cast<uint32_t>(v | (sel << 8));
        }
        Emit(op | typeBits | low16);
        return;
    }
    case Form::Operator:
    case Form::Unary: {
        uint32_t bits = typeBits;
        // A single suffix is copied into both type fields, so "neg.d" and "neg.d.d" encode the
        // same word.
        if (m.form == Form::Unary && types.size() == 1) bits = (t1 << 20) | (t1 << 16);
        if (!ExpectOperands(ops, 0, 1)) return;
        uint32_t mode = 0;
        if (ops.size() == 1) {
            if (!Integer(ops[0], 0, 0xff, "mode", &v)) return;
            mode = static_cast<uint32_t>(v);
        }
        Emit(op | bits | (mode << 8));
        return;
    }
    case Form::Set: {
        // The position in the table is the comparison code, so entries must not be reordered: "lt"
        // is 1 and "js_sne" is 15. Entry 0 is a placeholder that the search skips.
        static const char* const kKinds[] = {"",       "lt",     "le",     "eq",    "ne",    "ge",
                                             "gt",     "js_lt",  "js_gt",  "js_le", "js_ge", "js_in",
                                             "js_eq",  "js_ne",  "js_seq", "js_sne"};
        if (!ExpectOperands(ops, 1, 1)) return;
        std::string k = Lower(ops[0]);
        int64_t kind = -1;
        for (int i = 1; i < 16; ++i)
            if (k == kKinds[i]) kind = i;
        if (kind < 0) {
            int64_t n;
            // Parsed once here to tell an unknown name from a number; Integer then parses it again
            // to check the range.
            if (!ParseInteger(ops[0], &n))
                return Error("unknown comparison '" + ops[0] + "' (lt le eq ne ge gt, js_..., or a number)");
            if (!Integer(ops[0], 0, 0xff, "comparison kind", &kind)) return;
        }
        Emit(op | typeBits | (static_cast<uint32_t>(kind) << 8));
        return;
    }
    case Form::Call: {
        if (t1 == kTypeVariable) {
            // A call through a function value has its own opcode and no operand word, because the
            // function is not named in the code.
            if (!ExpectOperands(ops, 1, 1) || !Integer(ops[0], 0, 0xffff, "argument count", &v)) return;
            Emit((static_cast<uint32_t>(kOpCallV) << 24) | typeBits | static_cast<uint32_t>(v));
            return;
        }
        if (t1 != kTypeInt) return Error("call takes .i (function index) or .v (function value)");
        if (!ExpectOperands(ops, 2, 2)) return;
        int64_t argc;
        if (!Integer(ops[1], 0, 0xffff, "argument count", &argc)) return;
        uint32_t operand = 0;
        int64_t index;
        // A number is taken as the function index; names cannot start with a digit, so the two
        // readings do not clash.
        if (ParseInteger(ops[0], &index)) {
            if (!Integer(ops[0], -2147483648LL, 0xffffffffLL, "function index", &index)) return;
            operand = static_cast<uint32_t>(index);
        } else if (IsFunctionName(ops[0])) {
            int32_t resolved = options_.functionIndex ? options_.functionIndex(ops[0]) : -1;
            if (resolved >= 0) {
                operand = static_cast<uint32_t>(resolved);
            } else {
                // Records the index of the call word, which is emitted below; its operand word
                // stays 0 until the name is linked.
                out_->functions.push_back({out_->words.size(), ops[0]});
            }
        } else {
            return Error("bad function name '" + ops[0] + "'");
        }
        Emit(op | typeBits | static_cast<uint32_t>(argc));
        out_->words.push_back(operand);
        return;
    }
    case Form::TypeOnly:
        if (!ExpectOperands(ops, 0, 0)) return;
        Emit(op | typeBits);
        return;
    case Form::Exit:
        if (!ExpectOperands(ops, 0, 0)) return;
        // A plain "exit" is encoded with the type .i.
        Emit(op | ((types.empty() ? static_cast<uint32_t>(kTypeInt) : t1) << 16));
        return;
    case Form::Branch:
        if (!ExpectOperands(ops, 1, 1)) return;
        // The word is emitted with an empty offset field first, because BranchTarget fills in a
        // word that already exists.
        Emit(op);
        BranchTarget(ops[0], out_->words.size() - 1);
        return;
    case Form::PushEnv: {
        if (!ExpectOperands(ops, 1, 2)) return;
        uint32_t objectForm = 0;
        if (ops.size() == 2) {
            if (Lower(ops[1]) != "object") return Error("pushenv's second operand can only be 'object'");
            // Bit 23 lies just above the 23-bit offset, so the flag and the offset do not disturb
            // each other.
            objectForm = 1u << 23;
        }
        Emit(op | objectForm);
        BranchTarget(ops[0], out_->words.size() - 1);
        return;
    }
    case Form::PopEnv:
        if (!ExpectOperands(ops, 1, 1)) return;
        // This form sets bits 20-23 and has no target. The test comes before label handling, so a
        // label called "leave" cannot be the target of popenv.
        if (Lower(ops[0]) == "leave") {
            Emit(op | 0x00f00000u);
            return;
        }
        Emit(op);
        BranchTarget(ops[0], out_->words.size() - 1);
        return;
    case Form::Break: {
        uint32_t type = types.empty() ? static_cast<uint32_t>(kTypeImmediate) : t1;
        // The instruction is a single word, so a type that calls for operand bytes would make a
        // reader take the next instruction for its operand.
        if (OperandSize(type) != 0) return Error("break takes a type without operand bytes (.e)");
        if (!ExpectOperands(ops, 1, 1) || !Integer(ops[0], -32768, 65535, "break sub-code", &v)) return;
        Emit(op | (type << 16) | (static_cast<uint32_t>(v) & 0xffff));
        return;
    }
    }
}

}  // namespace

bool Assembler::Assemble(const std::string& source, AssembledCode* out) {
    // Drops the results of an earlier call, so one Assembler can be used repeatedly. On failure
    // *out still holds whatever was assembled and should not be used as finished code.
    errors_.clear();
    *out = AssembledCode();
    Assembly assembly(options_, out, &errors_);
    assembly.Run(source);
    return errors_.empty();
}

std::string Assembler::ErrorText() const {
    // One line for each error in the order recorded, with no newline at the end. Branch errors
    // come last, as they are found after all statements.
    std::string text;
    for (const AsmError& e : errors_) {
        if (!text.empty()) text += "\n";
        text += "line " + std::to_string(e.line) + ": " + e.message;
    }
    return text;
}

std::vector<uint32_t> AssembleWords(const std::string& source, std::string* error) {
    // Returns just the words: the lists of names still to be linked, the strings and the header
    // values are dropped with the local result.
    Assembler assembler;
    AssembledCode code;
    if (!assembler.Assemble(source, &code)) {
        if (error) *error = assembler.ErrorText();
        return {};
    }
    // error may be null. An empty result can also come from source without statements, so a caller
    // that must tell the two apart has to look at the error text, which is empty on success.
    if (error) error->clear();
    return code.words;
}

}  // namespace zvtools
