// Checksums and encodings shared by the builtins and the network layer:
// SHA-1, MD5, the CRC-32 that keys hash tables and checks reliable-UDP packets,
// and base64 (texts, buffers, the WebSocket handshake).
#pragma once
#include <cstddef>
#include <cstdint>

// SHA-1 state, laid out as the published reference code lays it out.
struct SHA1Context {
    uint32_t Intermediate_Hash[5];  // the digest once SHA1_Result succeeded
    uint32_t Length_Low;            // message length in bits
    uint32_t Length_High;
    int32_t Message_Block_Index;
    uint8_t Message_Block[64];
    int32_t Computed;
    int32_t Corrupted;
};

void SHA1_Reset(SHA1Context* context);
// A length of 0 does nothing. Input after the result was computed, into a
// corrupted context, or past 2^64 bits marks the context corrupted.
void SHA1_Input(SHA1Context* context, const void* bytes, size_t length);
// False for a corrupted context. Otherwise pads and finishes the message once
// (later calls change nothing) and returns true; the digest is the five words
// of Intermediate_Hash, each printed with "%08x".
bool SHA1_Result(SHA1Context* context);

struct MD5Context {
    uint32_t count[2];  // bit count, low word first
    uint32_t state[4];
    uint8_t buffer[64];
    uint8_t digest[16];  // filled by MD5_Final, printed byte by byte with "%02x"
};

void MD5_Init(MD5Context* context);
void MD5_Update(MD5Context* context, const void* bytes, size_t length);
void MD5_Final(MD5Context* context);

// The reflected CRC-32 (polynomial 0xEDB88320) with start value 0xFFFFFFFF and
// no final inversion. The table is usable from the first call: CRC32_BuildTable
// refills it, which the runner does at initialisation and game preparation.
void CRC32_BuildTable();
// 0xFFFFFFFF for a length of 0 or less.
uint32_t CRC32_Bytes(const void* bytes, int length);
// 0xFFFFFFFF for null or the empty text.
uint32_t CRC32_String(const char* text);

// Writes the encoding and a terminator; the output holds 4 * ceil(length / 3) + 1
// bytes. A length of 0 or less gives the empty text.
void Base64_Encode(const void* bytes, int length, char* output);
// Decodes the leading alphabet characters of text (the first '=' or other
// character ends it) into at most capacity bytes. With terminate set, a final
// partial group keeps the last output byte free and a zero byte follows the
// decoded bytes when there is room for it. Returns the number of decoded bytes
// written (the terminator not counted). Never reads past the text's terminator
// and never writes past capacity bytes.
int Base64_Decode(const char* text, int capacity, void* output, bool terminate);
// The number of bytes the text decodes to (never less than Base64_Decode
// writes for it); 0 for null or the empty text.
int Base64_DecodedLength(const char* text);
