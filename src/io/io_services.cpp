// Settings of the files, networking and debugging subsystem.
#include "io/io.h"
#include "data/async_requests.h"
#include "data/json_codec.h"

bool Network_Debug = false;

// The options file holds no file settings on this platform.
void LoadSave_IniHook(IniFile*) {}
