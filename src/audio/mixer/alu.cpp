// The mixing pass: speaker set-up, per-source spatialisation, sample fetch at
// the source's rate, gain ramps and the conversion into the device format.
#include <cmath>
#include <cstring>

#include "audio/mixer/zvopenal.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "foundation/timing.h"

namespace {
const float kHalfPi = 1.5707964f;
const float kPi = 3.1415927f;
const float kTwoPi = 6.2831855f;

// Shared by every device; used only under the current context's lock.
float* g_mixBuffer = nullptr;
// Capacity in bytes. It changes only together with its pointer, inside Ensure.
uint64_t g_mixBytes = 0;
float* g_scratchBuffer = nullptr;
uint64_t g_scratchBytes = 0;

float Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// A zero vector is left as zero instead of being divided by its length, so a source without a
// direction gives no NaN here.
void Normalise(float* v) {
    float len = std::sqrt(Dot(v, v));
    if (len != 0.0f) {
        v[0] /= len;
        v[1] /= len;
        v[2] /= len;
    }
}

void Cross(const float* a, const float* b, float* out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// With r 1, f 1 and d 3 the result is 1 / (1 + 2), a third. Below the reference distance t can
// reach zero or less, for instance at r 1, f 1, d 0, and the gain then stays at 1.
float InverseAtt(float d, float r, float f) {
    if (!(r > 0.0f)) return 1.0f;
    float t = r + f * (d - r);
    return t > 0.0f ? r / t : 1.0f;
}

// With r 1, m 11, f 1 and d 6 the result is 1 - 5 / 10, or 0.5. Equal distances would divide by
// zero. A rolloff above 1 can take the result below zero; the source's minimum gain is applied
// afterwards.
float LinearAtt(float d, float r, float m, float f) {
    if (m == r) return 1.0f;
    return 1.0f - f * (std::min(d, m) - r) / (m - r);
}

// The ratio raised to -f: d 4, r 1 and f 0.5 give 0.5. Zero or negative distances are kept away
// from pow and count as no attenuation.
float ExponentAtt(float d, float r, float f) {
    if (r > 0.0f && d > 0.0f) return static_cast<float>(std::pow(static_cast<double>(d / r), -static_cast<double>(f)));
    return 1.0f;
}

// If r exceeded m this would return m, so the clamped models in Attenuation check m >= r first and
// otherwise use a gain of 1.
float Clamp(float d, float r, float m) { return std::min(std::max(d, r), m); }

float Attenuation(const MixerSource* s, float d) {
    float r = s->referenceDistance, m = s->maxDistance, f = s->rolloffFactor;
    switch (s->distanceModel) {
    case AL_INVERSE_DISTANCE:
        return InverseAtt(d, r, f);
    case AL_INVERSE_DISTANCE_CLAMPED:
        return (r > 0.0f && m >= r) ? InverseAtt(Clamp(d, r, m), r, f) : 1.0f;
    case AL_LINEAR_DISTANCE:
        return LinearAtt(d, r, m, f);
    case AL_LINEAR_DISTANCE_CLAMPED:
        return m >= r ? LinearAtt(Clamp(d, r, m), r, m, f) : 1.0f;
    case AL_EXPONENT_DISTANCE:
        return ExponentAtt(d, r, f);
    case AL_EXPONENT_DISTANCE_CLAMPED:
        return m >= r ? ExponentAtt(Clamp(d, r, m), r, f) : 1.0f;
    default:
        return 1.0f;
    }
}

// Source frames advanced per output frame, in 1/16384 frame. Held between 0
// and 255 frames so the integer conversion is defined and a read never moves
// further than a bounded distance per frame.
uint32_t StepOf(const MixerBuffer* b, const MixerSource* s, const ALCdevice_struct* device) {
    // A 22050 Hz buffer on a 44100 Hz device at pitch 1 gives 0.5 * 16384 = 8192, half a source
    // frame per output frame. Fetch and ALu_Advance both get their step here, so what is read and
    // how far the source moves stay in agreement.
    float step = static_cast<float>(b->frequency) * (s->pitchFactorInUse * s->pitch) /
                 static_cast<float>(device->frequency.load()) * 16384.0f;
    // A negative or NaN step becomes zero, which holds the source on its current frame.
    if (!(step > 0.0f)) return 0;
    if (step > 255.0f * 16384.0f) return 255u * 16384u;
    return static_cast<uint32_t>(step);
}

// Sample readers: the value of channel ch of frame i, as a float.
struct Mono8 {
    static const int kChannels = 1;
    static float At(const void* d, uint32_t i, int) {
        // Unsigned 8-bit samples rest at 128, so 128 maps to 0 and 0 maps to -1; the factor is
        // 1/128.
        return (static_cast<const uint8_t*>(d)[i] - 128) * 0.0078125f;
    }
};
struct Stereo8 {
    static const int kChannels = 2;
    static float At(const void* d, uint32_t i, int ch) {
        return (static_cast<const uint8_t*>(d)[i * 2 + ch] - 128) * 0.0078125f;
    }
};
struct Mono16 {
    static const int kChannels = 1;
    static float At(const void* d, uint32_t i, int) {
        return static_cast<const int16_t*>(d)[i] * (1.0f / 32768.0f);
    }
};
struct Stereo16 {
    static const int kChannels = 2;
    static float At(const void* d, uint32_t i, int ch) {
        return static_cast<const int16_t*>(d)[i * 2 + ch] * (1.0f / 32768.0f);
    }
};
struct MonoFloat {
    static const int kChannels = 1;
    static float At(const void* d, uint32_t i, int) {
        float v;
        // Copied byte by byte, so the sample data need not be aligned for float access.
        memcpy(&v, static_cast<const uint8_t*>(d) + i * 4, 4);
        return v;
    }
};
struct StereoFloat {
    static const int kChannels = 2;
    static float At(const void* d, uint32_t i, int ch) {
        float v;
        memcpy(&v, static_cast<const uint8_t*>(d) + (i * 2 + ch) * 4, 4);
        return v;
    }
};

// Brings a read position past the end of its buffer back inside: looping
// wraps within the buffer, otherwise the read moves on along the queue.
// False when the reading has run out of buffers.
bool SettleCursor(MixerBuffer*& b, uint32_t& index, bool looping) {
    while (index >= b->frameCount) {
        // A loop start at or past the end leaves nothing to loop over and would make the modulus
        // zero or wrap it round, so such a buffer is treated as not looping.
        if (looping && b->frameCount > b->loopStart) {
            // With 100 frames, loop start 20 and index 185, the overshoot 85 % 80 is 5, so reading
            // resumes at frame 25.
            index = b->loopStart + (index - b->frameCount) % (b->frameCount - b->loopStart);
            return true;
        }
        uint32_t count = b->frameCount;
        MixerBuffer* next = b->queueNext;
        if (!next) return false;
        // The overshoot carries into the next buffer, counted from that buffer's loop start: index
        // 105 after 100 frames, with a loop start of 0, lands on frame 5. The loop then tests
        // again, so short or empty buffers are stepped over.
        index = index - count + next->loopStart;
        b = next;
    }
    return true;
}

template <class Reader, bool Interpolate>
uint32_t Fetch(float* out, uint32_t count, MixerBuffer* buffer, MixerSource* s, ALCdevice_struct* device) {
    const int ch = Reader::kChannels;
    uint32_t step = StepOf(buffer, s, device);
    MixerBuffer* b = buffer;
    // The cursor is a local copy. Fetch never writes the source's position back; ALu_Advance moves
    // it later by the same step.
    uint32_t index = s->frameIndex;
    uint32_t fraction = s->fraction;
    if (!SettleCursor(b, index, s->looping) || !b->data || b->format != buffer->format) return 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (step > 0 && index + 1 < b->frameCount) {
            // A run of frames whose next frame lies in the same buffer: no
            // edge tests inside it.
            uint64_t pos = (static_cast<uint64_t>(index) << 14) | fraction;
            uint64_t last = static_cast<uint64_t>(b->frameCount - 1) << 14;
            // Rounded up, this counts the positions strictly before the last frame. With 10
            // frames, position 0 and a step of 2 frames it gives 5: frames 0, 2, 4, 6 and 8, and
            // frame 8 can still blend with frame 9.
            uint64_t run = (last - pos + step - 1) / step;
            // The run must also stop at the end of the output the caller asked for.
            if (run > count - i) run = count - i;
            const void* d = b->data;
            float* o = out + static_cast<size_t>(i) * ch;
            for (uint64_t k = 0; k < run; ++k) {
                uint32_t at = static_cast<uint32_t>(pos >> 14);
                float w = static_cast<uint32_t>(pos & 0x3FFF) * (1.0f / 16384.0f);
                for (int c = 0; c < ch; ++c) {
                    float s0 = Reader::At(d, at, c);
                    float s1 = Interpolate ? Reader::At(d, at + 1, c) : s0;
                    o[c] = s0 * (1.0f - w) + s1 * w;
                }
                o += ch;
                pos += step;
            }
            i += static_cast<uint32_t>(run);
            uint64_t moved = pos >> 14;
            // Held at the largest index instead of being cut to 32 bits, which could turn a
            // position past the end into a valid-looking one.
            index = moved > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(moved);
            fraction = static_cast<uint32_t>(pos & 0x3FFF);
            if (index >= b->frameCount) {
                // As below: the frame just written is not counted.
                if (!SettleCursor(b, index, s->looping) || !b->data || b->format != buffer->format) return i - 1;
            }
            // The run may have filled the output exactly; without this test the single-frame path
            // below would write one frame too many.
            if (i >= count) break;
        }
        // Handles the buffer's last frame, where the blending partner is not simply the next
        // index: a looping source blends towards its loop start, and otherwise the frame is
        // blended with itself.
        uint32_t next;
        if (index + 1 < b->frameCount) next = index + 1;
        else if (i > 0 && s->looping) next = b->loopStart < b->frameCount ? b->loopStart : index;
        else next = index;
        float w = fraction * (1.0f / 16384.0f);
        for (int c = 0; c < ch; ++c) {
            float s0 = Reader::At(b->data, index, c);
            float s1 = Interpolate ? Reader::At(b->data, next, c) : s0;
            out[i * ch + c] = s0 * (1.0f - w) + s1 * w;
        }
        // The fraction is below 16384 and the step at most 255 * 16384, so the sum fits in 32
        // bits; its whole frames then move into the index.
        fraction += step;
        uint64_t moved = static_cast<uint64_t>(index) + (fraction >> 14);
        fraction &= 0x3FFF;
        index = moved > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(moved);
        if (index >= b->frameCount) {
            // The reader is chosen for the first buffer's format: a queued
            // buffer of another format ends this call's read.
            if (!SettleCursor(b, index, s->looping) || !b->data || b->format != buffer->format) return i;
        }
    }
    return count;
}

typedef uint32_t (*FetchFn)(float*, uint32_t, MixerBuffer*, MixerSource*, ALCdevice_struct*);
// Indexed by source channels, then by bytes per sample. Combinations without a reader are null,
// and ALu_Mix reports and skips them. Mono 8-bit is the one entry that reads without
// interpolation.
const FetchFn kFetch[3][5] = {
    {nullptr, nullptr, nullptr, nullptr, nullptr},
    {nullptr, Fetch<Mono8, false>, Fetch<Mono16, true>, nullptr, Fetch<MonoFloat, true>},
    {nullptr, Fetch<Stereo8, true>, Fetch<Stereo16, true>, nullptr, Fetch<StereoFloat, true>},
};

// Adds into the output instead of overwriting it, so sources accumulate. Gains move linearly from
// current to target over ramp frames; a ramp of zero plays at the current gains throughout.
void ApplyGains(int srcChannels, const float* samples, int outChannels, float* out, float* current,
                const float* target, uint32_t ramp, uint32_t frames) {
    // The common case, a mono source at steady gains into stereo: one pass
    // feeds both outputs. Same sums as the general loops below.
    if (srcChannels == 1 && outChannels == 2) {
        float h0 = current[0], h1 = current[1];
        bool steady0 = !ramp || std::fabs((target[0] - h0) / static_cast<float>(ramp)) <= 1.1920929e-7f;
        bool steady1 = !ramp || std::fabs((target[1] - h1) / static_cast<float>(ramp)) <= 1.1920929e-7f;
        // Both gains must also be audible, because the general loops skip an output at or below
        // 0.001 and this pass would not.
        if (steady0 && steady1 && std::fabs(h0) > 0.001f && std::fabs(h1) > 0.001f) {
            for (uint32_t f = 0; f < frames; ++f) {
                out[f * 2] += samples[f] * h0;
                out[f * 2 + 1] += samples[f] * h1;
            }
            return;
        }
    }
    for (int i = 0; i < srcChannels; ++i) {
        for (int j = 0; j < outChannels; ++j) {
            // A mono source feeds every output, while a stereo source feeds each channel only to
            // the output of the same number.
            float w = (srcChannels == 1 || i == j) ? 1.0f : 0.0f;
            float h = current[j] * w;
            float t = target[j] * w;
            // Going from 0.2 to 0.6 over 400 frames adds 0.001 per frame. A change too small to
            // matter per frame skips the ramp and keeps the starting gain.
            float delta = ramp ? (t - h) / static_cast<float>(ramp) : 0.0f;
            uint32_t f = 0;
            if (std::fabs(delta) > 1.1920929e-7f) {
                uint32_t n = std::min(ramp, frames);
                for (; f < n; ++f) {
                    out[f * outChannels + j] += h * samples[f * srcChannels + i];
                    h += delta;
                }
                // Lands exactly on the target, so rounding built up over the additions does not
                // carry into the frames after the ramp.
                if (n == ramp) h = t;
                current[j] = h;
            }
            if (std::fabs(h) > 0.001f) {
                for (; f < frames; ++f) out[f * outChannels + j] += samples[f * srcChannels + i] * h;
            }
        }
    }
}

// Grows only when the request exceeds the capacity, and does not keep the old contents, so callers
// must fill the buffer afresh. After a failed allocation both pointer and capacity are zero, and
// the next pass tries again.
bool Ensure(float*& buffer, uint64_t& capacity, uint64_t bytes, int line) {
    if (buffer && capacity >= bytes) return true;
    if (buffer) MemoryManager::Free(buffer);
    buffer = static_cast<float*>(MemoryManager::Alloc(bytes, "Files/Sound/ZVOpenAL/ALu", line, true));
    capacity = buffer ? bytes : 0;
    return buffer != nullptr;
}
}  // namespace

void ALCdevice_struct::SetupSpeakers(ALCdevice_struct* device) {
    // Every device renders 16-bit stereo: front left at -90 degrees, front
    // right at +90. The "layout" and "scalemix" settings keep their defaults.
    const int n = 2;
    const float angle[n] = {-kHalfPi, kHalfPi};
    const int channel[n] = {0, 1};
    device->channels = n;
    for (int i = 0; i < 9; ++i) device->speakerOrder[i] = 0;
    device->speakerOrder[0] = 0;
    device->speakerOrder[1] = 1;
    // The 512 rows cover the circle in four quadrants of 128: row 0 is straight ahead, 128 right,
    // 256 behind and 384 left. Within a quadrant the angle is atan(k / (128 - k)), so row 64 is 45
    // degrees. ALu_SourceParams inverts this with plain division and needs no trigonometry per
    // source.
    for (int k = 0; k < 512; ++k) {
        float* row = device->panning[k];
        for (int c = 0; c < 9; ++c) row[c] = 0.0f;
        float theta;
        if (k < 128) theta = static_cast<float>(std::atan(static_cast<double>(static_cast<float>(k) / static_cast<float>(128 - k))));
        else if (k < 256) theta = kHalfPi + static_cast<float>(std::atan(static_cast<double>(static_cast<float>(k - 128) / static_cast<float>(256 - k))));
        else if (k < 384) theta = static_cast<float>(std::atan(static_cast<double>(static_cast<float>(k - 256) / static_cast<float>(384 - k)))) - kPi;
        else theta = static_cast<float>(std::atan(static_cast<double>(static_cast<float>(k - 384) / static_cast<float>(512 - k)))) - kHalfPi;
        bool placed = false;
        for (int s = 0; s + 1 < n; ++s) {
            if (angle[s] <= theta && theta < angle[s + 1]) {
                // Sine and cosine keep the summed power constant across the pair: straight ahead
                // alpha is 45 degrees and both speakers get about 0.707, while at -90 degrees the
                // left one gets it all.
                float alpha = kHalfPi * (theta - angle[s]) / (angle[s + 1] - angle[s]);
                row[channel[s]] = std::cos(alpha);
                row[channel[s + 1]] = std::sin(alpha);
                placed = true;
                break;
            }
        }
        if (!placed) {
            // Angles behind the listener cross the jump from +180 to -180 degrees. Adding a full
            // turn makes them follow on from the right speaker: row 256 becomes +180 degrees,
            // halfway back to the left, and both sides get about 0.707.
            if (theta < angle[0]) theta += kTwoPi;
            float alpha = kHalfPi * (theta - angle[n - 1]) / (kTwoPi + angle[0] - angle[n - 1]);
            row[channel[n - 1]] = std::cos(alpha);
            row[channel[0]] = std::sin(alpha);
        }
    }
}

// Fills ten floats: output gains from index 0 and the Doppler pitch factor at index 9. It changes
// neither source nor context, so ALu_Mix can call it twice for one source. The caller must hold
// the context's lock.
void ALu_SourceParams(MixerSource* s, ALCcontext* context, ALCdevice_struct* device, float* result, float g) {
    float p[3], dir[3], sv[3], lv[3];
    if (!s->relative) {
        float N[3] = {context->listenerAt[0], context->listenerAt[1], context->listenerAt[2]};
        float V[3] = {context->listenerUp[0], context->listenerUp[1], context->listenerUp[2]};
        // These are copies, so the listener's stored orientation keeps the length the program gave
        // it.
        Normalise(N);
        Normalise(V);
        float U[3];
        Cross(N, V, U);
        Normalise(U);
        float rel[3];
        for (int i = 0; i < 3; ++i) rel[i] = s->position[i] - context->listenerPosition[i];
        p[0] = Dot(U, rel);
        p[1] = Dot(V, rel);
        // Forward becomes negative z in listener space, so a source ahead has p[2] below zero. The
        // panning index further down depends on this sign.
        p[2] = -Dot(N, rel);
        dir[0] = Dot(U, s->direction);
        dir[1] = Dot(V, s->direction);
        dir[2] = -Dot(N, s->direction);
        sv[0] = Dot(U, s->velocity);
        sv[1] = Dot(V, s->velocity);
        sv[2] = -Dot(N, s->velocity);
        lv[0] = Dot(U, context->listenerVelocity);
        lv[1] = Dot(V, context->listenerVelocity);
        lv[2] = -Dot(N, context->listenerVelocity);
    } else {
        // A relative source is already given in listener space, and the listener counts as still.
        for (int i = 0; i < 3; ++i) {
            p[i] = s->position[i];
            dir[i] = s->direction[i];
            sv[i] = s->velocity[i];
            lv[i] = 0.0f;
        }
    }
    float distance = std::sqrt(Dot(p, p));
    float toListener[3] = {0.0f, 0.0f, 0.0f};
    // A source exactly at the listener has no direction towards it; the vector stays zero instead
    // of dividing by zero.
    if (distance != 0.0f)
        for (int i = 0; i < 3; ++i) toListener[i] = -p[i] / distance;
    Normalise(dir);

    float att = Attenuation(s, distance);

    float angle = static_cast<float>(std::acos(static_cast<double>(Dot(dir, toListener)))) * 180.0f / kPi;
    float inner = s->coneInnerAngle, outer = s->coneOuterAngle;
    float cone = 1.0f;
    if (angle >= inner && angle <= outer) {
        // An empty cone edge (inner == outer) would divide zero by zero.
        if (outer > inner) cone = 1.0f + (s->coneOuterGain - 1.0f) * (angle - inner) / (outer - inner);
    } else if (angle > outer) {
        cone = s->coneOuterGain;
    }

    float gain = att * g * cone;
    // The minimum is applied last and wins if the limits contradict each other. The listener gain
    // comes after both, so muting the listener silences even a source with a minimum gain.
    gain = std::min(gain, s->maxGain);
    gain = std::max(gain, s->minGain);
    float dry = context->listenerGain * gain;

    int outChannels = static_cast<int>(device->channels);
    for (int i = 0; i < 10; ++i) result[i] = 0.0f;
    // A direct source plays equally on all outputs with a pitch factor of 1, skipping both Doppler
    // and panning; distance and cone have already shaped its gain.
    if (s->direct) {
        result[9] = 1.0f;
        for (int c = 0; c < outChannels; ++c) result[c] = dry;
        return;
    }

    float df = context->dopplerFactor * s->dopplerFactor;
    float pitchFactor = 1.0f;
    if (df != 0.0f) {
        float ss = context->speedOfSound * context->dopplerVelocity;
        float limit = ss / df;
        float vs = Dot(sv, toListener);
        float vl = Dot(lv, toListener);
        // Keeps the divisor below away from zero as the source nears the speed of sound: at limit
        // - 1 the divisor equals df.
        if (vs >= limit) vs = limit - 1.0f;
        else if (vs <= -limit) vs = 1.0f - limit;
        if (vl >= limit) vl = limit - 1.0f;
        else if (vl <= -limit) vl = 1.0f - limit;
        // Velocities are measured along the line from source to listener. With ss 343, df 1, a
        // still listener and a source approaching at 34.3, the factor is 343 / 308.7, about 1.11,
        // so the pitch rises.
        pitchFactor = (ss - df * vl) / (ss - df * vs);
    }
    result[9] = pitchFactor;

    float r = s->referenceDistance;
    // Inside the reference distance the offset is divided by that larger value, so the horizontal
    // part shrinks and the sound spreads evenly as the source comes close.
    float scale = std::max(distance, r);
    float px = p[0], pz = p[2];
    if (scale > 0.0f) {
        px /= scale;
        pz /= scale;
    }
    float ax = std::fabs(px), az = std::fabs(pz);
    int k = 0;
    // Gives the position within the first quadrant, rounded; the next two lines mirror it behind
    // and to the left. Directly left, 128 stays 128 and then becomes 512 - 128 = 384, the row
    // where the left speaker has full gain.
    if (ax + az != 0.0f) k = static_cast<int>(ax * 128.0f / (ax + az) + 0.5f);
    if (pz > 0.0f) k = 256 - k;
    if (px < 0.0f) k = 512 - k;
    // A source barely to the left of straight ahead gives 512, one past the table, and must wrap
    // to row 0.
    k = ((k % 512) + 512) % 512;
    // How much of the sound is directional. A source straight overhead has no horizontal part, so
    // it gets 0 and every output receives the even ambient share, about 0.707 for two channels.
    float dirGain = std::min(std::sqrt(px * px + pz * pz), 1.0f);
    float ambient = 1.0f / std::sqrt(static_cast<float>(outChannels));
    for (int c = 0; c < outChannels; ++c) {
        int ch = device->speakerOrder[c];
        if (ch == 3) result[c] = dry;
        else result[c] = (device->panning[k][ch] * dirGain + ambient * (1.0f - dirGain)) * dry;
    }
}

void ALu_Mix(ALCdevice_struct* device, void* block, uint32_t frames) {
    int outChannels = static_cast<int>(device->channels);
    int outBytes = FormatBytes(device->format.load());
    ALCcontext* context = ZVOpenAL_CurrentContext();
    if (!context) {
        // Nothing to hear: the block must not replay whatever it held before.
        if (outBytes == 2 || outBytes == 4) memset(block, 0, static_cast<size_t>(frames) * outChannels * outBytes);
        return;
    }
    MutexLock hold(&context->lock);

    // Collect the audible sources and the widest buffer among them.
    int maxChannels = 1;
    // This loop and the mixing loop below must skip the same sources; a wider buffer missed here
    // would overrun the scratch buffer there.
    uint32_t mask = device->listenerMask.load();
    for (MixerSource* s = context->sourceHead; s; s = s->next) {
        if (s->state != AL_PLAYING || !s->current || !(s->listenerMask & mask)) continue;
        if (s->current->frameCount == 0) continue;  // the advance stops it
        maxChannels = std::max(maxChannels, FormatChannels(s->current->format));
    }
    if (!Ensure(g_mixBuffer, g_mixBytes, static_cast<uint64_t>(outChannels) * frames * sizeof(float), 401) ||
        !Ensure(g_scratchBuffer, g_scratchBytes, static_cast<uint64_t>(maxChannels) * frames * sizeof(float), 407)) {
        if (outBytes == 2 || outBytes == 4) memset(block, 0, static_cast<size_t>(frames) * outChannels * outBytes);
        return;
    }
    // ApplyGains only adds, so the block has to start from silence.
    memset(g_mixBuffer, 0, static_cast<size_t>(outChannels) * frames * sizeof(float));

    int64_t lastMix = ZVOpenAL_LastMixTime();
    for (MixerSource* s = context->sourceHead; s; s = s->next) {
        if (s->state != AL_PLAYING || !s->current || !(s->listenerMask & mask)) continue;
        if (s->current->frameCount == 0) continue;
        MixerBuffer* b = s->current;
        int c = FormatChannels(b->format);
        int bytes = FormatBytes(b->format);

        uint32_t offset = 0, n = frames;
        s->startDelay = 0;
        if (s->frameIndex == 0 && lastMix > 0) {
            // Turns the time between the last pass and the requested start into frames; times are
            // in millionths of a second. At 44100 Hz a gap of 10000 gives 441, so in a 1024-frame
            // block the source starts at frame 441 and renders 583.
            int64_t product = static_cast<int64_t>(b->frequency) * (s->playTime - lastMix);
            if (product >= 1000000) {
                int64_t d = product / 1000000;
                if (d < frames) {
                    offset = static_cast<uint32_t>(d);
                    n = frames - offset;
                    // Holds the frames rendered, not the frames skipped; ALu_Advance moves the
                    // source by this amount instead of a whole block.
                    s->startDelay = n;
                }
            }
        }

        bool justPlayed = s->justPlayed;
        // A fresh source has no previous gains to ramp from. Computing them now and passing a ramp
        // of zero makes it start at full level instead of sliding from stale values.
        if (justPlayed) {
            s->appliedGain = s->gain;
            ALu_SourceParams(s, context, device, s->lastParams, s->gain);
            s->justPlayed = false;
        }
        float local[10];
        ALu_SourceParams(s, context, device, local, s->gain);

        FetchFn fetch = (c <= 2 && bytes <= 4) ? kFetch[c][bytes] : nullptr;
        if (!fetch) {
            MainConsole->Output("no mixing function for %d source channels %d source bytes\n", c, bytes);
            continue;
        }
        // Must be set before the fetch, because StepOf reads it from the source, both there and
        // later in ALu_Advance.
        s->pitchFactorInUse = local[9];
        uint32_t produced = fetch(g_scratchBuffer, n, b, s, device);
        ApplyGains(c, g_scratchBuffer, outChannels, g_mixBuffer + static_cast<size_t>(offset) * outChannels,
                   s->lastParams, local, justPlayed ? 0 : n, std::min(n, produced));
        // Becomes the starting point of the next block's ramp, so gain changes join up between
        // blocks without a step.
        memcpy(s->lastParams, local, sizeof(local));
        s->appliedGain = s->gain;
    }

    size_t total = static_cast<size_t>(outChannels) * frames;
    if (outBytes == 2) {
        int16_t* out = static_cast<int16_t*>(block);
        for (size_t i = 0; i < total; ++i) {
            // The sum of several sources can exceed full scale, so it is limited before the cast,
            // which is undefined for values outside the integer's range; NaN becomes silence.
            float v = g_mixBuffer[i] * 32768.0f;
            if (v > 32767.0f) v = 32767.0f;
            else if (v < -32768.0f) v = -32768.0f;
            else if (v != v) v = 0.0f;
            out[i] = static_cast<int16_t>(v);
        }
    } else if (outBytes == 4) {
        memcpy(block, g_mixBuffer, total * sizeof(float));
    }
    ZVOpenAL_SetLastMixTime(Timing_Time());
}

// Moves every playing source of the current context, including those the device's listener mask
// keeps out of the mix, so unheard sounds still progress and end on time.
void ALu_Advance(ALCdevice_struct* device, uint32_t frames) {
    ALCcontext* context = ZVOpenAL_CurrentContext();
    if (!context) return;
    MutexLock hold(&context->lock);
    for (MixerSource* s = context->sourceHead; s; s = s->next) {
        if (s->state != AL_PLAYING || !s->current) continue;
        MixerBuffer* b = s->current;
        uint32_t n = s->startDelay > 0 ? s->startDelay : frames;
        // Done in 64 bits, since a large step times a block can exceed 32. A step of 8192 over
        // 1024 frames moves 512 source frames, and the remainder stays in the fraction.
        uint64_t total = static_cast<uint64_t>(StepOf(b, s, device)) * n + s->fraction;
        uint64_t index = s->frameIndex + (total >> 14);
        s->fraction = static_cast<uint32_t>(total & 0x3FFF);
        // Follows the same rules as SettleCursor, but here the result is stored and finished
        // buffers are counted. An empty buffer enters at once, even at index 0, and is stepped
        // over or stops the source.
        while (index >= b->frameCount) {
            if (s->looping && b->frameCount > b->loopStart) {
                index = b->loopStart + (index - b->frameCount) % (b->frameCount - b->loopStart);
                break;
            }
            if (!s->queueHead) {
                // A static buffer played to its end, or one with no frames at all.
                s->state = AL_STOPPED;
                index = 0;
                break;
            }
            index -= b->frameCount;
            b = b->queueNext;
            // Counted before the end-of-queue test, so the last buffer is included when the queue
            // runs out.
            ++s->buffersProcessed;
            if (!b) {
                s->state = AL_STOPPED;
                index = 0;
                break;
            }
            index += b->loopStart;
        }
        // Null once a queue has run out, whereas a static source keeps its buffer and is rewound
        // to frame 0.
        s->current = b;
        s->frameIndex = static_cast<uint32_t>(index);
    }
}
