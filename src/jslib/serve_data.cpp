// What the data structures and buffers below ask of this subsystem: the entries of their
// service table that this subsystem fills.
#include "data/data.h"
#include "jslib/js_library.h"
#include "jslib/jslib.h"

void Jslib_ServeData() { Data_Host.JSON_FromObject.Fill(&JSON_FromObject); }
