/*
 * Makes Ogg Vorbis data for the tests and decodes it independently with Tremor as a reference. An
 * external generator writes a temporary file, which is read into memory and removed. Decoding
 * works on such bytes through callbacks that treat a vector as a seekable file.
 */
#include "support_ogg.h"

#include <gtest/gtest.h>
#include <tremor/ivorbisfile.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef ZV_MAKE_OGG_PATH
#define ZV_MAKE_OGG_PATH "make_ogg"
#endif

namespace {

// The position stays between 0 and the size, both included, so the subtraction in Read cannot
// wrap.
struct Memory {
    const std::vector<uint8_t>* bytes;
    size_t at;
};

// Returns bytes, not items; the two agree because vorbisfile reads with an item size of 1. At the
// end it returns 0.
size_t Read(void* dst, size_t size, size_t count, void* source) {
    Memory* m = static_cast<Memory*>(source);
    const size_t left = m->bytes->size() - m->at;
    size_t n = size * count;
    if (n > left) n = left;
    std::memcpy(dst, m->bytes->data() + m->at, n);
    m->at += n;
    return n;
}

// A target outside the data returns -1 and leaves the position as it was. The end itself is
// allowed, which is how the length is found with Tell.
int Seek(void* source, ogg_int64_t offset, int whence) {
    Memory* m = static_cast<Memory*>(source);
    int64_t p = whence == SEEK_SET ? offset : whence == SEEK_CUR ? static_cast<int64_t>(m->at) + offset
                                                                 : static_cast<int64_t>(m->bytes->size());
    if (p < 0 || p > static_cast<int64_t>(m->bytes->size())) return -1;
    m->at = static_cast<size_t>(p);
    return 0;
}

long Tell(void* source) { return static_cast<long>(static_cast<Memory*>(source)->at); }

}  // namespace

std::vector<uint8_t> MakeOgg(const std::string& arguments) {
    char path[] = "/tmp/zv_ogg_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        ADD_FAILURE() << "no temporary file";
        return {};
    }
    // Only the name is needed: the generator opens the file by its path.
    close(fd);
    const std::string command = std::string(ZV_MAKE_OGG_PATH) + " " + path + " " + arguments;
    if (std::system(command.c_str()) != 0) {
        ADD_FAILURE() << command << " failed";
        unlink(path);
        return {};
    }
    std::vector<uint8_t> bytes;
    if (FILE* f = std::fopen(path, "rb")) {
        uint8_t block[4096];
        size_t n;
        while ((n = std::fread(block, 1, sizeof block, f)) > 0) bytes.insert(bytes.end(), block, block + n);
        std::fclose(f);
    }
    unlink(path);
    return bytes;
}

std::vector<int16_t> DecodeOgg(const std::vector<uint8_t>& bytes, int* channels, int* rate) {
    Memory m{&bytes, 0};
    OggVorbis_File vf;
    // No close callback, since the source is a local and the caller owns the bytes.
    ov_callbacks callbacks = {Read, Seek, nullptr, Tell};
    std::vector<int16_t> out;
    // On failure the result is empty, and channels and rate are not written.
    if (ov_open_callbacks(&m, &vf, nullptr, 0, callbacks) != 0) return out;
    const vorbis_info* vi = ov_info(&vf, -1);
    if (channels) *channels = vi->channels;
    if (rate) *rate = static_cast<int>(vi->rate);
    char block[4096];
    for (;;) {
        int bitstream = 0;
        const long r = ov_read(&vf, block, sizeof block, &bitstream);
        // Both the end (0) and an error (negative) stop here, keeping what was decoded.
        if (r <= 0) break;
        const int16_t* s = reinterpret_cast<const int16_t*>(block);
        // r counts bytes and samples are 16-bit, channels interleaved: 4096 bytes are 2048 values,
        // or 1024 stereo frames.
        out.insert(out.end(), s, s + r / 2);
    }
    ov_clear(&vf);
    return out;
}
