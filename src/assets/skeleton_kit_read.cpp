// Readers of the skeleton layer: the atlas text and the JSON skeleton text.
// Unknown keys and timelines are ignored; every reference is checked, and a
// violation gives no data and an error text naming it.
#include <json-c/json.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "assets/skeleton_kit.h"

// ------------------------------------------------------------ atlas

const SkAtlasRegion* SkAtlas::FindRegion(const std::string& name) const {
    // Names are not checked for duplicates when the atlas is read, so the first region of a name
    // wins. The pointer returned points into the regions vector and stays good only as long as
    // that vector is not changed.
    for (const SkAtlasRegion& r : regions)
        if (r.name == name) return &r;
    return nullptr;
}

namespace {

// Strips spaces, tabs and carriage returns at both ends, so text with CRLF line ends reads the
// same as text with LF. A string of blanks alone gives an empty string, which SkAtlas_Create takes
// as a page break.
std::string Trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
    return s.substr(a, b - a);
}

// Up to four comma-separated integers; how many were read.
int ReadInts(const std::string& value, int32_t* out, int most) {
    int n = 0;
    const char* p = value.c_str();
    while (n < most && *p) {
        char* end = nullptr;
        const long v = strtol(p, &end, 10);
        // strtol leaves end at p when it finds no digits, so an empty or non-numeric item stops
        // the reading and the count tells the caller how many came before it.
        if (end == p) break;
        // The clamp keeps the value inside int32_t before the cast, also where long is 64 bits
        // wide.
        out[n++] = static_cast<int32_t>(v < -1000000000L ? -1000000000L : v > 1000000000L ? 1000000000L : v);
        p = end;
        while (*p == ' ' || *p == '\t') ++p;
        // Any character other than a comma ends the list. With most at 2, "12, 34" gives 12 and 34
        // and returns 2, while "12 34" stops after 12 and returns 1; callers compare the result
        // with the count they need.
        if (*p != ',') break;
        ++p;
    }
    return n;
}

}  // namespace

// Splits the text into lines, builds pages and regions from them in one pass, then checks sizes,
// calls create for each page and computes the UVs last. The caller owns the atlas returned and
// frees it with SkAtlas_Dispose. On failure the result is null and error, which must not be null,
// holds the reason.
SkAtlas* SkAtlas_Create(const char* text, int32_t length, const char* folder, SkPageCreate create,
                        SkPageDispose dispose, std::string* error) {
    SkAtlas* atlas = new SkAtlas();
    // Set before the first return, so that SkAtlas_Dispose finds the callback on every path, the
    // failing ones included.
    atlas->dispose = dispose;
    // No text is not an error here: the result is an atlas without pages or regions, and create is
    // not called.
    if (text == nullptr || length <= 0) return atlas;
    std::vector<std::string> lines;
    {
        std::string line;
        for (int32_t i = 0; i < length; ++i) {
            const char ch = text[i];
            if (ch == '\n') {
                lines.push_back(line);
                line.clear();
            } else if (ch != '\0') {
                line += ch;
            }
        }
        // The last line may lack a newline, so it is added here. When the text does end in a
        // newline this adds an empty line, which only resets the page state.
        lines.push_back(line);
    }
    // A blank line ends a page; the next name line starts a new one.
    bool expectPage = true;
    // While this is null, fields belong to the newest page; once a region name has been read, they
    // belong to that region.
    SkAtlasRegion* region = nullptr;
    for (const std::string& raw : lines) {
        const std::string line = Trim(raw);
        if (line.empty()) {
            expectPage = true;
            region = nullptr;
            continue;
        }
        const size_t colon = line.find(':');
        // A line without a colon is a name. It names a page at the start of the text or after a
        // blank line, and a region of the current page anywhere else.
        if (colon == std::string::npos) {
            if (expectPage) {
                SkAtlasPage page;
                page.name = line;
                atlas->pages.push_back(page);
                expectPage = false;
                region = nullptr;
            } else {
                SkAtlasRegion r;
                r.name = line;
                // A region name is reached only after a page name has cleared expectPage, so there
                // is at least one page and the index is never negative.
                r.page = static_cast<int32_t>(atlas->pages.size()) - 1;
                atlas->regions.push_back(r);
                // Adding a region may move the vector's storage, so the pointer is taken afresh
                // after each push_back and must not be kept across one.
                region = &atlas->regions.back();
            }
            continue;
        }
        if (atlas->pages.empty() || expectPage) {
            *error = "atlas: a field before any page name: " + line;
            SkAtlas_Dispose(atlas);
            return nullptr;
        }
        const std::string key = Trim(line.substr(0, colon));
        const std::string value = Trim(line.substr(colon + 1));
        int32_t v[4] = {0, 0, 0, 0};
        if (region == nullptr) {
            // Only a size with two readable numbers is taken; otherwise the page keeps the size it
            // had.
            if (key == "size" && ReadInts(value, v, 2) == 2) {
                atlas->pages.back().width = v[0];
                atlas->pages.back().height = v[1];
            }
            continue;  // format, filter and repeat are not used
        }
        // In this chain a key whose value has too few numbers matches no branch, so the region's
        // field keeps its earlier value and no error is raised.
        if (key == "rotate") {
            region->rotate = value == "true" || value == "90";
        } else if (key == "xy" && ReadInts(value, v, 2) == 2) {
            region->x = v[0];
            region->y = v[1];
        } else if (key == "size" && ReadInts(value, v, 2) == 2) {
            region->width = v[0];
            region->height = v[1];
        } else if (key == "bounds" && ReadInts(value, v, 4) == 4) {
            region->x = v[0];
            region->y = v[1];
            region->width = v[2];
            region->height = v[3];
        } else if (key == "orig" && ReadInts(value, v, 2) == 2) {
            region->originalWidth = v[0];
            region->originalHeight = v[1];
        } else if (key == "offset" && ReadInts(value, v, 2) == 2) {
            region->offsetX = v[0];
            region->offsetY = v[1];
        } else if (key == "index" && ReadInts(value, v, 1) == 1) {
            region->index = v[0];
        }
    }
    // Sizes are checked after the whole text is read, because the fields of a region may come in
    // any order.
    for (SkAtlasRegion& r : atlas->regions) {
        if (r.width < 0 || r.height < 0) {
            *error = "atlas: region " + r.name + " has a negative size";
            SkAtlas_Dispose(atlas);
            return nullptr;
        }
        // A region without an untrimmed size, or with one of 0, counts as untrimmed, so
        // SkAttachment::UpdateOffset later divides by the packed size instead of 0.
        if (r.originalWidth == 0) r.originalWidth = r.width;
        if (r.originalHeight == 0) r.originalHeight = r.height;
    }
    // The folder and the page name are joined as they are, with no separator added: "art/" and
    // "hero.png" give "art/hero.png", so the folder must end in its own slash.
    const std::string base = folder ? folder : "";
    for (SkAtlasPage& page : atlas->pages) {
        if (create) create(atlas, &page, (base + page.name).c_str());
    }
    // Must follow the create calls, since create gets a writable page and the UVs are computed
    // from the size the page has afterwards.
    SkAtlas_ComputeUVs(atlas);
    return atlas;
}

// Turns each region's pixel rectangle into fractions of its page. It reads only the stored pixel
// fields, so it can be run again after a page size changes; UVs already copied into attachments do
// not follow.
void SkAtlas_ComputeUVs(SkAtlas* atlas) {
    for (SkAtlasRegion& r : atlas->regions) {
        const SkAtlasPage& page = atlas->pages[static_cast<size_t>(r.page)];
        const float w = page.width > 0 ? static_cast<float>(page.width) : 0.0f;
        const float h = page.height > 0 ? static_cast<float>(page.height) : 0.0f;
        // A page of no size gives every region the UV 0.
        const float iw = w > 0 ? 1.0f / w : 0.0f, ih = h > 0 ? 1.0f / h : 0.0f;
        r.u = r.x * iw;
        r.v = r.y * ih;
        // A rotated region lies on its side in the page, so its height runs along x and its width
        // along y. At 10,20 with width 100 and height 40 on a 200 by 200 page, u to u2 is 0.05 to
        // 0.25 and v to v2 is 0.1 to 0.6.
        r.u2 = (r.x + (r.rotate ? r.height : r.width)) * iw;
        r.v2 = (r.y + (r.rotate ? r.width : r.height)) * ih;
    }
}

void SkAtlas_Dispose(SkAtlas* atlas) {
    if (atlas == nullptr) return;
    // The pages are handed to the callback while they still exist; deleting the atlas destroys
    // them.
    if (atlas->dispose)
        for (SkAtlasPage& page : atlas->pages) atlas->dispose(&page);
    delete atlas;
}

// ------------------------------------------------------------ skeleton data

int32_t SkSkeletonData::FindBone(const std::string& name) const {
    // A linear search giving the index that slots, timelines and weighted vertices store.
    // ReadBones also uses it while the list is still growing, where it sees only the bones read so
    // far.
    for (size_t i = 0; i < bones.size(); ++i)
        if (bones[i].name == name) return static_cast<int32_t>(i);
    return -1;
}

int32_t SkSkeletonData::FindSlot(const std::string& name) const {
    // Slot names are not checked for duplicates on reading, so the first slot of a name is the one
    // found.
    for (size_t i = 0; i < slots.size(); ++i)
        if (slots[i].name == name) return static_cast<int32_t>(i);
    return -1;
}

SkSkin* SkSkeletonData::FindSkin(const std::string& name) const {
    for (SkSkin* s : skins)
        if (s->name == name) return s;
    return nullptr;
}

const SkAnimation* SkSkeletonData::FindAnimation(const std::string& name) const {
    for (const SkAnimation& a : animations)
        if (a.name == name) return &a;
    return nullptr;
}

SkAttachment* SkSkin::Find(int32_t slot, const std::string& name) const {
    // The same attachment name may occur under several slots, so slot and name must both match.
    // The name compared is the key in the skin, not the path of the atlas region.
    for (const SkSkinEntry& e : entries)
        if (e.slot == slot && e.attachment->name == name) return e.attachment;
    return nullptr;
}

// Computes the four corners of a region attachment, scaled, rotated and moved by its own fields,
// and copies the matching UVs. It must be run again when one of those fields or the region
// changes. Without a region the corners use the attachment's own size and the UVs stay as they
// were.
void SkAttachment::UpdateOffset(const SkAtlasRegion* region) {
    float regionWidth = width, regionHeight = height, origW = width, origH = height, offX = 0, offY = 0;
    if (region != nullptr) {
        regionWidth = static_cast<float>(region->width);
        regionHeight = static_cast<float>(region->height);
        origW = static_cast<float>(region->originalWidth);
        origH = static_cast<float>(region->originalHeight);
        offX = static_cast<float>(region->offsetX);
        offY = static_cast<float>(region->offsetY);
    }
    // The attachment's size spans the region's untrimmed size; a trimmed
    // region sits inside it at its offset.
    const float rsx = origW != 0 ? width / origW * scaleX : 0.0f;
    const float rsy = origH != 0 ? height / origH * scaleY : 0.0f;
    // An attachment 100 wide with scale 1, over a region 120 wide trimmed from 200 at offset 40,
    // has a factor of 0.5. Its left edge is -50 + 20 = -30 and its right edge is -30 + 60 = 30.
    const float lx = -width / 2 * scaleX + offX * rsx, ly = -height / 2 * scaleY + offY * rsy;
    const float lx2 = lx + regionWidth * rsx, ly2 = ly + regionHeight * rsy;
    const float rad = rotation * 3.14159265358979f / 180.0f;
    const float c = std::cos(rad), s = std::sin(rad);
    // The corners go round the rectangle: low x and low y, low x and high y, high x and high y,
    // high x and low y. The uvs arrays below are paired with them by position, so the two orders
    // must change together.
    const float corners[4][2] = {{lx, ly}, {lx, ly2}, {lx2, ly2}, {lx2, ly}};
    for (int i = 0; i < 4; ++i) {
        // Rotation is about the attachment's own origin and comes before the shift by x and y, so
        // the position is not itself rotated.
        offset[2 * i] = corners[i][0] * c - corners[i][1] * s + x;
        offset[2 * i + 1] = corners[i][1] * c + corners[i][0] * s + y;
    }
    if (region != nullptr) {
        if (region->rotate) {
            const float uv[8] = {region->u2, region->v, region->u2, region->v2,
                                 region->u,  region->v2, region->u,  region->v};
            memcpy(uvs, uv, sizeof uvs);
        } else {
            // The corners with the lower y take v2, the larger v, because v grows down the page
            // while y here grows up.
            const float uv[8] = {region->u, region->v2, region->u, region->v,
                                 region->u2, region->v, region->u2, region->v2};
            memcpy(uvs, uv, sizeof uvs);
        }
    }
}

namespace {

// State passed through all the read functions: the atlas to look regions up in, the data being
// filled, and the first error.
struct Reader {
    const SkAtlas* atlas;
    SkSkeletonData* data;
    std::string error;
    bool Fail(const std::string& text) {
        // The first error is kept, as it is the nearest to the cause. The result is always false,
        // so a caller can report and leave in one statement.
        if (error.empty()) error = text;
        return false;
    }
};

// Gives null for a missing key, for a value of JSON null and when o is null or not an object. Num
// and Str rely on this to fall back without checking their object first. The value returned is
// borrowed from the tree.
json_object* Get(json_object* o, const char* key) {
    json_object* v = nullptr;
    if (o == nullptr || !json_object_is_type(o, json_type_object)) return nullptr;
    return json_object_object_get_ex(o, key, &v) ? v : nullptr;
}

float Num(json_object* o, const char* key, float fallback) {
    json_object* v = Get(o, key);
    if (v == nullptr) return fallback;
    // A number written as a string counts as absent and gives the fallback, not an error.
    if (!json_object_is_type(v, json_type_double) && !json_object_is_type(v, json_type_int)) return fallback;
    const double d = json_object_get_double(v);
    return std::isfinite(d) ? static_cast<float>(d) : fallback;
}

std::string Str(json_object* o, const char* key, const char* fallback) {
    json_object* v = Get(o, key);
    if (v == nullptr || !json_object_is_type(v, json_type_string)) return fallback ? fallback : "";
    return json_object_get_string(v);
}

bool IsArray(json_object* o) { return o != nullptr && json_object_is_type(o, json_type_array); }
bool IsObject(json_object* o) { return o != nullptr && json_object_is_type(o, json_type_object); }

// Reads two hex digits starting at the given position; -1 when there are fewer than two or one is
// no hex digit. For "8f" v becomes 8, then 8 * 16 + 15 = 143.
int HexByte(const std::string& s, size_t at) {
    if (s.size() < at + 2) return -1;
    int v = 0;
    for (size_t i = at; i < at + 2; ++i) {
        const char c = s[i];
        v <<= 4;
        if (c >= '0' && c <= '9') v |= c - '0';
        else if (c >= 'a' && c <= 'f') v |= c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v |= c - 'A' + 10;
        else return -1;
    }
    return v;
}

// "RRGGBBAA" (or "RRGGBB" with alpha 1) into four floats; false when malformed.
bool Colour(const std::string& s, float* out, bool withAlpha) {
    const size_t want = withAlpha ? 8 : 6;
    if (s.size() != want && !(withAlpha && s.size() == 6)) return false;
    for (size_t i = 0; i < 4; ++i) {
        // Reached only for the alpha of a six-digit colour, where i is 3 and 6 >= 6 holds.
        if (i * 2 >= s.size()) {
            out[i] = 1.0f;
            continue;
        }
        const int b = HexByte(s, i * 2);
        if (b < 0) return false;
        out[i] = static_cast<float>(b) / 255.0f;
    }
    return true;
}

// Appends to out without clearing it and stops at the first element that is not a finite number,
// so a caller must start with an empty vector and discard it on false.
bool Floats(json_object* arr, std::vector<float>* out) {
    if (!IsArray(arr)) return false;
    const size_t n = json_object_array_length(arr);
    out->reserve(n);
    for (size_t i = 0; i < n; ++i) {
        json_object* v = json_object_array_get_idx(arr, i);
        if (!json_object_is_type(v, json_type_double) && !json_object_is_type(v, json_type_int)) return false;
        const double d = json_object_get_double(v);
        if (!std::isfinite(d)) return false;
        out->push_back(static_cast<float>(d));
    }
    return true;
}

// Reads how a frame leads to the next one: type 1 for "stepped", type 2 for four control numbers.
// Anything else, a list of another length included, keeps the curve as constructed and raises no
// error.
SkCurve Curve(json_object* frame) {
    SkCurve c;
    json_object* v = Get(frame, "curve");
    if (v == nullptr) return c;
    if (json_object_is_type(v, json_type_string)) {
        if (strcmp(json_object_get_string(v), "stepped") == 0) c.type = 1;
        return c;
    }
    std::vector<float> f;
    if (Floats(v, &f) && f.size() == 4) {
        c.type = 2;
        // The control points' x are kept inside 0..1 so that x(t) stays monotonic.
        c.c1x = f[0] < 0 ? 0 : f[0] > 1 ? 1 : f[0];
        // The y values are not limited, so a curve may overshoot its end values.
        c.c1y = f[1];
        c.c2x = f[2] < 0 ? 0 : f[2] > 1 ? 1 : f[2];
        c.c2y = f[3];
    }
    return c;
}

// Mesh, bounding box and clipping vertices: plain pairs, or weighted when the
// list is longer than twice the vertex count.
bool ReadVertices(Reader& r, json_object* att, SkAttachment* a, int32_t vertexCount) {
    std::vector<float> raw;
    if (!Floats(Get(att, "vertices"), &raw)) return r.Fail("attachment " + a->name + ": no vertex list");
    const size_t bones = r.data->bones.size();
    // A negative count means the caller has none, so each pair of numbers is taken as one vertex.
    if (vertexCount < 0) vertexCount = static_cast<int32_t>(raw.size() / 2);
    a->vertexCount = vertexCount;
    // The length alone tells the two forms apart: a weighted vertex takes at least five numbers, a
    // count and four for one bone, so a weighted list of one or more vertices is always longer
    // than two per vertex.
    if (raw.size() == static_cast<size_t>(vertexCount) * 2) {
        a->vertices = raw;
        a->weighted = false;
        return true;
    }
    // Each weighted vertex is a bone count, then four numbers per bone. For one vertex, 2, 0, 5,
    // 6, 0.5, 1, 7, 8, 0.5 puts 2, 0, 1 into bones and 5, 6, 0.5, 7, 8, 0.5 into vertices. A
    // reader of the result must walk both lists in step.
    a->weighted = true;
    size_t i = 0;
    for (int32_t v = 0; v < vertexCount; ++v) {
        if (i >= raw.size()) return r.Fail("attachment " + a->name + ": weighted vertices end early");
        const float countF = raw[i++];
        // The count arrives as a float, so it must be a whole number from 1 to 64 before it is
        // cast and used as a loop limit.
        if (countF < 1 || countF > 64 || countF != std::floor(countF))
            return r.Fail("attachment " + a->name + ": bad bone count");
        const int32_t count = static_cast<int32_t>(countF);
        a->bones.push_back(count);
        for (int32_t k = 0; k < count; ++k) {
            if (i + 4 > raw.size()) return r.Fail("attachment " + a->name + ": weighted vertices end early");
            const float bone = raw[i];
            // The index refers to the skeleton's bones in file order, so ReadBones must have
            // finished before any skin is read.
            if (bone < 0 || bone >= static_cast<float>(bones) || bone != std::floor(bone))
                return r.Fail("attachment " + a->name + ": bone index out of range");
            a->bones.push_back(static_cast<int32_t>(bone));
            a->vertices.push_back(raw[i + 1]);
            a->vertices.push_back(raw[i + 2]);
            a->vertices.push_back(raw[i + 3]);
            i += 4;
        }
    }
    // Numbers left over mean that the vertex count and the list disagree, so the weights may have
    // been paired with the wrong vertices.
    if (i != raw.size()) return r.Fail("attachment " + a->name + ": weighted vertices do not match the count");
    return true;
}

// Fills an attachment that its skin already holds, so nothing is freed here on failure. Regions
// and meshes must find their region in the atlas; bounding boxes and clipping shapes need no atlas
// at all. An unknown type is an error, unlike an unknown key.
bool ReadAttachment(Reader& r, json_object* att, const std::string& name, SkAttachment* a) {
    a->name = name;
    // The path names the atlas region and defaults to the attachment's own name, so several
    // attachments can share one region.
    a->path = Str(att, "path", name.c_str());
    const std::string type = Str(att, "type", "region");
    a->x = Num(att, "x", 0);
    a->y = Num(att, "y", 0);
    a->rotation = Num(att, "rotation", 0);
    a->scaleX = Num(att, "scaleX", 1);
    a->scaleY = Num(att, "scaleY", 1);
    a->width = Num(att, "width", 32);
    a->height = Num(att, "height", 32);
    float rgba[4] = {1, 1, 1, 1};
    const std::string colour = Str(att, "color", "");
    if (!colour.empty() && !Colour(colour, rgba, true)) return r.Fail("attachment " + name + ": bad colour");
    a->r = rgba[0];
    a->g = rgba[1];
    a->b = rgba[2];
    a->a = rgba[3];
    if (type == "region" || type == "mesh") {
        const SkAtlasRegion* region = r.atlas ? r.atlas->FindRegion(a->path) : nullptr;
        if (region == nullptr) return r.Fail("Region not found in atlas: " + a->path);
        a->texture = r.atlas->pages[static_cast<size_t>(region->page)].texture;
        if (type == "region") {
            a->type = SK_REGION;
            a->UpdateOffset(region);
            return true;
        }
        a->type = SK_MESH;
        if (!Floats(Get(att, "uvs"), &a->regionUVs) || a->regionUVs.size() % 2 != 0)
            return r.Fail("mesh " + name + ": bad uvs");
        // The uvs come first because they fix the vertex count, which ReadVertices needs to tell
        // plain vertices from weighted ones.
        if (!ReadVertices(r, att, a, static_cast<int32_t>(a->regionUVs.size() / 2))) return false;
        std::vector<float> tri;
        if (!Floats(Get(att, "triangles"), &tri) || tri.size() % 3 != 0)
            return r.Fail("mesh " + name + ": bad triangles");
        for (float t : tri) {
            // Each index must be whole and below the vertex count, so that drawing never reaches
            // past the mesh's vertices.
            if (t < 0 || t >= static_cast<float>(a->vertexCount) || t != std::floor(t))
                return r.Fail("mesh " + name + ": triangle index out of range");
            a->triangles.push_back(static_cast<uint16_t>(t));
        }
        // The mesh's uvs run from 0 to 1 within its region; here they are mapped to page UVs. With
        // u 0.25 and u2 0.75, a mesh u of 0.5 becomes 0.25 + 0.5 * 0.5 = 0.5.
        const float w = region->u2 - region->u, h = region->v2 - region->v;
        a->meshUVs.resize(a->regionUVs.size());
        for (size_t i = 0; i + 1 < a->regionUVs.size(); i += 2) {
            if (region->rotate) {
                // In a rotated region the two axes change places and one is reversed: the mesh
                // corner 0,0 lands on u and v2, and the corner 1,0 on u and v.
                a->meshUVs[i] = region->u + a->regionUVs[i + 1] * w;
                a->meshUVs[i + 1] = region->v + h - a->regionUVs[i] * h;
            } else {
                a->meshUVs[i] = region->u + a->regionUVs[i] * w;
                a->meshUVs[i + 1] = region->v + a->regionUVs[i + 1] * h;
            }
        }
        return true;
    }
    if (type == "boundingbox" || type == "clipping") {
        a->type = type == "boundingbox" ? SK_BOUNDINGBOX : SK_CLIPPING;
        const float count = Num(att, "vertexCount", -1);
        // The limit is applied before the cast to int32_t; a missing or negative count goes on as
        // -1 and is derived from the list.
        if (count > 100000) return r.Fail("attachment " + name + ": vertex count too large");
        if (!ReadVertices(r, att, a, count < 0 ? -1 : static_cast<int32_t>(count))) return false;
        if (a->type == SK_CLIPPING) {
            const std::string end = Str(att, "end", "");
            if (!end.empty()) {
                // Resolved to an index at once, which needs the slots to have been read before the
                // skins.
                a->endSlot = r.data->FindSlot(end);
                if (a->endSlot < 0) return r.Fail("clipping " + name + ": end slot not found: " + end);
            }
        }
        return true;
    }
    return r.Fail("attachment " + name + ": unknown type " + type);
}

// Bones are added one at a time and a parent is looked up among those already added, so a parent
// always has a lower index than its children. Code that goes through the bones in order can
// therefore rely on the parent being done first.
bool ReadBones(Reader& r, json_object* root) {
    json_object* bones = Get(root, "bones");
    if (bones == nullptr) return true;
    if (!IsArray(bones)) return r.Fail("bones is not an array");
    const size_t n = json_object_array_length(bones);
    for (size_t i = 0; i < n; ++i) {
        json_object* b = json_object_array_get_idx(bones, i);
        if (!IsObject(b)) return r.Fail("bone is not an object");
        SkBoneData bone;
        bone.name = Str(b, "name", "");
        if (bone.name.empty()) return r.Fail("bone without a name");
        if (r.data->FindBone(bone.name) >= 0) return r.Fail("duplicate bone: " + bone.name);
        const std::string parent = Str(b, "parent", "");
        if (!parent.empty()) {
            bone.parent = r.data->FindBone(parent);
            if (bone.parent < 0) return r.Fail("Parent bone not found: " + parent);
        } else if (i > 0) {
            // Together with the parent lookup this gives exactly one root, at index 0, whenever
            // there are any bones.
            return r.Fail("only the first bone may lack a parent: " + bone.name);
        }
        bone.length = Num(b, "length", 0);
        bone.x = Num(b, "x", 0);
        bone.y = Num(b, "y", 0);
        bone.rotation = Num(b, "rotation", 0);
        bone.scaleX = Num(b, "scaleX", 1);
        bone.scaleY = Num(b, "scaleY", 1);
        r.data->bones.push_back(bone);
    }
    return true;
}

bool ReadSlots(Reader& r, json_object* root) {
    json_object* slots = Get(root, "slots");
    if (slots == nullptr) return true;
    if (!IsArray(slots)) return r.Fail("slots is not an array");
    const size_t n = json_object_array_length(slots);
    for (size_t i = 0; i < n; ++i) {
        json_object* s = json_object_array_get_idx(slots, i);
        if (!IsObject(s)) return r.Fail("slot is not an object");
        SkSlotData slot;
        slot.name = Str(s, "name", "");
        if (slot.name.empty()) return r.Fail("slot without a name");
        const std::string bone = Str(s, "bone", "");
        // A slot without a bone is refused too: the name is then empty, and ReadBones admits no
        // bone with an empty name.
        slot.bone = r.data->FindBone(bone);
        if (slot.bone < 0) return r.Fail("Slot bone not found: " + bone);
        float c[4] = {1, 1, 1, 1};
        const std::string colour = Str(s, "color", "");
        if (!colour.empty() && !Colour(colour, c, true)) return r.Fail("slot " + slot.name + ": bad colour");
        slot.r = c[0];
        slot.g = c[1];
        slot.b = c[2];
        slot.a = c[3];
        const std::string dark = Str(s, "dark", "");
        if (!dark.empty()) {
            // Four floats although only three are used, because Colour writes the alpha as well.
            float d[4];
            if (!Colour(dark, d, false)) return r.Fail("slot " + slot.name + ": bad dark colour");
            slot.hasDark = true;
            slot.dr = d[0];
            slot.dg = d[1];
            slot.db = d[2];
        }
        slot.attachment = Str(s, "attachment", "");
        const std::string blend = Str(s, "blend", "normal");
        // An unknown blend name falls back to normal without an error.
        slot.blend = blend == "additive" ? SK_BLEND_ADDITIVE
                     : blend == "multiply" ? SK_BLEND_MULTIPLY
                     : blend == "screen"   ? SK_BLEND_SCREEN
                                           : SK_BLEND_NORMAL;
        r.data->slots.push_back(slot);
    }
    return true;
}

bool ReadSkins(Reader& r, json_object* root) {
    json_object* skins = Get(root, "skins");
    if (skins == nullptr) return true;
    if (!IsArray(skins)) return r.Fail("skins is not an array");
    const size_t n = json_object_array_length(skins);
    for (size_t i = 0; i < n; ++i) {
        json_object* s = json_object_array_get_idx(skins, i);
        if (!IsObject(s)) return r.Fail("skin is not an object");
        SkSkin* skin = new SkSkin();
        skin->name = Str(s, "name", "");
        // Added to the data before it is filled, so SkSkeletonData_Dispose frees it when a later
        // step fails.
        r.data->skins.push_back(skin);
        // A second pointer to a skin that the list already owns; it stays null when no skin has
        // this name.
        if (skin->name == "default" && r.data->defaultSkin == nullptr) r.data->defaultSkin = skin;
        json_object* slots = Get(s, "attachments");
        if (slots == nullptr) continue;
        if (!IsObject(slots)) return r.Fail("skin " + skin->name + ": attachments is not an object");
        json_object_object_foreach(slots, slotName, slotMap) {
            const int32_t slot = r.data->FindSlot(slotName);
            if (slot < 0) return r.Fail(std::string("Skin slot not found: ") + slotName);
            if (!IsObject(slotMap)) return r.Fail("skin " + skin->name + ": bad slot entry");
            json_object_object_foreach(slotMap, attName, att) {
                if (!IsObject(att)) return r.Fail(std::string("attachment is not an object: ") + attName);
                SkAttachment* a = new SkAttachment();
                // The entry goes in before the attachment is read, so that a failed read still
                // leaves it owned by the skin and freed with it.
                skin->entries.push_back({slot, a});
                if (!ReadAttachment(r, att, attName, a)) return false;
            }
        }
    }
    return true;
}

bool ReadEvents(Reader& r, json_object* root) {
    json_object* events = Get(root, "events");
    if (events == nullptr) return true;
    if (!IsObject(events)) return r.Fail("events is not an object");
    json_object_object_foreach(events, name, e) {
        SkEventData d;
        d.name = name;
        // An event whose value is not an object is still added, with 0, 0 and an empty string,
        // because Get gives null for it.
        d.intValue = static_cast<int32_t>(Num(e, "int", 0));
        d.floatValue = Num(e, "float", 0);
        d.stringValue = Str(e, "string", "");
        r.data->events.push_back(d);
    }
    return true;
}

// Frames of a timeline: checks the list and that times do not go backwards.
bool FrameList(Reader& r, json_object* list, const std::string& what) {
    // Only the shape of the list is checked here; the times are checked by TimesInOrder once the
    // caller has collected them.
    if (!IsArray(list)) return r.Fail(what + " is not an array");
    const size_t n = json_object_array_length(list);
    for (size_t i = 0; i < n; ++i)
        if (!IsObject(json_object_array_get_idx(list, i))) return r.Fail(what + ": frame is not an object");
    return true;
}

bool TimesInOrder(Reader& r, const SkTimeline& t, const std::string& what) {
    // Equal times are allowed, so two frames may share one moment. The order also makes the last
    // time the greatest, which the duration in ReadAnimation relies on.
    for (size_t i = 1; i < t.times.size(); ++i)
        if (t.times[i] < t.times[i - 1]) return r.Fail(what + ": frame times go backwards");
    for (float time : t.times)
        if (time < 0) return r.Fail(what + ": negative frame time");
    return true;
}

// Turns each known timeline into an SkTimeline whose lists run in parallel, one entry per frame.
// Values have a fixed stride: one float for rotate, two for translate and scale, four for colour.
// Names are resolved to indices here, so bones, slots and events must be complete.
bool ReadAnimation(Reader& r, const char* name, json_object* anim, SkAnimation* out) {
    out->name = name;
    if (!IsObject(anim)) return r.Fail(std::string("animation is not an object: ") + name);
    if (json_object* bones = Get(anim, "bones")) {
        if (!IsObject(bones)) return r.Fail("animation bones is not an object");
        json_object_object_foreach(bones, boneName, timelines) {
            const int32_t bone = r.data->FindBone(boneName);
            if (bone < 0) return r.Fail(std::string("Bone not found: ") + boneName);
            if (!IsObject(timelines)) return r.Fail("bone timelines is not an object");
            json_object_object_foreach(timelines, kind, list) {
                SkTimeline t;
                t.target = bone;
                // What a missing x or y means: no shift for translate, but a factor of 1 for
                // scale, where 0 would collapse the bone.
                float fallback = 0;
                if (strcmp(kind, "rotate") == 0) t.type = SK_TL_ROTATE;
                else if (strcmp(kind, "translate") == 0) t.type = SK_TL_TRANSLATE;
                else if (strcmp(kind, "scale") == 0) t.type = SK_TL_SCALE, fallback = 1;
                else continue;
                if (!FrameList(r, list, kind)) return false;
                const size_t n = json_object_array_length(list);
                for (size_t i = 0; i < n; ++i) {
                    json_object* f = json_object_array_get_idx(list, i);
                    t.times.push_back(Num(f, "time", 0));
                    if (t.type == SK_TL_ROTATE) {
                        // The rotation is read from "angle" first and from "value" when that is
                        // absent; with neither it is 0.
                        t.values.push_back(Num(f, "angle", Num(f, "value", 0)));
                    } else {
                        t.values.push_back(Num(f, "x", fallback));
                        t.values.push_back(Num(f, "y", fallback));
                    }
                    t.curves.push_back(Curve(f));
                }
                if (!TimesInOrder(r, t, kind)) return false;
                // A timeline without frames is dropped, so those kept have at least one time.
                if (!t.times.empty()) out->timelines.push_back(std::move(t));
            }
        }
    }
    if (json_object* slots = Get(anim, "slots")) {
        if (!IsObject(slots)) return r.Fail("animation slots is not an object");
        json_object_object_foreach(slots, slotName, timelines) {
            const int32_t slot = r.data->FindSlot(slotName);
            if (slot < 0) return r.Fail(std::string("Slot not found: ") + slotName);
            if (!IsObject(timelines)) return r.Fail("slot timelines is not an object");
            json_object_object_foreach(timelines, kind, list) {
                SkTimeline t;
                t.target = slot;
                if (strcmp(kind, "attachment") == 0) t.type = SK_TL_ATTACHMENT;
                else if (strcmp(kind, "color") == 0) t.type = SK_TL_COLOR;
                else continue;
                if (!FrameList(r, list, kind)) return false;
                const size_t n = json_object_array_length(list);
                for (size_t i = 0; i < n; ++i) {
                    json_object* f = json_object_array_get_idx(list, i);
                    t.times.push_back(Num(f, "time", 0));
                    if (t.type == SK_TL_ATTACHMENT) {
                        // A frame with a missing or null name stores an empty string, which keeps
                        // names in step with times.
                        t.names.push_back(Str(f, "name", ""));
                    } else {
                        float c[4] = {1, 1, 1, 1};
                        // A frame without a colour counts as opaque white, while a malformed one
                        // fails the whole read.
                        if (!Colour(Str(f, "color", "ffffffff"), c, true)) return r.Fail("colour frame: bad colour");
                        t.values.insert(t.values.end(), c, c + 4);
                        t.curves.push_back(Curve(f));
                    }
                }
                if (!TimesInOrder(r, t, kind)) return false;
                if (!t.times.empty()) out->timelines.push_back(std::move(t));
            }
        }
    }
    if (json_object* list = Get(anim, "drawOrder")) {
        if (!FrameList(r, list, "drawOrder")) return false;
        SkTimeline t;
        t.type = SK_TL_DRAWORDER;
        const int32_t slotCount = static_cast<int32_t>(r.data->slots.size());
        const size_t n = json_object_array_length(list);
        for (size_t i = 0; i < n; ++i) {
            json_object* f = json_object_array_get_idx(list, i);
            t.times.push_back(Num(f, "time", 0));
            std::vector<int32_t> order;
            json_object* offsets = Get(f, "offsets");
            // A frame without an offsets list stores an empty order instead of a full list of
            // slots, so a reader of orders must handle both.
            if (IsArray(offsets)) {
                // Builds the order as a slot index for each drawing place, with -1 for a free
                // place. With four slots and slot 0 moved by 2, place 2 takes 0, and 1, 2, 3 fill
                // the rest, which gives 1, 2, 0, 3.
                order.assign(static_cast<size_t>(slotCount), -1);
                std::vector<int32_t> unchanged;
                int32_t original = 0;
                const size_t m = json_object_array_length(offsets);
                for (size_t k = 0; k < m; ++k) {
                    json_object* o = json_object_array_get_idx(offsets, k);
                    const int32_t slot = r.data->FindSlot(Str(o, "slot", ""));
                    if (slot < 0) return r.Fail("drawOrder: slot not found");
                    // The offsets must name the slots in rising order, because original only moves
                    // forward. This also refuses a slot listed twice.
                    if (slot < original) return r.Fail("drawOrder: offsets out of slot order");
                    while (original != slot) unchanged.push_back(original++);
                    const float offset = Num(o, "offset", 0);
                    const float at = static_cast<float>(original) + offset;
                    if (at < 0 || at >= static_cast<float>(slotCount) || offset != std::floor(offset))
                        return r.Fail("drawOrder: offset out of range");
                    if (order[static_cast<size_t>(at)] != -1) return r.Fail("drawOrder: two slots at one place");
                    order[static_cast<size_t>(at)] = original++;
                }
                while (original < slotCount) unchanged.push_back(original++);
                // The free places are filled from the back with the last unmoved slot first, so
                // the unmoved slots keep their order among themselves.
                for (int32_t k = slotCount - 1; k >= 0; --k) {
                    if (order[static_cast<size_t>(k)] != -1) continue;
                    if (unchanged.empty()) return r.Fail("drawOrder: offsets do not fit");
                    order[static_cast<size_t>(k)] = unchanged.back();
                    unchanged.pop_back();
                }
            }
            t.orders.push_back(std::move(order));
        }
        if (!TimesInOrder(r, t, "drawOrder")) return false;
        if (!t.times.empty()) out->timelines.push_back(std::move(t));
    }
    if (json_object* list = Get(anim, "events")) {
        if (!FrameList(r, list, "events")) return false;
        SkTimeline t;
        t.type = SK_TL_EVENT;
        const size_t n = json_object_array_length(list);
        for (size_t i = 0; i < n; ++i) {
            json_object* f = json_object_array_get_idx(list, i);
            const std::string eventName = Str(f, "name", "");
            int32_t data = -1;
            for (size_t k = 0; k < r.data->events.size(); ++k)
                if (r.data->events[k].name == eventName) data = static_cast<int32_t>(k);
            if (data < 0) return r.Fail("Event not found: " + eventName);
            const SkEventData& d = r.data->events[static_cast<size_t>(data)];
            SkEvent e;
            e.data = data;
            // A number missing from the frame is taken from the event's definition.
            e.intValue = static_cast<int32_t>(Num(f, "int", static_cast<float>(d.intValue)));
            e.floatValue = Num(f, "float", d.floatValue);
            // The definition's string is not copied into the frame. This flag tells a frame with
            // its own string, even an empty one, from a frame that has none.
            e.hasString = Get(f, "string") != nullptr;
            e.stringValue = Str(f, "string", "");
            t.times.push_back(Num(f, "time", 0));
            t.events.push_back(e);
        }
        if (!TimesInOrder(r, t, "events")) return false;
        if (!t.times.empty()) out->timelines.push_back(std::move(t));
    }
    // The duration is the latest last frame of all timelines: with a rotation ending at 1.2 and an
    // event at 1.5 it is raised to 1.5.
    for (const SkTimeline& t : out->timelines)
        if (!t.times.empty() && t.times.back() > out->duration) out->duration = t.times.back();
    return true;
}

bool ReadRoot(Reader& r, json_object* root) {
    if (!IsObject(root)) return r.Fail("the skeleton text is not a JSON object");
    // The order matters: slots look up bones, skins look up slots and check bone indices, and the
    // animations below look up bones, slots and events. Each section may be missing, and its
    // reader then returns true.
    if (!ReadBones(r, root) || !ReadSlots(r, root) || !ReadSkins(r, root) || !ReadEvents(r, root)) return false;
    for (const SkSlotData& s : r.data->slots) {
        if (s.attachment.empty()) continue;
        // A setup attachment that no skin holds is left empty at setup.
    }
    json_object* anims = Get(root, "animations");
    if (anims == nullptr) return true;
    if (!IsObject(anims)) return r.Fail("animations is not an object");
    json_object_object_foreach(anims, name, anim) {
        // The animation is added first and filled in place; the pointer stays good because
        // ReadAnimation adds no animations.
        r.data->animations.emplace_back();
        if (!ReadAnimation(r, name, anim, &r.data->animations.back())) return false;
    }
    return true;
}

}  // namespace

// Parses the text into a JSON tree, copies what is needed into a new SkSkeletonData and frees the
// tree. The caller owns the result and frees it with SkSkeletonData_Dispose. On failure the result
// is null, nothing half read is left behind, and error, which must not be null, is set.
SkSkeletonData* SkSkeletonData_Read(const char* text, int32_t length, const SkAtlas* atlas, std::string* error) {
    if (text == nullptr || length <= 0) {
        *error = "empty skeleton text";
        return nullptr;
    }
    json_tokener* tok = json_tokener_new();
    if (tok == nullptr) {
        *error = "out of memory";
        return nullptr;
    }
    json_object* root = json_tokener_parse_ex(tok, text, length);
    // Read before the tokener is freed. The status json_tokener_continue means that the text ended
    // inside a value, which gets a message of its own below.
    const json_tokener_error status = json_tokener_get_error(tok);
    if (root == nullptr) {
        *error = std::string("Invalid JSON: ") +
                 (status == json_tokener_continue ? "unexpected end of text" : json_tokener_error_desc(status));
        json_tokener_free(tok);
        return nullptr;
    }
    json_tokener_free(tok);
    Reader r{atlas, new SkSkeletonData(), std::string()};
    const bool ok = ReadRoot(r, root);
    // Drops the only reference to the tree and so frees it. The names and strings were copied into
    // std::string before this, so the data does not depend on it.
    json_object_put(root);
    if (!ok) {
        *error = r.error;
        // Frees the partly filled data; this works at any point of failure because skins and
        // attachments join their owners before they are read.
        SkSkeletonData_Dispose(r.data);
        return nullptr;
    }
    return r.data;
}

void SkSkeletonData_Dispose(SkSkeletonData* data) {
    if (data == nullptr) return;
    // Skins and attachments are held by plain pointers and must be deleted by hand. Each
    // attachment sits in exactly one entry, and defaultSkin is one of these skins, so it must not
    // be deleted separately.
    for (SkSkin* s : data->skins) {
        for (SkSkinEntry& e : s->entries) delete e.attachment;
        delete s;
    }
    delete data;
}
