// libFuzzer target for the skeleton readers without a window: an input is a
// little-endian 16-bit atlas length, that many bytes of atlas text, then the
// skeleton text. What reads is posed through each animation, its
// attachments' world vertices taken, bounds tested and triangles clipped.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "assets/skeleton_kit.h"

namespace {

void Listen(SkAnimationState*, int32_t, int32_t, const SkEvent*) {}

void Exercise(const SkSkeletonData* data) {
    SkSkeleton* skeleton = SkSkeleton_Create(data);
    SkStateData stateData{data, {}};
    SkAnimationState* state = SkAnimationState_Create(&stateData);
    state->listener = Listen;
    SkBounds bounds;
    SkClipper clipper;
    std::vector<float> world;
    for (const SkAnimation& animation : data->animations) {
        stateData.SetMix(&data->animations.front(), &animation, 0.1f);
        state->SetAnimation(0, &animation, true);
        for (float step : {0.0f, 0.04f, 0.3f, -0.5f, 7.0f}) {
            state->Update(step);
            state->Apply(skeleton);
            skeleton->UpdateWorldTransform();
            bounds.Update(skeleton);
            bounds.ContainsPoint(1, 2);
            bounds.IntersectsSegment(-5, -5, 5, 5);
            for (size_t k = 0; k < skeleton->drawOrder.size(); ++k) {
                const int32_t slot = skeleton->drawOrder[k];
                const SkAttachment* a = skeleton->slots[static_cast<size_t>(slot)].attachment;
                if (a == nullptr) continue;
                world.resize(static_cast<size_t>(SkAttachment_WorldVertexCount(a)) * 2 + 2);
                SkAttachment_ComputeWorld(a, skeleton, slot, world.data());
                if (a->type == SK_CLIPPING) clipper.Start(skeleton, slot, a);
                if (a->type == SK_MESH && clipper.active && !a->triangles.empty())
                    clipper.Clip(world.data(), a->meshUVs.data(), a->triangles.data(),
                                 static_cast<int32_t>(a->triangles.size() / 3));
                clipper.EndSlot(slot);
            }
            clipper.End();
        }
    }
    SkAnimationState_Dispose(state);
    SkSkeleton_Dispose(skeleton);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    size_t atlasLength = static_cast<size_t>(data[0]) | static_cast<size_t>(data[1]) << 8;
    if (atlasLength > size - 2) atlasLength = size - 2;
    // Copies of exactly the given length, so a read past them is caught.
    const std::vector<char> atlasText(data + 2, data + 2 + atlasLength);
    const std::vector<char> json(data + 2 + atlasLength, data + size);
    std::string error;
    SkYDown = (size & 1) != 0;
    SkAtlas* atlas = SkAtlas_Create(atlasText.data(), static_cast<int32_t>(atlasText.size()), "", nullptr, nullptr,
                                    &error);
    if (atlas == nullptr) return 0;
    SkSkeletonData* skeleton = SkSkeletonData_Read(json.data(), static_cast<int32_t>(json.size()), atlas, &error);
    if (skeleton != nullptr) Exercise(skeleton);
    SkSkeletonData_Dispose(skeleton);
    SkAtlas_Dispose(atlas);
    return 0;
}
