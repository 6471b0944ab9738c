// Fuzzes the script object library's number texts: the input as a text goes
// through ToNumber, parseInt (with a radix taken from the input) and
// parseFloat; every finite number met, and the input's first 8 bytes read as
// a double, must survive ToString then ToNumber unchanged.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "jslib/jslib.h"
#include "script/number_parse.h"
#include "script/script.h"
#include "script/value.h"

namespace {

DummyConsole s_silent;

double ToNumber(const char* text) {
    RValue in, out;
    RValue_InitString(&in, text);
    RValue_SetReal(&out, 0);
    if (F_JS_ToNumber(&out, &in) != 0) abort();
    RValue_Free(&in);
    return out.real;
}

// ToString then ToNumber gives the number back (both zeros read as +0).
void CheckRoundTrip(double d) {
    if (!std::isfinite(d)) return;
    RValue number, text;
    RValue_SetReal(&number, d);
    if (F_JS_ToString(&text, &number) != 0 || RValue_Kind(&text) != VALUE_STRING) abort();
    const double back = ToNumber(text.str->text);
    if (!(back == d)) abort();
    RValue_Free(&text);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    MemoryManager::Init();
    MainConsole = &s_silent;
    DebugConsole = &s_silent;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.c_str();  // script strings end at their first NUL
    CheckRoundTrip(ToNumber(text.c_str()));
    RValue radix;
    RValue_SetReal(&radix, size > 0 ? data[0] % 40 : 0);
    CheckRoundTrip(JS_ParseIntText(text.c_str(), &radix));
    CheckRoundTrip(JS_ParseIntText(text.c_str(), nullptr));
    CheckRoundTrip(JS_ParseFloatText(text.c_str()));
    if (size >= 8) {
        double d;
        memcpy(&d, data, 8);
        CheckRoundTrip(d);
    }
    return 0;
}
