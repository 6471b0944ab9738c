// The bytecode disassembler: one line per instruction, for diagnostics.
#pragma once
#include <cstdint>

struct tagIConsole;
class VMBuffer;

// Every instruction of the buffer, one line each.
void VM_Disassemble(const char* codeName, const VMBuffer* buffer, tagIConsole* console);
// The line of the instruction at offset; the offset of the next instruction.
// size bounds the code: an instruction that does not fit prints nothing.
int32_t VM_DisassembleInstruction(const char* codeName, const uint8_t* code, int32_t offset, int32_t size,
                                  tagIConsole* console);
// The mnemonic of an opcode ("unknown" for opcodes of no instruction).
const char* VM_OpcodeName(uint32_t opcode);
// The suffix of a data type (".d", ".v", "" for the unnamed ones).
const char* VM_TypeSuffix(uint32_t type);
