/*
 * Builds a skeleton record in memory and writes the loose file set to disk. The record starts with
 * little-endian length words, followed by both texts scrambled in place as they are appended and
 * the page images as they are. The loose files get the same texts unscrambled.
 */
#include "lib/skeleton_data.h"

#include <cstdio>

namespace zvtools {

// The key depends on every earlier plain byte, so running this twice does not restore the text; an
// inverse must feed the recovered byte into the key. For "AA" the first byte is 0x41 ^ 0x5A =
// 0x1B, the key becomes 0x2E, and the second is 0x6F.
void ScrambleSkeletonText(uint8_t* bytes, size_t length) {
    uint8_t key = 0x5A;
    for (size_t i = 0; i < length; ++i) {
        const uint8_t plain = bytes[i];
        bytes[i] = static_cast<uint8_t>(plain ^ key);
        key = static_cast<uint8_t>(key * 31u + plain + 7u);
    }
}

namespace {

void U32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void Text(std::vector<uint8_t>& out, const std::string& text) {
    // Only the appended tail is scrambled, and the key starts afresh for each text.
    const size_t at = out.size();
    out.insert(out.end(), text.begin(), text.end());
    ScrambleSkeletonText(out.data() + at, text.size());
}

bool WriteFile(const std::string& path, const void* data, size_t length) {
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = fwrite(data, 1, length, f) == length;
    // The file is closed even after a short write, and a failed close counts too, as buffered
    // bytes may only reach the disk then.
    return fclose(f) == 0 && ok;
}

}  // namespace

std::vector<uint8_t> EncodeSkeletonRecord(uint32_t version, const std::string& json, const std::string& atlas,
                                          const std::vector<SkeletonPageImage>& pages) {
    std::vector<uint8_t> out;
    U32(out, version);
    U32(out, static_cast<uint32_t>(json.size()));
    U32(out, static_cast<uint32_t>(atlas.size()));
    // Here the image length precedes its size and all three come before the texts; further pages
    // are dropped. The later layout puts width, height and length in front of each image.
    if (version <= 1) {
        const SkeletonPageImage empty;
        const SkeletonPageImage& page = pages.empty() ? empty : pages.front();
        U32(out, static_cast<uint32_t>(page.bytes.size()));
        U32(out, page.width);
        U32(out, page.height);
        Text(out, json);
        Text(out, atlas);
        out.insert(out.end(), page.bytes.begin(), page.bytes.end());
        return out;
    }
    U32(out, static_cast<uint32_t>(pages.size()));
    Text(out, json);
    Text(out, atlas);
    for (const SkeletonPageImage& page : pages) {
        U32(out, page.width);
        U32(out, page.height);
        U32(out, static_cast<uint32_t>(page.bytes.size()));
        out.insert(out.end(), page.bytes.begin(), page.bytes.end());
    }
    return out;
}

bool WriteSkeletonFiles(const std::string& folder, const std::string& base, const std::string& json,
                        const std::string& atlas, const std::vector<SkeletonFilePage>& pages) {
    const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    if (!WriteFile(prefix + base + ".json", json.data(), json.size())) return false;
    if (!WriteFile(prefix + base + ".atlas", atlas.data(), atlas.size())) return false;
    // A failure stops here and leaves the files already written in place.
    for (const SkeletonFilePage& page : pages)
        if (!WriteFile(prefix + page.name, page.bytes.data(), page.bytes.size())) return false;
    return true;
}

}  // namespace zvtools
