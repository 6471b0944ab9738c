// Instruction-word constants shared by the assembler and the data file writer.
#pragma once

#include <cstdint>

namespace zvtools {

// Data-type codes of the instruction word (bits 16-19 first type, 20-23 second).
enum BytecodeType : uint8_t {
    kTypeDouble = 0,
    kTypeFloat = 1,
    kTypeInt = 2,
    kTypeLong = 3,
    kTypeBool = 4,
    kTypeVariable = 5,
    kTypeString = 6,
    kTypeDebugString = 7,
    kTypeDelete = 8,     // ".~"
    kTypeUnset = 9,      // ".u"
    kTypeImmediate = 15  // ".e"
};

// Opcodes as stored in the top byte of the current instruction set.
enum BytecodeOpcode : uint8_t {
    kOpPopV = 0x05,
    kOpConv = 0x07,
    kOpMul = 0x08,
    kOpDiv = 0x09,
    kOpRem = 0x0a,
    kOpMod = 0x0b,
    kOpAdd = 0x0c,
    kOpSub = 0x0d,
    kOpAnd = 0x0e,
    kOpOr = 0x0f,
    kOpXor = 0x10,
    kOpNeg = 0x11,
    kOpNot = 0x12,
    kOpShl = 0x13,
    kOpShr = 0x14,
    kOpSet = 0x15,
    kOpPop = 0x45,
    kOpPushV = 0x80,
    kOpPushImmediate = 0x84,
    kOpDup = 0x86,
    kOpCallV = 0x99,
    kOpRet = 0x9c,
    kOpExit = 0x9d,
    kOpPopZ = 0x9e,
    kOpBranch = 0xb6,
    kOpBranchTrue = 0xb7,
    kOpBranchFalse = 0xb8,
    kOpPushEnv = 0xba,
    kOpPopEnv = 0xbb,
    kOpPush = 0xc0,
    kOpPushLocal = 0xc1,
    kOpPushGlobal = 0xc2,
    kOpPushBuiltin = 0xc3,
    kOpCallI = 0xd9,
    kOpBreak = 0xff
};

// Bits of a variable-reference operand.
constexpr uint32_t kVarRefIdMask = 0x0fffffff;
constexpr uint32_t kVarRefClearFlag = 1u << 28;
constexpr uint32_t kVarRefScopeInWord = 1u << 29;
constexpr uint32_t kVarRefInstanceId = 1u << 30;
constexpr uint32_t kVarRefNoIndex = 1u << 31;

// Operand bytes that follow a word with bit 30 set, by its first type.
inline uint32_t OperandSize(uint32_t type) {
    static const uint8_t kSizes[16] = {8, 4, 4, 8, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0};
    return kSizes[type & 0xf];
}

// Byte length of the instruction starting with word.
inline uint32_t InstructionSize(uint32_t word) {
    return 4 + ((word & 0x40000000u) ? OperandSize((word >> 16) & 0xf) : 0);
}

// Rewrites a current-numbering instruction word into the numbering of the old
// code layout (format version 14 and below), whose loader maps it back. Returns
// false for instructions the old numbering cannot express: the handler slots
// 1-4 and 30 have no old opcode, and a comparison needs a kind from 1 to 6.
inline bool ToOldOpcode(uint32_t word, uint32_t* oldWord) {
    uint32_t slot = (word >> 24) & 0x1f;
    uint32_t old;
    if (slot == 0) {
        old = 0;
    } else if (slot >= 0x05 && slot <= 0x14) {
        old = slot - 4;
    } else if (slot == 0x15) {
        uint32_t kind = (word >> 8) & 0xff;
        if (kind < 1 || kind > 6) return false;
        old = 16 + kind;
    } else if (slot >= 0x16 && slot <= 0x1d) {
        old = slot + 1;
    } else if (slot == 0x1f) {
        old = 31;
    } else {
        return false;
    }
    *oldWord = (word & 0xe0ffffffu) | (old << 24);
    return true;
}

}  // namespace zvtools
