// libFuzzer target for the model text reader: each input is read as a file's
// bytes and again in the buffer form, where every line ends in a NUL as the
// buffer writer leaves it; a text that reads is written out and read back,
// and must give the same record count.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/console.h"

// The reader and writer of the model family, on bytes.
int Model_LoadFromBytesForTest(const char* bytes, size_t size);
int Model_RoundTripForTest(const char* bytes, size_t size);

namespace {
DummyConsole s_silent;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DebugConsole = &s_silent;
    const char* bytes = reinterpret_cast<const char*>(data);
    const int count = Model_LoadFromBytesForTest(bytes, size);
    if (count >= 0 && Model_RoundTripForTest(bytes, size) != count) std::abort();
    std::string buffer(bytes, size);
    for (char& c : buffer)
        if (c == '\n') c = '\0';
    Model_LoadFromBytesForTest(buffer.data(), buffer.size());
    return 0;
}
