// Ogg test files for the audio tests, made by the Ogg test-file writer (a
// program of its own) and decoded here for the expected samples.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The bytes make_ogg writes for the arguments (empty after a test failure).
std::vector<uint8_t> MakeOgg(const std::string& arguments);
// The whole decoded stream as 16-bit samples (the reference decode loop:
// ov_read into 4096 bytes until it answers 0).
std::vector<int16_t> DecodeOgg(const std::vector<uint8_t>& bytes, int* channels = nullptr, int* rate = nullptr);
