// Fuzzes the leaderboard entries text: arbitrary persona names, scores,
// ranks and details fill a download buffer; the text built from it must be
// JSON that json-c parses, with one object per entry carrying its name back
// unchanged and its data only when it has details.
//
// Input: a count byte, then per entry a details-count byte, a name-length
// byte, the name's bytes and 8 bytes of score and rank.
#include <json-c/json.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/steam/steam_layer.h"

namespace {

std::vector<std::string> g_names;

const char* NameOf(uint64_t user) { return user < g_names.size() ? g_names[user].c_str() : ""; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    size_t at = 0;
    int count = data[at++] % 101;
    std::vector<unsigned char> buffer(kSteamDownloadBufferSize, 0);
    g_names.clear();
    int made = 0;
    for (; made < count && at + 2 <= size; ++made) {
        int details = data[at++] % 80;
        size_t length = data[at++];
        if (length > size - at) length = size - at;
        std::string name(reinterpret_cast<const char*>(data + at), length);
        at += length;
        name = name.substr(0, name.find('\0'));  // names come as C texts
        g_names.push_back(name);
        LeaderboardEntry_t e{};
        e.user = static_cast<uint64_t>(made);
        if (at + 8 <= size) {
            std::memcpy(&e.score, data + at, 4);
            std::memcpy(&e.globalRank, data + at + 4, 4);
            at += 8;
        }
        e.detailsCount = details;
        int32_t kept = details > 64 ? 64 : details;
        std::memcpy(buffer.data() + 140 + 28 * made, &e, 28);
        std::memcpy(buffer.data() + 2940 + 260 * made, &kept, 4);
        for (int k = 0; k < kept; ++k) {
            int32_t v = k * 2654435761u;
            std::memcpy(buffer.data() + 2940 + 260 * made + 4 + 4 * k, &v, 4);
        }
    }
    std::memcpy(buffer.data() + 136, &made, 4);
    const std::string text = Steam_EntriesText(buffer.data(), NameOf);
    json_object* root = json_tokener_parse(text.c_str());
    if (!root) abort();
    json_object* entries = nullptr;
    if (!json_object_object_get_ex(root, "entries", &entries) || !json_object_is_type(entries, json_type_array))
        abort();
    if (static_cast<int>(json_object_array_length(entries)) != made) abort();
    for (int i = 0; i < made; ++i) {
        json_object* entry = json_object_array_get_idx(entries, static_cast<size_t>(i));
        json_object* name = nullptr;
        if (!json_object_object_get_ex(entry, "name", &name)) abort();
        if (g_names[static_cast<size_t>(i)] != json_object_get_string(name)) abort();
        int32_t kept = 0;
        std::memcpy(&kept, buffer.data() + 2940 + 260 * i, 4);
        if (json_object_object_get_ex(entry, "data", nullptr) != (kept > 0)) abort();
    }
    json_object_put(root);
    return 0;
}
