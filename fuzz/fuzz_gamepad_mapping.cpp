// libFuzzer target for the gamepad mapping database. Each input is loaded
// as a database text; every record it yields is rendered as a line and
// parsed again, which must give the same GUID, name, platform and the same
// kind, index and mask in every slot. A hat value reads its mask a fixed
// three characters after the letter, so a mask survives the trip only
// behind a one-digit hat number; behind a longer one the rendered line must
// come back unchanged from its own second trip. The consoles are silent.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "input/gamepad_mapping.h"

namespace {

DummyConsole s_silent;

[[noreturn]] void Fail(const char* what, const char* line) {
    fprintf(stderr, "round trip changed %s: %s\n", what, line ? line : "(null)");
    abort();
}

GamepadMapping* RoundTrip(const GamepadMapping* m, char** line) {
    *line = GamepadMapping_ToString(m);
    if (*line == nullptr) Fail("the rendering", "");
    GamepadMapping* again = GamepadMapping_Parse(*line);
    if (again == nullptr) Fail("the parse", *line);
    return again;
}

void Compare(const GamepadMapping* a, const GamepadMapping* b, const char* line, bool masksOfLongHats) {
    if (strcmp(a->guid, b->guid) != 0) Fail("the GUID", line);
    if (strcmp(a->name, b->name) != 0) Fail("the name", line);
    if (a->platform != b->platform) Fail("the platform", line);
    for (int s = 0; s < GAMEPAD_MAPPING_SLOTS; ++s) {
        const GamepadMappingEntry& x = a->entries[s];
        const GamepadMappingEntry& y = b->entries[s];
        if (x.kind != y.kind) Fail("a kind", line);
        if (x.kind != GAMEPAD_ENTRY_NONE && x.index != y.index) Fail("an index", line);
        const bool shortHat = x.kind == GAMEPAD_ENTRY_HAT && x.index < 10;
        if ((shortHat || masksOfLongHats) && x.kind == GAMEPAD_ENTRY_HAT && x.mask != y.mask) Fail("a mask", line);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    MemoryManager::Init();
    MainConsole = &s_silent;
    DebugConsole = &s_silent;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    GamepadMapping_Clear();
    GamepadMapping_LoadText(reinterpret_cast<const char*>(data), static_cast<int>(size));
    for (const GamepadMapping* m = GamepadMapping_Head(); m != nullptr; m = m->next) {
        char* first = nullptr;
        GamepadMapping* once = RoundTrip(m, &first);
        Compare(m, once, first, false);
        char* second = nullptr;
        GamepadMapping* twice = RoundTrip(once, &second);
        Compare(once, twice, second, true);
        GamepadMapping_Delete(once);
        GamepadMapping_Delete(twice);
        ZV_FREE(first);
        ZV_FREE(second);
    }
    GamepadMapping_Clear();
    return 0;
}
