// The legacy sound layer's device: it opens the mixer through the audio
// engine's device call, turns WAVE bytes into mixer buffers played on four
// sources in turn, steps volume fades once a frame and hands music to the
// music track through the music hooks.
#include <cstring>
#include <string>

#include "audio/audio_internal.h"
#include "audio/audio_mixer_calls.h"
#include "foundation/console.h"
#include "rooms/room.h"
#include "rooms/rooms.h"

namespace {

// Gates Tick and Quit. Quit clears it first, so a second Quit does nothing.
bool s_Initialised = false;
// A factor multiplied into a sound's own volume when it starts and at each fade step.
float s_MasterVolume = 1.0f;
std::string s_MusicName;  // empty when no music was started
// The level a music fade starts from. Tick moves it by s_MusicStep for s_MusicFrames frames.
float s_MusicVolume = 1.0f;
float s_MusicStep = 0.0f;
int s_MusicFrames = 0;
// Stays in force for later loads until SetNextLabel replaces it.
std::string s_NextLabel;

constexpr size_t kMusicNameMax = 271;

// alGetError also clears the error it returns, so an error is reported once, by the first check
// after it.
void CheckError() {
    const ALenum code = alGetError();
    if (code != AL_NO_ERROR) DebugConsole->Output("AL Error : %08x(%d)\n", code, code);
}

// The fallback of 30 also covers a speed of zero or less, so SetVolume can divide by the result.
int FramesPerSecond() {
    const int speed = Run_CurrentRoom ? Room_Speed(Run_CurrentRoom) : 30;
    return speed > 0 ? speed : 30;
}

// Moves one fade by one frame. The volume is held within 0 to 1, and a sound with no frames left
// is skipped.
void StepFade(HardwareSound* sound) {
    if (sound->fadeFrames <= 0) return;
    float v = sound->volume + sound->fadeStep;
    if (v < 0.0f) v = 0.0f;
    if (v > 1.0f) v = 1.0f;
    sound->volume = v;
    --sound->fadeFrames;
    for (unsigned int source : sound->sources) {
        ALint state = 0;
        alGetSourcei(source, AL_SOURCE_STATE, &state);
        // Idle sources need no update here, because Play sets the gain when it starts one.
        if (state == AL_PLAYING) alSourcef(source, AL_GAIN, v * s_MasterVolume);
    }
    CheckError();
}

// Shared by PlayMP3 and PlayMIDI. A non-empty s_MusicName means music was started and not stopped
// through StopMusic, so that track is stopped first.
void StartMusic(const std::string& name, bool loop) {
    if (!s_MusicName.empty()) {
        s_MusicName.clear();
        OpenAL_StopMP3();
    }
    s_MusicName = name.substr(0, kMusicNameMax);
    OpenAL_PlayMP3(s_MusicName.c_str(), loop);
}

}  // namespace

// Answers 0 whether or not audio is switched off.
int SoundHardware::Init() {
    if (Audio_Off) return 0;
    s_Initialised = true;
    s_MusicName.clear();
    // The device call takes a command line, so it is given one with no arguments.
    int argc = 0;
    char empty[1] = {0};
    char* argv[1] = {empty};
    Audio_OpenDevice(&argc, argv);
    CheckError();
    return 0;
}

// The music track is released before the audio engine quits, and the device is closed last.
void SoundHardware::Quit() {
    if (Audio_Off || !s_Initialised) return;
    s_Initialised = false;
    OpenAL_ReleaseMP3();
    Audio_Quit();
    Audio_CloseDevice();
}

void SoundHardware::SetNextLabel(const char* label) { s_NextLabel = label ? label : ""; }

// Returns null when audio is off or the bytes give no buffer. Otherwise the caller owns the result
// and gives it back through Free.
HardwareSound* SoundHardware::Load(const void* bytes, int64_t length) {
    if (Audio_Off) return nullptr;
    const unsigned int buffer = LoadWave(bytes, length);
    if (buffer == 0) {
        DebugConsole->Output("error on loading sfx\n");
        return nullptr;
    }
    const ALenum code = alGetError();
    if (code != AL_NO_ERROR) {
        DebugConsole->Output("AL error on load %08x(%d)\n", code, code);
        // The buffer has no owner yet, so it is deleted here or it would leak.
        if (alIsBuffer(buffer)) alDeleteBuffers(1, &buffer);
        return nullptr;
    }
    HardwareSound* sound = new HardwareSound();
    sound->buffer = buffer;
    alGenSources(4, sound->sources);
    CheckError();
    // All four sources share the one buffer, so a sound can overlap itself without a second copy
    // of its samples.
    for (unsigned int source : sound->sources) {
        alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
        alSetBufferLabel(buffer, s_NextLabel.c_str());
        CheckError();
    }
    return sound;
}

// Not guarded by Audio_Off, so the record itself is deleted in either case.
void SoundHardware::Free(HardwareSound* sound) {
    if (!sound) return;
    // Without a context (the device closed at shutdown) the mixer already
    // dropped the sources and buffers.
    if (alcGetCurrentContext()) {
        for (unsigned int source : sound->sources) alSourceStop(source);
        // The sources go before the buffer, since OpenAL refuses to delete a buffer still attached
        // to a source.
        alDeleteSources(4, sound->sources);
        if (alIsBuffer(sound->buffer)) alDeleteBuffers(1, &sound->buffer);
        // Drops an error left by the deletions so that a later CheckError does not report it.
        alGetError();
    }
    delete sound;
}

void SoundHardware::Play(HardwareSound* sound, bool loop) {
    if (Audio_Off || !sound) return;
    const unsigned int source = sound->sources[sound->next];
    // Wraps 3 back to 0. A fifth Play therefore takes the first source again and restarts it if it
    // is still sounding.
    sound->next = (sound->next + 1) & 3;
    alSourcef(source, AL_GAIN, sound->volume * s_MasterVolume);
    alSourcei(source, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
    alSourcePlay(source);
    CheckError();
}

void SoundHardware::Stop(HardwareSound* sound) {
    if (Audio_Off || !sound) return;
    for (unsigned int source : sound->sources) alSourceStop(source);
    CheckError();
}

// True while at least one of the four sources plays; a paused source does not count.
bool SoundHardware::Playing(const HardwareSound* sound) {
    if (Audio_Off || !sound) return false;
    bool playing = false;
    for (unsigned int source : sound->sources) {
        ALint state = 0;
        alGetSourcei(source, AL_SOURCE_STATE, &state);
        playing = playing || state == AL_PLAYING;
    }
    CheckError();
    return playing;
}

void SoundHardware::SetMasterVolume(float volume) {
    if (Audio_Off) return;
    s_MasterVolume = volume;
}

// Sets up a fade that Tick carries out. At 30 frames a second a frame is 1000 / 30 = 33 ms, so
// 1000 ms gives 30 frames. A time of 0 gives one frame, and the change lands on the next Tick.
void SoundHardware::SetVolume(HardwareSound* target, float volume, int milliseconds) {
    if (Audio_Off || !target) return;
    int perFrame = 1000 / FramesPerSecond();
    if (perFrame < 1) perFrame = 1;
    int frames = milliseconds / perFrame;
    if (frames < 1) frames = 1;
    // The marker stands for the music track and is only compared by address; its fade lives in the
    // statics above.
    if (target == MusicMarker()) {
        s_MusicStep = (volume - s_MusicVolume) / static_cast<float>(frames);
        s_MusicFrames = frames;
    } else {
        target->fadeStep = (volume - target->volume) / static_cast<float>(frames);
        target->fadeFrames = frames;
    }
}

void SoundHardware::PlayMP3(const char* name, bool loop) {
    if (Audio_Off || !name) return;
    StartMusic(name, loop);
}

void SoundHardware::PlayMIDI(const char* name, bool loop) {
    if (Audio_Off || !name) return;
    // The whole ".mid" or ".midi" suffix becomes ".mp3", so "x.midi" plays
    // x's music rather than "x..ogg".
    std::string twin = name;
    const size_t dot = twin.rfind('.');
    // Only the last suffix goes: "a.b.mid" becomes "a.b.mp3". A name without a dot just gains
    // ".mp3".
    if (dot != std::string::npos) twin.erase(dot);
    twin += ".mp3";
    StartMusic(twin, loop);
}

void SoundHardware::StopMusic() {
    if (Audio_Off) return;
    s_MusicName.clear();
    OpenAL_StopMP3();
}

void SoundHardware::PauseMusic() {
    if (Audio_Off) return;
    OpenAL_PauseMP3();
}

void SoundHardware::ResumeMusic() {
    if (Audio_Off) return;
    OpenAL_ResumeMP3();
}

bool SoundHardware::PlayingMP3() {
    if (Audio_Off) return false;
    return OpenAL_IsMP3Playing();
}

// Meant to run once a frame, since fades are counted in calls. While audio is suspended the fades
// stand still and resume where they were.
void SoundHardware::Tick() {
    if (Audio_Off || g_Audio.suspended || !s_Initialised) return;
    Audio_CheckError("SoundHardware::Tick");
    OpenAL_TickMP3();
    Facade_ForEachSound(StepFade);
    if (s_MusicFrames > 0) {
        s_MusicVolume += s_MusicStep;
        --s_MusicFrames;
        OpenAL_SetMP3Volume(s_MusicVolume);
    }
}
