/*
 * Ends the process on a call through an unfilled service entry.
 */
#include "runtime/service.h"

#include <cstdio>
#include <cstdlib>

void Service_Missing(const char* name) {
    std::fprintf(stderr, "Service %s was called before it was filled\n", name);
    // abort() need not flush open streams.
    std::fflush(stderr);
    std::abort();
}
