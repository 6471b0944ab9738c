// Stand-in for the HTTP client's GET of the asset loaders. Weak, so the
// client's own definition replaces it. Without a transport the request is
// queued and stays in progress: its completion never runs, as for a server
// that never answers.
#include "data/async_requests.h"
#include "foundation/stand_in.h"
#include "io/io.h"

ZV_PENDING bool HTTP_DebugFlag = false;

ZV_PENDING void HTTP_Get(const char* url, int, HttpCompleteFn onComplete, HttpCleanupFn onCleanup, void* userData) {
    new HTTP_REQ_CONTEXT(url, 131072, onComplete, onCleanup, userData, false);
}
