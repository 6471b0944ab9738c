// Empty steps for the neighbours' services in buffer_neighbours.h. They are
// weak so that a test may stand in for a neighbour.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "data/buffer_neighbours.h"
#include "foundation/memory_manager.h"

#define ZV_PENDING __attribute__((weak))

// No surfaces exist until the graphics back end does.
ZV_PENDING bool Surface_Exists(int32_t) { return false; }

// Up to 256 bytes of "/etc/machine-id", else "/var/lib/dbus/machine-id",
// else "NOT YET SUPPORTED".
ZV_PENDING void OS_GetDeviceId(char** text) {
    if (!text) return;
    char id[257] = {0};
    size_t n = 0;
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        if (FILE* f = fopen(path, "rb")) {
            n = fread(id, 1, 256, f);
            fclose(f);
            if (n > 0) break;
        }
    }
    if (n == 0) {
        strcpy(id, "NOT YET SUPPORTED");
        n = strlen(id);
    }
    id[n] = '\0';
    *text = static_cast<char*>(ZV_ALLOC(n + 1, false));
    if (*text) memcpy(*text, id, n + 1);
}
