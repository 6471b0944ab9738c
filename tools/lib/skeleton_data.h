// Skeleton sprites for test data: the record of a typed kind-2 "SPRT" entry
// (versions 0 and 1 with one page image, 2 with any number) and the file
// set that sprite_add reads (".json", ".atlas" and the page PNGs).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zvtools {

struct SkeletonPageImage {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> bytes;  // the encoded image (PNG)
};

// The runner's running-byte scramble of the record's texts (its inverse is
// applied when the record is loaded).
void ScrambleSkeletonText(uint8_t* bytes, size_t length);

// The record: version word, then the lengths and texts (scrambled) and the
// page images as the version lays them out. Versions 0 and 1 take the first
// page (an empty one when there is none).
std::vector<uint8_t> EncodeSkeletonRecord(uint32_t version, const std::string& json, const std::string& atlas,
                                          const std::vector<SkeletonPageImage>& pages);

// Writes folder/base.json, folder/base.atlas and each named page image.
// False when a file cannot be written.
struct SkeletonFilePage {
    std::string name;
    std::vector<uint8_t> bytes;
};
bool WriteSkeletonFiles(const std::string& folder, const std::string& base, const std::string& json,
                        const std::string& atlas, const std::vector<SkeletonFilePage>& pages);

}  // namespace zvtools
