// Settings of the files, networking and debugging subsystem.
#include "io/io.h"
#include "data/async_requests.h"
#include "data/json_codec.h"

bool Network_Debug = false;
