#include "foundation/text.h"

#include <cctype>
#include <cstdint>
#include <cstring>

#include "foundation/memory_manager.h"
#include "runtime/runtime.h"

namespace {

// Length of the form at p by its lead byte, cut short at a terminating zero so
// that no walk ever steps over the end of the text. The terminator itself is a
// 1-byte form.
inline int FormLength(const unsigned char* p) {
    unsigned lead = p[0];
    int length;
    if (lead < 0x80) return 1;
    if ((lead & 0xF8) == 0xF0) length = 4;
    else if (lead & 0x20) length = 3;
    else length = 2;
    for (int k = 1; k < length; ++k)
        if (p[k] == 0) return k;
    return length;
}

}  // namespace

uint32_t UTF8_DecodeChar(const char** cursor) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(*cursor);
    unsigned lead = p[0];
    if (lead < 0x80) {
        *cursor += 1;
        return lead;
    }
    int length;
    uint32_t cp;
    if ((lead & 0xF8) == 0xF0) {
        length = 4;
        cp = lead & 7;
    } else if (lead & 0x20) {
        length = 3;
        cp = lead & 0x0F;
    } else {
        length = 2;
        cp = lead & 0x1F;
    }
    int k = 1;
    for (; k < length && p[k] != 0; ++k) cp = (cp << 6) | (p[k] & 0x3F);
    // A form cut short by the terminator: the missing bits are 0 and the cursor
    // stops on the terminator.
    cp <<= 6 * (length - k);
    *cursor += k;
    return cp;
}

void UTF8_EncodeChar(char** cursor, uint32_t cp) {
    unsigned char* p = reinterpret_cast<unsigned char*>(*cursor);
    if (cp < 0x80) {
        p[0] = static_cast<unsigned char>(cp);
        *cursor += 1;
    } else if (cp < 0x800) {
        p[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
        p[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        *cursor += 2;
    } else if (cp < 0x10000) {
        p[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
        p[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        p[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        *cursor += 3;
    } else {
        p[0] = static_cast<unsigned char>(0xF0 | ((cp >> 18) & 7));
        p[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
        p[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        p[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        *cursor += 4;
    }
}

int64_t UTF8_Length(const char* text) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    int64_t count = 0;
    while (*p) {
        p += FormLength(p);
        ++count;
    }
    return count;
}

int UTF8_CompareN(const char* a, const char* b, int n) {
    for (int i = 0; i < n; ++i) {
        uint32_t ca = UTF8_DecodeChar(&a);
        uint32_t cb = UTF8_DecodeChar(&b);
        if (ca != cb) return static_cast<int>(ca - cb);
        if (ca == 0) return 0;  // both ended together
    }
    return 0;
}

int UTF8_CompareNoCase(const char* a, const char* b) {
    for (;;) {
        uint32_t ca = UTF8_DecodeChar(&a);
        uint32_t cb = UTF8_DecodeChar(&b);
        // Only code points the locale's table covers are mapped.
        if (ca <= 255) ca = static_cast<uint32_t>(tolower(static_cast<int>(ca)));
        if (cb <= 255) cb = static_cast<uint32_t>(tolower(static_cast<int>(cb)));
        if (ca != cb) return ca < cb ? -1 : 1;
        if (ca == 0) return 0;
    }
}

const char* UTF8_FindSubstring(const char* text, const char* pattern) {
    // A pattern too long to compare by an int count cannot fit in any text
    // that is searched anyway: its bytes are compared up to its end.
    const int64_t length = UTF8_Length(pattern);
    const int n = length > INT32_MAX ? INT32_MAX : static_cast<int>(length);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        if (UTF8_CompareN(reinterpret_cast<const char*>(p), pattern, n) == 0) return reinterpret_cast<const char*>(p);
        p += FormLength(p);
    }
    return nullptr;
}

const char* UTF8_FindLastOf(const char* text, int a, int b) {
    const char* p = text + strlen(text);
    for (;;) {
        int c = static_cast<signed char>(*p);
        if (c == a || c == b) return p;
        if (p == text) return nullptr;
        --p;
    }
}

char* IntToStringBase(int32_t value, char* buffer, int base) {
    // Indexed by digit + 35, so the negative remainders of negative values pick
    // the same digits: the smallest integer needs no negation.
    static const char kDigits[] = "zyxwvutsrqponmlkjihgfedcba9876543210123456789abcdefghijklmnopqrstuvwxyz";
    if (base < 2 || base > 36) {
        buffer[0] = '\0';
        return buffer;
    }
    char* p = buffer;
    int32_t v = value;
    do {
        *p++ = kDigits[v % base + 35];
        v /= base;
    } while (v != 0);
    if (value < 0) *p++ = '-';
    *p = '\0';
    for (char *lo = buffer, *hi = p - 1; lo < hi; ++lo, --hi) {
        char t = *lo;
        *lo = *hi;
        *hi = t;
    }
    return buffer;
}

int ConvertLegacyNewlines(char* text) {
    if (!text) return 0;
    // Counts past the largest int are held at it: no caller draws that many.
    if (Game_LayerEra) {
        const int64_t length = UTF8_Length(text);
        return length > INT32_MAX ? INT32_MAX : static_cast<int>(length);
    }

    const char* read = text;
    char* write = text;
    uint32_t previous = 0;
    int64_t count = 0;
    for (;;) {
        const char* start = read;
        uint32_t c = UTF8_DecodeChar(&read);
        if (c == 0) break;
        if (c == '#') {
            if (previous == '\\') {
                // A backslash and '#' make one '#', which is then the previous
                // code point: "\##" gives '#' and a newline.
                write[-1] = '#';
            } else {
                *write++ = '\n';
                ++count;
            }
        } else {
            // Encoded aside first: the form may not fit where it was read.
            long consumed = read - start;
            char form[4];
            char* end = form;
            UTF8_EncodeChar(&end, c);
            long length = end - form;
            if (length > consumed) {
                // Only a form cut short by the terminator encodes longer than it
                // was read; keep its bytes so the text never grows.
                memmove(write, start, static_cast<size_t>(consumed));
                write += consumed;
            } else {
                memcpy(write, form, static_cast<size_t>(length));
                write += length;
            }
            ++count;
        }
        previous = c;
    }
    *write = '\0';
    return count > INT32_MAX ? INT32_MAX : static_cast<int>(count);
}
