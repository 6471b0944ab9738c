// Marks the empty step that stands for a service whose subsystem is not built
// yet. It lives in the owner's folder and is weak, so the owner's real
// definition replaces it when it is built, and a test may define the service
// itself to stand in for the owner.
#pragma once

#define ZV_PENDING __attribute__((weak))
