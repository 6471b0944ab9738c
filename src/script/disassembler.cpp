/*
 * Turns bytecode into text, one console line per instruction: address and offset, raw bytes,
 * mnemonic with type suffixes, then the operand. VM_Disassemble walks a buffer by feeding each
 * returned offset back into VM_DisassembleInstruction, which reads the first word, works out the
 * length and builds the line in a fixed local buffer. The opcode decides the mnemonic and the
 * number of suffixes; the first type decides how the operand is read. The bytecode is only read,
 * never changed.
 */
#include "script/disassembler.h"

#include <cstdio>
#include <cstring>

#include "runtime/runtime.h"
#include "foundation/console.h"
#include "script/function_table.h"
#include "script/variable_names.h"
#include "script/vm.h"
#include "script/vm_buffer.h"
#include "script/code.h"

namespace {

constexpr int kBytesColumn = 25;
constexpr int kMnemonicColumn = 10;

// The text starts 4 bytes past the offset held in the table. The memchr demands a NUL before the
// end of the game data, so the result can be printed with %s; a missing table, a bad index or
// unterminated text gives the empty string.
const char* StringText(int32_t index) {
    if (!String_Table || index < 0 || index >= String_Count || !GameFile_Data) return "";
    const int64_t offset = static_cast<int64_t>(String_Table[index]) + 4;
    if (offset >= GameFile_Size) return "";
    const char* text = reinterpret_cast<const char*>(GameFile_Data + offset);
    return memchr(text, 0, static_cast<size_t>(GameFile_Size - offset)) ? text : "";
}

// Number of type suffixes an opcode prints.
int SuffixCount(uint32_t opcode) {
    // Bit 0x20 is set in opcodes such as b (0xb6) and pushenv (0xba), which show a target instead
    // of types. Of the rest, bit 0x80 means one type, as in push (0xc0), and its absence two, as
    // in add (0x0c), printed like add.i.v.
    if (opcode == 0xff || (opcode & 0x20)) return 0;
    return (opcode & 0x80) ? 1 : 2;
}

}  // namespace

const char* VM_OpcodeName(uint32_t opcode) {
    switch (opcode & 0xff) {
        case 0x05: return "popv";
        case 0x07: return "conv";
        case 0x08: return "mul";
        case 0x09: return "div";
        case 0x0a: return "rem";
        case 0x0b: return "mod";
        case 0x0c: return "add";
        case 0x0d: return "sub";
        case 0x0e: return "and";
        case 0x0f: return "or";
        case 0x10: return "xor";
        case 0x11: return "neg";
        case 0x12: return "not";
        case 0x13: return "shl";
        case 0x14: return "shr";
        case 0x15: return "set";
        case 0x45: return "pop";
        case 0x80: return "pushv";
        case 0x84: return "push.i";
        case 0x86: return "dup";
        case 0x99:
        case 0xd9: return "call";
        case 0x9c: return "ret";
        case 0x9d: return "exit";
        case 0x9e: return "popz";
        case 0xb6: return "b";
        case 0xb7: return "bt";
        case 0xb8: return "bf";
        case 0xba: return "pushenv";
        case 0xbb: return "popenv";
        case 0xc0: return "push";
        case 0xc1: return "push.l";
        case 0xc2: return "push.g";
        case 0xc3: return "push.b";
        case 0xff: return "break";
        default: return "unknown";
    }
}

const char* VM_TypeSuffix(uint32_t type) {
    static const char* const kSuffixes[16] = {".d", ".f", ".i", ".l", ".b", ".v", ".s", ".ds",
                                              ".~", ".u", "",   "",   "",   "",   "",   ".e"};
    // The mask keeps the index within the 16 entries, whatever the higher bits hold.
    return kSuffixes[type & 0xf];
}

int32_t VM_DisassembleInstruction(const char* codeName, const uint8_t* code, int32_t offset, int32_t size,
                                  tagIConsole* console) {
    if (offset < 0 || offset + 4 > size) return size;
    uint32_t word;
    memcpy(&word, code + offset, 4);
    const int32_t length = static_cast<int32_t>(VM_InstructionSize(word));
    // The length is known only once the first word is read, so the bounds are checked again before
    // the remaining bytes are touched. Returning size ends the caller's loop.
    if (offset + length > size) return size;
    char line[256];
    int n = snprintf(line, sizeof line, "[%08x] %08x : ",
                     static_cast<uint32_t>(reinterpret_cast<uintptr_t>(code + offset)), static_cast<uint32_t>(offset));
    int column = 0;
    // Two digits a byte: a 4-byte instruction fills 8 columns and gets 17 blanks, an 8-byte one 16
    // and 9, so the mnemonics line up.
    for (int32_t i = 0; i < length; ++i) column += snprintf(line + n + column, sizeof line - n - column, "%02x", code[offset + i]);
    while (column < kBytesColumn) line[n + column++] = ' ';
    n += column;

    const uint32_t opcode = word >> 24;
    const uint32_t first = VM_FirstType(word);
    const int suffixes = SuffixCount(opcode);
    const char* mnemonic = VM_OpcodeName(opcode);
    n += snprintf(line + n, sizeof line - n, "%s", mnemonic);
    int width = static_cast<int>(strlen(mnemonic));
    if (suffixes >= 1) n += snprintf(line + n, sizeof line - n, "%s", VM_TypeSuffix(first));
    if (suffixes == 2) n += snprintf(line + n, sizeof line - n, "%s", VM_TypeSuffix(VM_SecondType(word)));
    width += 2 * suffixes;
    for (; width < kMnemonicColumn; ++width) line[n++] = ' ';
    // The blanks may have overwritten snprintf's terminator, and some instructions add no operand
    // text that would restore it.
    line[n] = '\0';

    const uint8_t* operand = code + offset + 4;
    if (VM_HasOperand(word)) {
        switch (first) {
            case VMT_DOUBLE: {
                double d;
                memcpy(&d, operand, 8);
                n += snprintf(line + n, sizeof line - n, "%f", d);
                break;
            }
            case VMT_FLOAT: {
                float f;
                memcpy(&f, operand, 4);
                n += snprintf(line + n, sizeof line - n, "%f", static_cast<double>(f));
                break;
            }
            case VMT_INT: {
                int32_t i;
                memcpy(&i, operand, 4);
                // 25 is 0x19, the low five bits of both call opcodes, 0x99 and 0xd9. Numbers below
                // FUNCTION_SCRIPT_BASE are positions in the builtin table and print as names; a
                // script number such as 100003 prints as a plain integer.
                if (VM_Slot(word) == 25 && i >= 0 && i < FUNCTION_SCRIPT_BASE) {
                    n += snprintf(line + n, sizeof line - n, "%s", i < Function_Count ? Function_Table[i].name : "");
                } else {
                    n += snprintf(line + n, sizeof line - n, "%d", i);
                }
                break;
            }
            case VMT_LONG: {
                long long l;
                memcpy(&l, operand, 8);
                n += snprintf(line + n, sizeof line - n, "%lld", l);
                break;
            }
            case VMT_BOOL: {
                int32_t b;
                memcpy(&b, operand, 4);
                n += snprintf(line + n, sizeof line - n, "%s", b == 1 ? "true" : "false");
                break;
            }
            case VMT_VAR: {
                uint32_t reference;
                memcpy(&reference, operand, 4);
                // Only a reference with this bit is looked up by name: its low 28 bits are the
                // variable id, and the scope is the signed low half of the instruction word. A
                // half of 0xfffb is scope -5, or 99995 when bit 0x40000000 adds 100000.
                if (reference & 0x20000000u) {
                    int32_t scope = static_cast<int16_t>(word & 0xffff);
                    if (reference & 0x40000000u) scope += 100000;
                    n += snprintf(line + n, sizeof line - n, "$%s$",
                                  Variable_GetName(codeName, scope, static_cast<int32_t>(reference & 0x0fffffff)));
                } else {
                    n += snprintf(line + n, sizeof line - n, "$unknown$");
                }
                break;
            }
            case VMT_STRING:
            case VMT_DSTRING: {
                int32_t index;
                memcpy(&index, operand, 4);
                n += snprintf(line + n, sizeof line - n, "\"%s\"", first == VMT_STRING ? StringText(index) : "");
                break;
            }
            case VMT_IMM:
                // The immediate sits in the instruction word itself, so 0xffff prints -1 and
                // operand is not read.
                n += snprintf(line + n, sizeof line - n, "%d", static_cast<int16_t>(word & 0xffff));
                break;
            default:
                break;
        }
    } else if (suffixes == 0 && opcode != 0xff) {
        n += snprintf(line + n, sizeof line - n, "0x%08x", static_cast<uint32_t>(VM_BranchTarget(word, offset)));
    }
    // snprintf returns the length the full text would have had, so a long string can push n past
    // the buffer. Capping it at 254 leaves room for the newline and the NUL.
    if (n > static_cast<int>(sizeof line) - 2) n = static_cast<int>(sizeof line) - 2;
    line[n++] = '\n';
    line[n] = '\0';
    console->Output("%s", line);
    return offset + length;
}

void VM_Disassemble(const char* codeName, const VMBuffer* buffer, tagIConsole* console) {
    if (!buffer || !buffer->m_data || !console) return;
    for (int32_t offset = 0; offset < buffer->m_size;)
        offset = VM_DisassembleInstruction(codeName, buffer->m_data, offset, buffer->m_size, console);
}
