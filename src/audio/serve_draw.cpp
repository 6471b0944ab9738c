// What the drawing below ask of this subsystem: the entries of their
// service table that this subsystem fills.
#include "audio/audio.h"
#include "audio/audio_internal.h"
#include "draw/draw.h"

void Audio_ServeDraw() {
    Draw_Host.Audio_DrawDebug.Fill(&Audio_DrawDebug);
    Draw_Host.Audio_DrawStreamDebug.Fill(&Audio_DrawStreamDebug);
}
