// Stand-ins for the services of batch_needs.h until their owners build them.
#include "gfx/batch_needs.h"

#include "foundation/stand_in.h"

ZV_PENDING VertexFormat* VertexFormat_Find(int32_t) { return nullptr; }
ZV_PENDING float Graphics_GetDepth() { return 0.0f; }
