// The "Audio Debug!" overlay: one line per mixer source that is playing,
// paused or stopped, with its buffers drawn as bars; and the stream overlay,
// drawn by the Ogg streams.
#include "audio/audio_internal.h"
#include "audio/audio_mixer_calls.h"
#include "audio/ogg_audio.h"
#include "draw/draw.h"

namespace {

constexpr uint32_t kOutline = 0x0ff00000;

// Mixer source names are taken to run from 1 in voice order, so name 5 is checked against
// voices[4]. A name of 0 wraps round to a huge index and fails the size test.
bool SourceInUse(const MixerSource* source) {
    const size_t index = static_cast<size_t>(source->name) - 1;
    return index < g_Audio.voices.size() && g_Audio.voices[index] && g_Audio.voices[index]->active;
}

}  // namespace

void Audio_DrawDebug() {
    ContextHold hold;
    if (!hold.context) return;
    const float L = debugLineHeight;
    // The column widths come from the drawn width of 3, 5 and 8 Ms, so the columns keep pace with
    // the font.
    const float a = static_cast<float>(DebugText_Width("MMM", 3));
    const float b = static_cast<float>(DebugText_Width("MMMMM", 5));
    const float c = static_cast<float>(DebugText_Width("MMMMMMMM", 8));
    DebugText_PrintOutlined(kOutline, 0xffffffff, 10, 100, "Audio Debug!");
    DebugText_PrintOutlined(kOutline, 0xffffffff, 10, 100 + L, "Active Sources");
    float y = 100 + 2 * L;
    for (const MixerSource* s = hold.context->sourceHead; s; s = s->next) {
        uint32_t colour;
        if (s->state == AL_PLAYING) {
            colour = 0xffffffff;
        } else if (s->state == AL_PAUSED) {
            colour = 0xff00ffff;
        } else if (s->state == AL_STOPPED) {
            colour = 0xff0000ff;
        } else {
            // A source in another state, such as one not yet played, gets no line and leaves no
            // gap, since y moves on at the end of the loop.
            continue;
        }
        const bool inUse = SourceInUse(s);
        const MixerBuffer* current = inUse ? s->current : nullptr;
        DebugText_PrintOutlined(kOutline, colour, 10, y, "%d", static_cast<int>(s->name));
        DebugText_PrintOutlined(kOutline, colour, 10 + a, y, "%d", current ? static_cast<int>(current->name) : -1);
        DebugText_PrintOutlined(kOutline, colour, 10 + 2 * a, y, "%d", s->buffersProcessed);
        DebugText_PrintOutlined(kOutline, colour, 10 + 3 * a, y, "%d", s->buffersQueued);
        // The gain is shown as a whole number scaled by 65536: 0.5 prints as 32768.
        DebugText_PrintOutlined(kOutline, colour, 10 + 4 * a, y, "%d", static_cast<int>(s->appliedGain * 65536.0f));
        DebugText_PrintOutlined(kOutline, colour, 10 + 4 * a + b, y, "%-10s",
                                current && current->label ? current->label : "none");
        DebugText_PrintOutlined(kOutline, colour, 10 + 4 * a + b + 2 * c, y, "%08x", s->frameIndex);
        float x = 10 + 4 * a + b + 3 * c;
        for (const MixerBuffer* q = s->queueHead; q; q = q->queueNext) {
            DebugOverlay_FillRect(colour, x, y, 100, L);
            DebugText_PrintOutlined(0, 0xffff0000, x + 40, y, "%d", static_cast<int>(q->name));
            // The mark sits at the played share of the 100-wide bar: frame 11025 of 44100 puts it
            // 25 in from the left. The frame count is tested first because it is the divisor.
            if (q == s->current && q->frameCount > 0) {
                DebugOverlay_FillRect(0xffff0000, x + 100.0f * static_cast<float>(s->frameIndex) / static_cast<float>(q->frameCount),
                                      y, 1, L);
            }
            // Bars are 100 wide with a gap of 5.
            x += 105;
        }
        y += L;
    }
}

void Audio_DrawStreamDebug() { g_OggAudio.DrawDebug(); }
