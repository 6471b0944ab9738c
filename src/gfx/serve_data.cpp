// What the data structures and buffers below ask of this subsystem: the entries of their
// service table that this subsystem fills.
#include "data/data.h"
#include "gfx/gfx.h"
#include "gfx/vertex_buffers.h"

void Gfx_ServeData() { Data_Host.VertexBuffer_GetBytes.Fill(&VertexBuffer_GetBytes); }
