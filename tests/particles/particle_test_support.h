// Shared pieces of the particle tests: fresh tables around each test, a
// current room of a given size and speed, and the console text a call writes.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "foundation/random.h"
#include "particles/particle_internal.h"
#include "particles/particles.h"
#include "rooms/layer.h"
#include "rooms/room.h"
#include "runtime/runtime.h"

class ParticleTest : public ::testing::Test {
protected:
    void SetUp() override {
        Game_LayerEra = false;
        Run_Headless = true;  // runtime errors print, no dialog
        Particle_InitTables();
        Random_SetSeed(12345);
    }
    void TearDown() override {
        Particle_InitTables();
        if (room) {
            if (Game_LayerEra) CLayerManager::RemoveAllLayers(room);
            delete room;
            room = nullptr;
            Run_CurrentRoom = nullptr;
        }
        Game_LayerEra = false;
    }
    // Makes a current room.
    CRoom* MakeRoom(int32_t width = 640, int32_t height = 480, int32_t speed = 30) {
        if (Game_LayerEra) CLayerManager::Init();
        room = new CRoom();
        room->m_width = width;
        room->m_height = height;
        room->m_speed = speed;
        Run_CurrentRoom = room;
        return room;
    }
    static ParticleSystem* System(int32_t index) { return Particle_GetSystem(index); }
    static ParticleType* Type(int32_t index) { return Particle_GetType(index); }
    static const Particle& At(int32_t system, int32_t i) { return Particle_GetSystem(system)->particles[i]; }

    CRoom* room = nullptr;
};

// What the call writes to standard output.
inline std::string ConsoleOf(const std::function<void()>& call) {
    fflush(stdout);
    ::testing::internal::CaptureStdout();
    call();
    fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
}

// How often the text occurs in the haystack.
inline int Occurrences(const std::string& haystack, const std::string& needle) {
    int n = 0;
    for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + needle.size()))
        ++n;
    return n;
}
