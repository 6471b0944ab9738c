// What the data structures and buffers below ask of this subsystem: the entries of their
// service table that this subsystem fills.
#include "data/data.h"
#include "io/io.h"

void Io_ServeData() { Data_Host.HTTP_Pump.Fill(&HTTP_Pump); }
