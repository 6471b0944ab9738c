/* A stand-in for the system OpenAL library, built as "libopenal.so" for the
   mixer's capture test: the output calls accept everything and never report
   a processed buffer; capture serves a 16-bit ramp 0, 1, 2, ... of which
   FAKE_CAPTURE_TOTAL samples are ever available. */
#include <AL/al.h>
#include <AL/alc.h>
#include <string.h>

#define FAKE_CAPTURE_TOTAL 2048

/* Playback device, capture device and context handles are all this one address, which is non-null
   so that every open succeeds. Nothing here reads through it. */
static int g_object;
/* Counts the samples handed out since the process began. Start, stop and close leave it alone, so
   a second capture goes on with the ramp where the first ended. */
static ALCint g_served;
static int g_capturing;

ALCdevice* alcOpenDevice(const ALCchar* name) { (void)name; return (ALCdevice*)&g_object; }
ALCboolean alcCloseDevice(ALCdevice* d) { (void)d; return ALC_TRUE; }
ALCcontext* alcCreateContext(ALCdevice* d, const ALCint* a) { (void)d; (void)a; return (ALCcontext*)&g_object; }
ALCboolean alcMakeContextCurrent(ALCcontext* c) { (void)c; return ALC_TRUE; }
void alcDestroyContext(ALCcontext* c) { (void)c; }
const ALCchar* alcGetString(ALCdevice* d, ALCenum p) {
    (void)d;
    /* The written zero and the literal's own make two, the end mark of a list of device names. */
    return p == ALC_CAPTURE_DEVICE_SPECIFIER ? "Fake Capture\0" : "";
}
void alcGetIntegerv(ALCdevice* d, ALCenum p, ALCsizei size, ALCint* v) {
    (void)d;
    /* While capturing, what is left of the total: after 512 samples are read, 1536. Other queries
       leave v untouched. */
    if (p == ALC_CAPTURE_SAMPLES && size > 0 && v) v[0] = g_capturing ? FAKE_CAPTURE_TOTAL - g_served : 0;
}
ALCdevice* alcCaptureOpenDevice(const ALCchar* n, ALCuint f, ALCenum fmt, ALCsizei s) {
    (void)n; (void)f; (void)fmt; (void)s;
    return (ALCdevice*)&g_object;
}
ALCboolean alcCaptureCloseDevice(ALCdevice* d) { (void)d; return ALC_TRUE; }
void alcCaptureStart(ALCdevice* d) { (void)d; g_capturing = 1; }
void alcCaptureStop(ALCdevice* d) { (void)d; g_capturing = 0; }
void alcCaptureSamples(ALCdevice* d, ALCvoid* out, ALCsizei n) {
    short* s = (short*)out;
    (void)d;
    /* Nothing is clamped here, so n must not exceed the count last reported, and out needs room
       for n 16-bit samples whatever format was opened. */
    for (ALCsizei i = 0; i < n; ++i) s[i] = (short)(g_served++);
}

void alGenBuffers(ALsizei n, ALuint* b) { for (ALsizei i = 0; i < n; ++i) b[i] = (ALuint)(10 + i); }
void alGenSources(ALsizei n, ALuint* s) { for (ALsizei i = 0; i < n; ++i) s[i] = (ALuint)(1 + i); }
ALenum alGetError(void) { return AL_NO_ERROR; }
void alBufferData(ALuint b, ALenum f, const ALvoid* d, ALsizei s, ALsizei r) { (void)b; (void)f; (void)d; (void)s; (void)r; }
void alSourceQueueBuffers(ALuint s, ALsizei n, const ALuint* b) { (void)s; (void)n; (void)b; }
void alSourcePlay(ALuint s) { (void)s; }
void alSourceStop(ALuint s) { (void)s; }
/* Any query but the state answers 0, processed buffers included, so a queue once filled never asks
   for more. */
void alGetSourcei(ALuint s, ALenum p, ALint* v) {
    (void)s;
    *v = p == AL_SOURCE_STATE ? AL_PLAYING : 0;
}
void alSourceUnqueueBuffers(ALuint s, ALsizei n, ALuint* b) { (void)s; memset(b, 0, sizeof(ALuint) * (size_t)n); }
void alDeleteSources(ALsizei n, const ALuint* s) { (void)n; (void)s; }
void alDeleteBuffers(ALsizei n, const ALuint* b) { (void)n; (void)b; }
