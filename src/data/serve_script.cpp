// What the interpreter below ask of this subsystem: the entries of their
// service table that this subsystem fills.
#include "data/data.h"

void Data_ServeScript() {}
