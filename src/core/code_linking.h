// Linking the game's bytecode: the "CODE", "VARI" and "FUNC" chunks.
//
// Instructions that name a variable or call a function do not carry the final
// variable id or function index in the file. Instead, "VARI" and "FUNC" list
// for every name the instructions that refer to it, chained through their
// operand words: before linking, an operand word holds the distance (in
// bytes) to the next reference of the same name. Linking walks each chain
// once and writes the id into the operand words in place, so each chunk is
// read exactly once per load; a second pass over the same bytes would follow
// ids as if they were distances.
//
// Old bytecode (format version 14 and below) also numbers its opcodes
// differently; "CODE" rewrites them into the current numbering.
//
// Every chain is checked as it is followed: each reference must lie inside a
// "CODE" chunk and no operand word may be patched twice. A chunk that fails
// a check fails the load with a message on the main console naming the
// record and the reference; nothing outside the bytecode is ever written.
#pragma once
#include <cstdint>

// The chunk readers (the header pre-scan calls VARI_Load, the dispatcher the
// other two, in file order). body/length: the chunk's body; base: the start
// of the loaded file, the origin of every file offset. False when the chunk
// is malformed (after a message) or a name could not be bound (after the
// fatal error; a game launched by another game then ends, any other runner
// has already exited with status 1).
// A new-layout "VARI" chunk shorter than 32 bytes is ignored (true).
bool VARI_Load(uint8_t* body, uint32_t length, uint8_t* base);
bool Code_LoadChunk(uint8_t* body, uint32_t length, uint8_t* base);
bool Func_Load(uint8_t* body, uint32_t length, uint8_t* base);

// Reports a function name that no script, extension function or builtin
// answers to ("Error on load\nUnable to find function %s\n", a fatal error),
// then exits with status 1, or ends a game launched by another game and
// returns false.
bool CodeLink_FunctionNotFound(const char* name);

// The old opcode numbering: new opcode = Code_OldOpcodeMap[old opcode].
extern const uint8_t Code_OldOpcodeMap[32];
// The instruction word w of old bytecode in the current numbering: the top
// three bits of the top byte stay; comparisons take their kind from the old
// opcode.
uint32_t Code_RemapWord(uint32_t word);

// Bytecode walkers over `bytes` (byte offsets; every word little-endian).
// An instruction is its word plus, when bit 30 is set, the operand of its
// first type. The callers make sure the word at index lies inside the block.
// Remaps the old instruction at index in place; the index of the next one.
int32_t Code_RemapInstruction(uint8_t* bytes, int32_t index);
// Remaps every instruction of a block of length bytes.
void Code_RemapBlock(uint8_t* bytes, int32_t length);
// The index of the instruction after the one at index.
int32_t Code_NextInstruction(const uint8_t* bytes, int32_t index);
// Steps over every instruction of a block; the number of instructions.
int32_t Code_WalkBlock(const uint8_t* bytes, int32_t length);
