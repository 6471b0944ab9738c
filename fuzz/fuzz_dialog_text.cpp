// libFuzzer target for the dialog window's text handling of outside bytes:
// the first byte picks the reader, the rest is its input.
//   even  a label's line breaking at a column count taken from the second
//         byte: every line must move forward and stay within the columns
//   odd   the release number parser over "lsb_release -r" output
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    std::vector<char> text(data + 2, data + size);
    text.push_back('\0');
    if ((data[0] & 1) == 0) {
        const size_t columns = 1 + data[1] % 120;
        for (const char* p = text.data(); *p != '\0';) {
            const char* next = p;
            const size_t n = DialogLabel_Line(p, columns, &next);
            if (n > columns || next <= p || next > text.data() + text.size() - 1) abort();
            p = next;
        }
    } else {
        (void)Platform_ParseReleaseNumber(text.data());
    }
    return 0;
}
