// The skeleton layer's evaluation: world transforms, attachment vertices,
// animation timelines, tracks with mixing and keyed events, bounding
// polygons and clipping.
#include "assets/skeleton_kit.h"

#include <algorithm>
#include <cmath>

// UpdateWorldTransform reads this at the root bones, so a change shows in world positions after
// the next call and not before.
bool SkYDown = false;

namespace {

constexpr float kDegRad = 3.14159265358979323846f / 180.0f;

// Keeps curve input and mix weights within 0..1, so a time past either end holds the end value
// instead of extrapolating.
float Clamp01(float v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

}  // namespace

// ------------------------------------------------------------ curves

float SkCurve::Apply(float percent) const {
    percent = Clamp01(percent);
    if (type == 0) return percent;
    // Stepped: staying at 0 makes Sample return the earlier frame's values until the next frame's
    // time is reached.
    if (type == 1) return 0.0f;
    // x(t) is monotonic for control x inside 0..1: bisection finds t.
    float lo = 0, hi = 1, t = percent;
    // Each pass halves the interval, so 24 passes leave an error in t of about 6e-8, near what a
    // float in 0..1 can resolve.
    for (int i = 0; i < 24; ++i) {
        t = (lo + hi) * 0.5f;
        const float u = 1 - t;
        // Cubic Bezier with its ends fixed at (0,0) and (1,1), which is why the u*u*u term is
        // absent and the last term has no control value.
        const float x = 3 * u * u * t * c1x + 3 * u * t * t * c2x + t * t * t;
        if (x < percent) lo = t;
        else hi = t;
    }
    const float u = 1 - t;
    // The same polynomial on the y controls, at the t whose x matched the percentage. A y control
    // outside 0..1 can make the result overshoot, and it is not clamped.
    return 3 * u * u * t * c1y + 3 * u * t * t * c2y + t * t * t;
}

// ------------------------------------------------------------ skeleton

SkSkeleton* SkSkeleton_Create(const SkSkeletonData* data) {
    if (data == nullptr) return nullptr;
    SkSkeleton* s = new SkSkeleton();
    // The data is referenced, not copied: it must outlive the skeleton, and disposing the skeleton
    // does not free it.
    s->data = data;
    s->bones.resize(data->bones.size());
    s->slots.resize(data->slots.size());
    s->drawOrder.resize(data->slots.size());
    // The vectors must already have their sizes, because both setup calls loop over them. World
    // transforms come last as they are computed from the local pose set here.
    s->SetBonesToSetupPose();
    s->SetSlotsToSetupPose();
    s->UpdateWorldTransform();
    return s;
}

void SkSkeleton_Dispose(SkSkeleton* skeleton) { delete skeleton; }

const SkAttachment* SkSkeleton::GetAttachment(int32_t slot, const std::string& name) const {
    // An empty name means no attachment. Setup slots without one and keyframes that clear the slot
    // both rely on getting null here.
    if (name.empty()) return nullptr;
    if (skin != nullptr)
        if (const SkAttachment* a = skin->Find(slot, name)) return a;
    // Reached when the current skin has no match. The comparison with skin avoids searching the
    // default skin a second time when it is itself the current one.
    if (data->defaultSkin != nullptr && data->defaultSkin != skin) return data->defaultSkin->Find(slot, name);
    return nullptr;
}

void SkSkeleton::SetSkin(const SkSkin* newSkin) {
    // Slots showing the old skin's attachment take the new skin's one of the
    // same name, as a skin change keeps what each slot shows.
    if (newSkin != nullptr && skin != nullptr) {
        for (size_t i = 0; i < slots.size(); ++i) {
            const SkAttachment* a = slots[i].attachment;
            if (a == nullptr) continue;
            // The match is by slot and name. A slot whose name the new skin lacks keeps its
            // present attachment, and an empty slot stays empty. With no old skin or no new one,
            // this loop does not run and the slots are untouched.
            if (const SkAttachment* b = newSkin->Find(static_cast<int32_t>(i), a->name)) slots[i].attachment = b;
        }
    }
    skin = newSkin;
}

// Restores local values only; the world transforms stay as they were until UpdateWorldTransform
// runs. Timelines that have not reached their first frame write nothing, so this reset is what
// removes an earlier animation's pose from their bones.
void SkSkeleton::SetBonesToSetupPose() {
    for (size_t i = 0; i < bones.size(); ++i) {
        const SkBoneData& d = data->bones[i];
        SkBone& b = bones[i];
        b.x = d.x;
        b.y = d.y;
        b.rotation = d.rotation;
        b.scaleX = d.scaleX;
        b.scaleY = d.scaleY;
    }
}

void SkSkeleton::SetSlotsToSetupPose() {
    for (size_t i = 0; i < slots.size(); ++i) {
        const SkSlotData& d = data->slots[i];
        SkSlot& s = slots[i];
        s.r = d.r;
        s.g = d.g;
        s.b = d.b;
        s.a = d.a;
        // Looked up through the current skin, so the same setup name can give a different
        // attachment after SetSkin.
        s.attachment = GetAttachment(static_cast<int32_t>(i), d.attachment);
        // The setup draw order is slot order, so calling this also undoes any draw-order keyframe.
        drawOrder[i] = static_cast<int32_t>(i);
    }
}

// Goes through the bones once, in index order, and reads the parent's finished matrix. Each parent
// must therefore come before its children in the data; otherwise a child would use the parent's
// transform from the previous update. Call it after posing and before computing world vertices.
void SkSkeleton::UpdateWorldTransform() {
    for (size_t i = 0; i < bones.size(); ++i) {
        SkBone& b = bones[i];
        b.appliedRotation = b.rotation;
        const float rad = b.rotation * kDegRad;
        const float cs = std::cos(rad), sn = std::sin(rad);
        // The local 2x2 matrix is rotation times scale: scaleX stretches the first column and
        // scaleY the second.
        const float la = cs * b.scaleX, lb = -sn * b.scaleY, lc = sn * b.scaleX, ld = cs * b.scaleY;
        const int32_t parent = data->bones[i].parent;
        if (parent < 0) {
            // The root carries the skeleton's place and flip; y-down mirrors y.
            const float sy = SkYDown ? -scaleY : scaleY;
            b.a = la * scaleX;
            b.b = lb * scaleX;
            // The flip is applied to the c and d row, which produces world y, and so reaches every
            // descendant through the parent product. Children need no test of their own.
            b.c = lc * sy;
            b.d = ld * sy;
            b.worldX = b.x * scaleX + x;
            // With y down, scaleY 1 and y 200, a root bone at local y 10 lands at world y 190,
            // which is higher on the screen.
            b.worldY = b.y * sy + y;
            continue;
        }
        const SkBone& p = bones[static_cast<size_t>(parent)];
        // The bone's position is a point in its parent's space. Under an unscaled, unflipped
        // parent rotated by 90 degrees (a 0, b -1, c 1, d 0), a child at (5, 0) ends up 5 above
        // the parent's origin in world y.
        b.worldX = p.a * b.x + p.b * b.y + p.worldX;
        b.worldY = p.c * b.x + p.d * b.y + p.worldY;
        b.a = p.a * la + p.b * lc;
        b.b = p.a * lb + p.b * ld;
        b.c = p.c * la + p.d * lc;
        b.d = p.c * lb + p.d * ld;
    }
}

// Gives the number of vertices, not floats: the buffer passed to SkAttachment_ComputeWorld needs
// twice as many elements.
int32_t SkAttachment_WorldVertexCount(const SkAttachment* a) {
    if (a == nullptr) return 0;
    return a->type == SK_REGION ? 4 : a->vertexCount;
}

// Uses the matrices from the last UpdateWorldTransform. The attachment must not be null, and slot
// must be a valid index because it selects the bone for region and unweighted vertices.
void SkAttachment_ComputeWorld(const SkAttachment* a, const SkSkeleton* skeleton, int32_t slot, float* out) {
    const SkBone& bone = skeleton->bones[static_cast<size_t>(skeleton->data->slots[static_cast<size_t>(slot)].bone)];
    if (a->type == SK_REGION) {
        for (int i = 0; i < 4; ++i) {
            const float ox = a->offset[2 * i], oy = a->offset[2 * i + 1];
            out[2 * i] = ox * bone.a + oy * bone.b + bone.worldX;
            out[2 * i + 1] = ox * bone.c + oy * bone.d + bone.worldY;
        }
        return;
    }
    if (!a->weighted) {
        for (int32_t i = 0; i < a->vertexCount; ++i) {
            const float vx = a->vertices[static_cast<size_t>(2 * i)], vy = a->vertices[static_cast<size_t>(2 * i + 1)];
            out[2 * i] = vx * bone.a + vy * bone.b + bone.worldX;
            out[2 * i + 1] = vx * bone.c + vy * bone.d + bone.worldY;
        }
        return;
    }
    // Two cursors walk the packed streams together: bi over counts and bone indices, vi over x, y,
    // weight triples. With bones {2, 0, 3, 1, 3}, vertex 0 blends bones 0 and 3 from the first two
    // triples, and vertex 1 follows bone 3 with the third.
    size_t bi = 0, vi = 0;
    for (int32_t i = 0; i < a->vertexCount; ++i) {
        const int32_t count = a->bones[bi++];
        float wx = 0, wy = 0;
        for (int32_t k = 0; k < count; ++k) {
            const SkBone& b = skeleton->bones[static_cast<size_t>(a->bones[bi++])];
            const float vx = a->vertices[vi], vy = a->vertices[vi + 1], w = a->vertices[vi + 2];
            vi += 3;
            // Each influence has its own x, y in that bone's space, and the slot's bone plays no
            // part. The sum is not divided by the total weight, so a vertex's weights must add up
            // to 1 to keep it in place.
            wx += (vx * b.a + vy * b.b + b.worldX) * w;
            wy += (vx * b.c + vy * b.d + b.worldY) * w;
        }
        out[2 * i] = wx;
        out[2 * i + 1] = wy;
    }
}

// ------------------------------------------------------------ animations

namespace {

// The frame whose time is the last one at or before `time`, -1 before the first.
int32_t FrameAt(const std::vector<float>& times, float time) {
    // The times must be ascending. For times 0, 1, 2, a time of 1 gives frame 1, since upper_bound
    // steps past equal values, and a time of -0.5 gives -1.
    const auto it = std::upper_bound(times.begin(), times.end(), time);
    return static_cast<int32_t>(it - times.begin()) - 1;
}

// Interpolated values (count per frame) at the time; false before the first frame.
bool Sample(const SkTimeline& t, float time, int count, float* out) {
    const int32_t f = FrameAt(t.times, time);
    if (f < 0) return false;
    const size_t at = static_cast<size_t>(f) * static_cast<size_t>(count);
    // There is no following frame to blend towards, so the last frame's values hold from here on.
    if (static_cast<size_t>(f) + 1 >= t.times.size()) {
        for (int i = 0; i < count; ++i) out[i] = t.values[at + static_cast<size_t>(i)];
        return true;
    }
    const float t0 = t.times[static_cast<size_t>(f)], t1 = t.times[static_cast<size_t>(f) + 1];
    // With frames at 0 and 2 valued 10 and 30, a linear curve at time 0.5 gives 0.25 and so the
    // value 15. The curve belongs to the earlier frame of the pair.
    const float pct = t1 > t0 ? t.curves[static_cast<size_t>(f)].Apply((time - t0) / (t1 - t0)) : 0.0f;
    for (int i = 0; i < count; ++i) {
        const float a = t.values[at + static_cast<size_t>(i)];
        const float b = t.values[at + static_cast<size_t>(count + i)];
        out[i] = a + (b - a) * pct;
    }
    return true;
}

// Gives the shorter way round, within -180..180. From 350 to 10, fmod yields -340, and adding 360
// makes it +20 instead of nearly a full turn back.
float AngleDelta(float from, float to) {
    float d = std::fmod(to - from, 360.0f);
    if (d > 180) d -= 360;
    if (d < -180) d += 360;
    return d;
}

}  // namespace

void SkAnimation_Apply(const SkAnimation* animation, SkSkeleton* skeleton, float time, bool loop, float alpha) {
    if (animation == nullptr || skeleton == nullptr) return;
    // Wraps into the animation's length with floor, so negative times work as well: with duration
    // 2, a time of 5 becomes 1 and -0.5 becomes 1.5. A time of exactly 2 becomes 0, the start of
    // the next pass.
    if (loop && animation->duration > 0) time = time - animation->duration * std::floor(time / animation->duration);
    const SkSkeletonData* data = skeleton->data;
    for (const SkTimeline& t : animation->timelines) {
        float v[4];
        switch (t.type) {
        case SK_TL_ROTATE: {
            if (!Sample(t, time, 1, v)) break;
            SkBone& b = skeleton->bones[static_cast<size_t>(t.target)];
            // Keyed rotations are relative to the setup pose, as are translations; scale keys
            // multiply the setup scale. Colour keys are absolute and replace the slot's colour.
            const float target = data->bones[static_cast<size_t>(t.target)].rotation + v[0];
            // At full weight the target is stored as it is. Below that, the bone turns the short
            // way from its current angle, so a fade does not spin it round.
            b.rotation = alpha >= 1 ? target : b.rotation + AngleDelta(b.rotation, target) * alpha;
            break;
        }
        case SK_TL_TRANSLATE: {
            if (!Sample(t, time, 2, v)) break;
            SkBone& b = skeleton->bones[static_cast<size_t>(t.target)];
            const SkBoneData& d = data->bones[static_cast<size_t>(t.target)];
            b.x += (d.x + v[0] - b.x) * alpha;
            b.y += (d.y + v[1] - b.y) * alpha;
            break;
        }
        case SK_TL_SCALE: {
            if (!Sample(t, time, 2, v)) break;
            SkBone& b = skeleton->bones[static_cast<size_t>(t.target)];
            const SkBoneData& d = data->bones[static_cast<size_t>(t.target)];
            b.scaleX += (d.scaleX * v[0] - b.scaleX) * alpha;
            b.scaleY += (d.scaleY * v[1] - b.scaleY) * alpha;
            break;
        }
        case SK_TL_COLOR: {
            if (!Sample(t, time, 4, v)) break;
            SkSlot& s = skeleton->slots[static_cast<size_t>(t.target)];
            s.r += (v[0] - s.r) * alpha;
            s.g += (v[1] - s.g) * alpha;
            s.b += (v[2] - s.b) * alpha;
            s.a += (v[3] - s.a) * alpha;
            break;
        }
        case SK_TL_ATTACHMENT: {
            const int32_t f = FrameAt(t.times, time);
            // Attachments cannot be blended, so they switch once the weight reaches one half.
            // During a mix, the incoming animation's attachment appears halfway through the fade.
            if (f < 0 || alpha < 0.5f) break;
            skeleton->slots[static_cast<size_t>(t.target)].attachment =
                skeleton->GetAttachment(t.target, t.names[static_cast<size_t>(f)]);
            break;
        }
        case SK_TL_DRAWORDER: {
            const int32_t f = FrameAt(t.times, time);
            if (f < 0 || alpha < 0.5f) break;
            const std::vector<int32_t>& order = t.orders[static_cast<size_t>(f)];
            // An empty order stands for the setup order. Any other order must hold one entry per
            // slot, as it is indexed by every draw position.
            for (size_t i = 0; i < skeleton->drawOrder.size(); ++i)
                skeleton->drawOrder[i] = order.empty() ? static_cast<int32_t>(i) : order[i];
            break;
        }
        case SK_TL_EVENT:
            break;
        }
    }
}

// The pair is directional: a mix set from A to B says nothing about B to A. A result of 0 makes
// SetAnimation cut without a fade.
float SkStateData::GetMix(const SkAnimation* from, const SkAnimation* to) const {
    for (const Mix& m : mixes)
        if (m.from == from && m.to == to) return m.duration;
    return 0.0f;
}

// Overwrites an existing pair, so each pair has one entry and the first match in GetMix is the
// right one.
void SkStateData::SetMix(const SkAnimation* from, const SkAnimation* to, float duration) {
    for (Mix& m : mixes)
        if (m.from == from && m.to == to) {
            m.duration = duration;
            return;
        }
    mixes.push_back({from, to, duration});
}

SkAnimationState* SkAnimationState_Create(SkStateData* data) {
    SkAnimationState* s = new SkAnimationState();
    s->data = data;
    return s;
}

namespace {

// Frees an entry and everything it is fading from. The next pointer is read before the delete
// because it lives inside the entry.
void FreeEntry(SkTrackEntry* e) {
    while (e != nullptr) {
        SkTrackEntry* from = e->mixingFrom;
        delete e;
        e = from;
    }
}

// Fires the keyed events whose times the track passed between two track
// times, in the direction of travel; a looping track fires once per pass.
void FireEvents(SkAnimationState* state, int32_t track, const SkTrackEntry* e, float from, float to, bool first) {
    // Animation and loop are copied out first, as the listener may cause the entry to be freed.
    // After that, e is compared as a pointer but not read.
    const SkAnimation* animation = e->animation;
    const bool loop = e->loop;
    if (state->listener == nullptr || animation == nullptr) return;
    // No time has passed, so nothing new was crossed. The first apply is let through so that an
    // event keyed at 0 still fires when the track has not advanced.
    if (from == to && !first) return;
    // Game code run by the listener may replace the entry: firing stops then.
    auto entryLive = [&]() {
        return static_cast<size_t>(track) < state->tracks.size() && state->tracks[static_cast<size_t>(track)] == e;
    };
    const float duration = animation->duration;
    const bool forward = to >= from;
    float lo = forward ? from : to, hi = forward ? to : from;
    // Nothing is older than the start: the first apply includes time 0.
    if (first && forward) lo = std::min(lo, -1e-6f);
    for (const SkTimeline& t : animation->timelines) {
        if (t.type != SK_TL_EVENT) continue;
        int64_t kFirst = 0, kLast = 0;
        if (loop && duration > 0) {
            // A jump over many loops fires at most the last 64 passes.
            if (hi - lo > 64 * duration) lo = hi - 64 * duration;
            // One extra pass on each side covers rounding and keys that lie on a loop boundary;
            // the hit test below discards whatever falls outside the range.
            kFirst = static_cast<int64_t>(std::floor(lo / duration)) - 1;
            kLast = static_cast<int64_t>(std::floor(hi / duration)) + 1;
        }
        // Without looping, kFirst and kLast are both 0, which gives a single pass over the keys at
        // their own times.
        const int64_t kCount = kLast - kFirst + 1;
        for (int64_t step = 0; step < kCount; ++step) {
            const int64_t k = forward ? kFirst + step : kLast - step;
            const size_t n = t.times.size();
            for (size_t j = 0; j < n; ++j) {
                const size_t i = forward ? j : n - 1 - j;
                // Moves the key onto the unwrapped track time. With duration 1, going from 0.9 to
                // 1.1, a key at 0.05 is hit in pass 1 at 1.05, but not in pass 0.
                const float at = t.times[i] + static_cast<float>(k) * duration;
                // The end just reached is included and the one left behind is not, so a key
                // exactly on the boundary between two applies fires once. Travelling backwards
                // swaps the two ends.
                const bool hit = forward ? (at > lo && at <= hi) : (at >= lo && at < hi);
                if (!hit) continue;
                state->listener(state, SK_EVENT_KEYED, track, &t.events[i]);
                if (!entryLive()) return;
            }
        }
    }
}

}  // namespace

// Frees the entries with their fading predecessors. The mix data and the animations are only
// referenced and stay with their owners.
void SkAnimationState_Dispose(SkAnimationState* state) {
    if (state == nullptr) return;
    for (SkTrackEntry* e : state->tracks) FreeEntry(e);
    delete state;
}

SkTrackEntry* SkAnimationState::Current(int32_t track) const {
    if (track < 0 || static_cast<size_t>(track) >= tracks.size()) return nullptr;
    return tracks[static_cast<size_t>(track)];
}

SkTrackEntry* SkAnimationState::SetAnimation(int32_t track, const SkAnimation* animation, bool loop) {
    // The upper limit bounds how far one call can grow the track list.
    if (track < 0 || track > 1000) return nullptr;
    // Gaps are filled with null: using track 3 on an empty state makes tracks 0 to 2 null, and for
    // this reason the loops over tracks test for it.
    if (static_cast<size_t>(track) >= tracks.size()) tracks.resize(static_cast<size_t>(track) + 1, nullptr);
    SkTrackEntry* e = new SkTrackEntry();
    e->animation = animation;
    e->loop = loop;
    SkTrackEntry* old = tracks[static_cast<size_t>(track)];
    if (old != nullptr) {
        // Only the newest previous entry fades out; older fades end here.
        FreeEntry(old->mixingFrom);
        old->mixingFrom = nullptr;
        const float mix = data ? data->GetMix(old->animation, animation) : 0.0f;
        if (mix > 0) {
            // The old entry now belongs to the new one and keeps its own track time, so it goes on
            // playing while it fades. Pointers to it held elsewhere die when the mix ends.
            e->mixingFrom = old;
            e->mixDuration = mix;
        } else {
            FreeEntry(old);
        }
    }
    tracks[static_cast<size_t>(track)] = e;
    return e;
}

// Stops the track at once, without a fade, and frees its entry. The place stays in the list as
// null, so the other tracks keep their indices.
void SkAnimationState::ClearTrack(int32_t track) {
    if (track < 0 || static_cast<size_t>(track) >= tracks.size()) return;
    FreeEntry(tracks[static_cast<size_t>(track)]);
    tracks[static_cast<size_t>(track)] = nullptr;
}

void SkAnimationState::Update(float delta) {
    for (SkTrackEntry* e : tracks) {
        if (e == nullptr) continue;
        // Track time is not wrapped at the loop length. FireEvents needs the running total to
        // count passes, and SkAnimation_Apply does the wrapping itself.
        e->trackTime += delta;
        if (e->mixingFrom != nullptr) {
            e->mixingFrom->trackTime += delta;
            // The fade advances by the size of the step, so it also completes when the track is
            // played backwards.
            e->mixTime += std::fabs(delta);
            if (e->mixTime >= e->mixDuration) {
                FreeEntry(e->mixingFrom);
                e->mixingFrom = nullptr;
            }
        }
    }
}

// Poses the tracks in index order, so a higher track overrides a lower one wherever both key the
// same property. World transforms are not refreshed here; UpdateWorldTransform has to follow.
void SkAnimationState::Apply(SkSkeleton* skeleton) {
    for (size_t i = 0; i < tracks.size(); ++i) {
        SkTrackEntry* e = tracks[i];
        if (e == nullptr || e->animation == nullptr) continue;
        if (e->mixingFrom != nullptr && e->mixingFrom->animation != nullptr && e->mixDuration > 0) {
            // The outgoing animation's pose, faded linearly into the new one.
            SkAnimation_Apply(e->mixingFrom->animation, skeleton, e->mixingFrom->trackTime, e->mixingFrom->loop, 1);
            // The outgoing pose was just written at full weight, so this weight moves it towards
            // the new one: 0.1 seconds into a 0.4 second mix gives 0.25. Swapping the two calls
            // would wipe out the fade.
            SkAnimation_Apply(e->animation, skeleton, e->trackTime, e->loop, Clamp01(e->mixTime / e->mixDuration));
        } else {
            SkAnimation_Apply(e->animation, skeleton, e->trackTime, e->loop, 1);
        }
        const bool first = !e->applied;
        const float from = first ? 0.0f : e->lastApplied;
        const float to = e->trackTime;
        // Stored before the events fire, because the listener may free this entry by replacing or
        // clearing its track.
        e->lastApplied = to;
        e->applied = true;
        // Game code run by the listener may change the tracks: the entry is
        // not used after it.
        FireEvents(this, static_cast<int32_t>(i), e, from, to, first);
    }
}

// ------------------------------------------------------------ bounds

void SkBounds::Update(const SkSkeleton* skeleton) {
    boxes.clear();
    size_t used = 0;
    for (size_t i = 0; i < skeleton->slots.size(); ++i) {
        const SkAttachment* a = skeleton->slots[i].attachment;
        if (a == nullptr || a->type != SK_BOUNDINGBOX) continue;
        // Polygon buffers from the last update are reused to save allocations. polygons[i] and
        // boxes[i] describe the same bounding box.
        if (polygons.size() <= used) polygons.emplace_back();
        std::vector<float>& p = polygons[used++];
        p.resize(static_cast<size_t>(a->vertexCount) * 2);
        if (a->vertexCount > 0) SkAttachment_ComputeWorld(a, skeleton, static_cast<int32_t>(i), p.data());
        boxes.push_back(a);
    }
    // Drops polygons left over from an update that had more boxes, which would otherwise still be
    // hit by the point and segment tests.
    polygons.resize(used);
    bool any = false;
    minX = minY = maxX = maxY = 0;
    for (const std::vector<float>& p : polygons)
        for (size_t k = 0; k + 1 < p.size(); k += 2) {
            // The extent starts from the first real vertex. Starting from the zeros above would
            // stretch it to the world origin; they remain only when there are no vertices.
            if (!any) {
                minX = maxX = p[k];
                minY = maxY = p[k + 1];
                any = true;
            }
            minX = std::min(minX, p[k]);
            maxX = std::max(maxX, p[k]);
            minY = std::min(minY, p[k + 1]);
            maxY = std::max(maxY, p[k + 1]);
        }
}

// Even-odd test: counts the edges crossed to the left of the point, an odd number meaning inside.
// For a square from 0 to 10 and the point (5, 5), the edge at x 0 counts and the one at x 10 does
// not, so one crossing gives inside. Either winding works, and so do concave shapes.
bool SkPolygon_ContainsPoint(const std::vector<float>& p, float x, float y) {
    const size_t n = p.size() / 2;
    if (n < 3) return false;
    bool inside = false;
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const float xi = p[2 * i], yi = p[2 * i + 1], xj = p[2 * j], yj = p[2 * j + 1];
        // One end is tested strictly and the other is not, so a vertex exactly at height y is not
        // counted twice by its two edges. Horizontal edges fail both halves, which keeps yj - yi
        // from being zero in the division.
        if ((yi < y && yj >= y) || (yj < y && yi >= y)) {
            if (xi + (y - yi) / (yj - yi) * (xj - xi) < x) inside = !inside;
        }
    }
    return inside;
}

bool SkPolygon_IntersectsSegment(const std::vector<float>& p, float x1, float y1, float x2, float y2) {
    const size_t n = p.size() / 2;
    if (n < 2) return false;
    // A segment wholly inside touches the polygon too.
    if (SkPolygon_ContainsPoint(p, x1, y1)) return true;
    const float dx = x2 - x1, dy = y2 - y1;
    for (size_t i = 0; i < n; ++i) {
        const size_t j = (i + 1) % n;
        const float x3 = p[2 * i], y3 = p[2 * i + 1], x4 = p[2 * j], y4 = p[2 * j + 1];
        const float ex = x4 - x3, ey = y4 - y3;
        const float den = dx * ey - dy * ex;
        // Parallel lines have no single crossing point, and den is a divisor below.
        if (den == 0) continue;
        // t is the place along the segment and u the place along the edge, both from 0 to 1. They
        // meet only if both are in range, ends included.
        const float t = ((x3 - x1) * ey - (y3 - y1) * ex) / den;
        const float u = ((x3 - x1) * dy - (y3 - y1) * dx) / den;
        if (t >= 0 && t <= 1 && u >= 0 && u <= 1) return true;
    }
    return false;
}

bool SkBounds::ContainsPoint(float x, float y) const {
    for (const std::vector<float>& p : polygons)
        if (SkPolygon_ContainsPoint(p, x, y)) return true;
    return false;
}

bool SkBounds::IntersectsSegment(float x1, float y1, float x2, float y2) const {
    for (const std::vector<float>& p : polygons)
        if (SkPolygon_IntersectsSegment(p, x1, y1, x2, y2)) return true;
    return false;
}

// ------------------------------------------------------------ clipping

void SkClipper::Start(const SkSkeleton* skeleton, int32_t slot, const SkAttachment* clip) {
    // While a clip is active, another one is ignored, so clips do not nest. Fewer than three
    // vertices enclose nothing and do not start a clip.
    if (active || clip == nullptr || clip->vertexCount < 3) return;
    polygon.resize(static_cast<size_t>(clip->vertexCount) * 2);
    SkAttachment_ComputeWorld(clip, skeleton, slot, polygon.data());
    endSlot = clip->endSlot;
    active = true;
}

void SkClipper::EndSlot(int32_t slot) {
    // Meant to be called for the slots as they are drawn: the clip lasts until its own end slot
    // comes by. If that slot is not passed here, End must be called directly.
    if (active && slot == endSlot) End();
}

void SkClipper::End() {
    // The polygon is kept, and Clip does not look at active, so the caller has to check the flag
    // before clipping.
    active = false;
    endSlot = -1;
}

// Cuts each triangle by every polygon edge in turn, the output of one edge being the input of the
// next, then splits what is left into a fan. This is correct for convex polygons only. Results
// replace those of the previous call, and vertices are not shared between source triangles.
void SkClipper::Clip(const float* vertices, const float* uvs, const uint16_t* triangles, int32_t triangleCount) {
    outVertices.clear();
    outUVs.clear();
    outTriangles.clear();
    const size_t n = polygon.size() / 2;
    // The polygon's winding decides which side of each edge is inside.
    float area = 0;
    for (size_t i = 0; i < n; ++i) {
        const size_t j = (i + 1) % n;
        // Sums to twice the signed area. A mirrored skeleton or y-down reverses the winding, and
        // sign then turns the side test round so that inside stays positive.
        area += polygon[2 * i] * polygon[2 * j + 1] - polygon[2 * j] * polygon[2 * i + 1];
    }
    const float sign = area >= 0 ? 1.0f : -1.0f;
    std::vector<float> in, out;
    for (int32_t t = 0; t < triangleCount; ++t) {
        const uint16_t* idx = triangles + 3 * t;
        const float ax = vertices[2 * idx[0]], ay = vertices[2 * idx[0] + 1];
        const float bx = vertices[2 * idx[1]], by = vertices[2 * idx[1] + 1];
        const float cx = vertices[2 * idx[2]], cy = vertices[2 * idx[2] + 1];
        in.assign({ax, ay, bx, by, cx, cy});
        // Fewer than three points means the triangle is entirely outside, so the remaining edges
        // can be skipped.
        for (size_t e = 0; e < n && in.size() >= 6; ++e) {
            const size_t f = (e + 1) % n;
            const float ex = polygon[2 * e], ey = polygon[2 * e + 1];
            const float fx = polygon[2 * f], fy = polygon[2 * f + 1];
            // Cross product of the edge with the vector to the point: positive inside, zero on the
            // edge's line. For an edge from (0, 0) to (10, 0) of a counter-clockwise square, a
            // point at height 5 gives 50.
            auto side = [&](float px, float py) { return sign * ((fx - ex) * (py - ey) - (fy - ey) * (px - ex)); };
            out.clear();
            const size_t m = in.size() / 2;
            for (size_t k = 0; k < m; ++k) {
                const size_t l = (k + 1) % m;
                const float px = in[2 * k], py = in[2 * k + 1], qx = in[2 * l], qy = in[2 * l + 1];
                const float sp = side(px, py), sq = side(qx, qy);
                if (sp >= 0) {
                    out.push_back(px);
                    out.push_back(py);
                }
                // The ends lie on different sides, so the crossing point is added. With sp 3 and
                // sq -1, r is 0.75, three quarters of the way to q. As the signs differ, sp - sq
                // cannot be zero.
                if ((sp >= 0) != (sq >= 0)) {
                    const float r = sp / (sp - sq);
                    out.push_back(px + (qx - px) * r);
                    out.push_back(py + (qy - py) * r);
                }
            }
            in.swap(out);
        }
        const size_t m = in.size() / 2;
        if (m < 3) continue;
        // UVs by the barycentric place of each clipped point in the triangle.
        const float den = (by - cy) * (ax - cx) + (cx - bx) * (ay - cy);
        const size_t base = outVertices.size() / 2;
        // Output indices are 16-bit. Once the next piece would not fit, this triangle and all
        // later ones are left out.
        if (base + m > 65535) break;
        for (size_t k = 0; k < m; ++k) {
            const float px = in[2 * k], py = in[2 * k + 1];
            // Default weights for a triangle of zero area, where den cannot be divided by: every
            // point takes the first corner's UVs.
            float wa = 1, wb = 0;
            if (den != 0) {
                wa = ((by - cy) * (px - cx) + (cx - bx) * (py - cy)) / den;
                wb = ((cy - ay) * (px - cx) + (ax - cx) * (py - cy)) / den;
            }
            const float wc = 1 - wa - wb;
            outVertices.push_back(px);
            outVertices.push_back(py);
            outUVs.push_back(uvs[2 * idx[0]] * wa + uvs[2 * idx[1]] * wb + uvs[2 * idx[2]] * wc);
            outUVs.push_back(uvs[2 * idx[0] + 1] * wa + uvs[2 * idx[1] + 1] * wb + uvs[2 * idx[2] + 1] * wc);
        }
        // The clipped piece is convex, so a fan from its first point covers it. With base 10 and
        // four points, it gives (10, 11, 12) and (10, 12, 13).
        for (size_t k = 1; k + 1 < m; ++k) {
            outTriangles.push_back(static_cast<uint16_t>(base));
            outTriangles.push_back(static_cast<uint16_t>(base + k));
            outTriangles.push_back(static_cast<uint16_t>(base + k + 1));
        }
    }
}
