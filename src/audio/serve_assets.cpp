// What the assets below ask of this subsystem: the entries of their
// service table that this subsystem fills.
#include "audio/audio.h"

void Audio_ServeAssets() {}
