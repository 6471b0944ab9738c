// Building and checking secure map texts.
#include "data/secure_map.h"

#include <cstdio>
#include <cstring>

#include "data/data.h"
#include "data/json_codec.h"
#include "foundation/digests.h"
#include "foundation/memory_manager.h"
#include "script/value.h"

namespace {

// Owned here: a copy made and released by SecureMap_SetMachineKey.
char* g_machineKey = nullptr;  // the setting; null: the device identifier

// The 20-byte key: SHA-1 of the machine key text.
void MachineKey(uint8_t key[20]) {
    char* deviceId = nullptr;
    const char* text = g_machineKey;
    if (!text) {
        // The device is asked only when no key is set. The text then points into deviceId, which
        // is why that is freed after the hashing.
        Data_Host.OS_GetDeviceId(&deviceId);
        text = deviceId ? deviceId : "";
    }
    SHA1Context context;
    SHA1_Reset(&context);
    SHA1_Input(&context, text, strlen(text));
    SHA1_Result(&context);
    for (int i = 0; i < 5; ++i) {
        // Writes each hash word high byte first, whatever the processor's byte order: 0x01234567
        // becomes 01 23 45 67.
        for (int b = 0; b < 4; ++b) key[4 * i + b] = static_cast<uint8_t>(context.Intermediate_Hash[i] >> (24 - 8 * b));
    }
    ZVFree(deviceId);
}

// HMAC-SHA1 of the message as 40 lower-case hex digits at out.
void KeyedDigest(const uint8_t key[20], const void* message, size_t length, char* out) {
    uint8_t inner[64];
    uint8_t outer[64];
    for (int i = 0; i < 64; ++i) {
        // HMAC pads the key with zeros to SHA-1's 64-byte block. A 20-byte key fits, so the step
        // that hashes longer keys is not needed.
        uint8_t k = i < 20 ? key[i] : 0;
        inner[i] = k ^ 0x36;
        outer[i] = k ^ 0x5c;
    }
    SHA1Context context;
    SHA1_Reset(&context);
    SHA1_Input(&context, inner, sizeof inner);
    SHA1_Input(&context, message, length);
    SHA1_Result(&context);
    uint8_t first[20];
    for (int i = 0; i < 5; ++i) {
        for (int b = 0; b < 4; ++b) first[4 * i + b] = static_cast<uint8_t>(context.Intermediate_Hash[i] >> (24 - 8 * b));
    }
    // The same context serves the outer pass, so the inner digest has to be copied to first before
    // this reset.
    SHA1_Reset(&context);
    SHA1_Input(&context, outer, sizeof outer);
    SHA1_Input(&context, first, sizeof first);
    SHA1_Result(&context);
    // Each call writes 8 digits and a NUL that the next call overwrites. The last NUL lands at out
    // + 40, so out needs 41 bytes.
    for (int i = 0; i < 5; ++i) snprintf(out + 8 * i, 9, "%08x", context.Intermediate_Hash[i]);
}

bool IsBase64Char(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
           c == '=';
}

// The payload after the header: the run of base64 characters (a buffer may
// hold zero bytes after it).
size_t PayloadLength(const char* block, size_t length) {
    // For a block shorter than the header the loop does not run and the result is 0. With 80
    // header characters, 8 of base64 and 4 zero bytes it is 8.
    size_t n = SECURE_MAP_HEADER_LENGTH;
    while (n < length && IsBase64Char(static_cast<unsigned char>(block[n]))) ++n;
    return n - SECURE_MAP_HEADER_LENGTH;
}

}  // namespace

// Null goes back to the device identifier. Texts built under another key no longer match after a
// change.
void SecureMap_SetMachineKey(const char* key) {
    ZVFree(g_machineKey);
    g_machineKey = key ? ZVStrDup(key) : nullptr;
}

char* SecureMap_MachineHeader(const char* payload, size_t length) {
    uint8_t key[20];
    MachineKey(key);
    char* header = static_cast<char*>(ZV_ALLOC(SECURE_MAP_HEADER_LENGTH + 1, false));
    if (!header) return nullptr;
    static const char kMachine[] = "secure map machine";
    // The first half depends on the key alone, so it is the same for every payload. Changing the
    // label, or counting its NUL, would make existing texts unreadable.
    KeyedDigest(key, kMachine, sizeof kMachine - 1, header);
    // Has to follow the machine digest: that one's closing NUL falls on header[40], where this
    // digest's first digit goes. Its own NUL takes the extra byte allocated.
    KeyedDigest(key, payload, payload ? length : 0, header + 40);
    return header;
}

// Recomputes the header from the payload found in the block and compares all 80 characters. The
// length test comes first because both the scan and the comparison rely on a full header.
bool SecureMap_HeaderMatches(const char* block, size_t length) {
    if (!block || length < SECURE_MAP_HEADER_LENGTH) return false;
    size_t payload = PayloadLength(block, length);
    char* header = SecureMap_MachineHeader(block + SECURE_MAP_HEADER_LENGTH, payload);
    bool same = header && memcmp(header, block, SECURE_MAP_HEADER_LENGTH) == 0;
    ZV_FREE(header);
    return same;
}

char* SecureMap_BuildText(int32_t mapIndex) {
    char* json = nullptr;
    JSON_EncodeMap(mapIndex, &json);
    // JSON_EncodeMap leaves json null when no map has this index.
    const char* text = json ? json : "{ }";
    // The JSON text travels with its terminating zero byte.
    size_t bytes = strlen(text) + 1;
    // Base64 makes 4 characters of every 3 bytes begun: "{ }" with its zero byte is 4 bytes, so 8
    // characters, and the whole text is 88.
    size_t encoded = 4 * ((bytes + 2) / 3);
    char* secure = static_cast<char*>(ZV_ALLOC(SECURE_MAP_HEADER_LENGTH + encoded + 1, true));
    if (secure) {
        // Encoding precedes the header because the digest covers the base64 characters, not the
        // JSON.
        Base64_Encode(text, static_cast<int>(bytes), secure + SECURE_MAP_HEADER_LENGTH);
        char* header = SecureMap_MachineHeader(secure + SECURE_MAP_HEADER_LENGTH, encoded);
        if (header) {
            // Copies 80 characters without the NUL, which would overwrite the first payload
            // character.
            memcpy(secure, header, SECURE_MAP_HEADER_LENGTH);
            ZV_FREE(header);
        } else {
            ZV_FREE(secure);
            secure = nullptr;
        }
    }
    ZVFree(json);
    return secure;
}

// Nothing is decoded until the header matches. Each failure after that also gives -1, and both
// working copies are freed on the way out.
int32_t SecureMap_Decode(const char* block, size_t length) {
    if (!SecureMap_HeaderMatches(block, length)) return -1;
    size_t payload = PayloadLength(block, length);
    char* text = static_cast<char*>(ZV_ALLOC(payload + 1, false));
    if (!text) return -1;
    // The block need not end in a NUL, and may hold other bytes after the payload, so the base64
    // routines get a terminated copy.
    memcpy(text, block + SECURE_MAP_HEADER_LENGTH, payload);
    text[payload] = '\0';
    int decodedLength = Base64_DecodedLength(text);
    int32_t map = -1;
    if (decodedLength > 0) {
        // One more byte so that the JSON text is terminated whatever was decoded.
        char* json = static_cast<char*>(ZV_ALLOC(static_cast<uint64_t>(decodedLength) + 1, true));
        if (json) {
            Base64_Decode(text, decodedLength, json, false);
            // The index -1 asks for a new map; the same value comes back when the JSON does not
            // parse.
            map = JSON_DecodeToMap(json, -1);
            ZV_FREE(json);
        }
    }
    ZV_FREE(text);
    return map;
}
