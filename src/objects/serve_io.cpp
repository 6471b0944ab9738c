// What the files and networking below ask of this subsystem: the entries of their
// service table that this subsystem fills.
#include "io/io.h"
#include "objects/objects.h"

void Objects_ServeIo() { Io_Host.Command_Unzip.Fill(&Command_Unzip); }
