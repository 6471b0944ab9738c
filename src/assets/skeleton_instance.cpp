// The skeleton state of an instance: its pose, tracks, skin, attachments made
// from sprites, bone and slot access, bounds and collision tests, and the
// delivery of keyed animation events to game code.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "assets/skeleton_kit.h"
#include "assets/sprite.h"
#include "data/data.h"
#include "foundation/console.h"
#include "foundation/timing.h"
#include "gfx/gfx.h"
#include "gfx/texture_page_entry.h"
#include "runtime/runtime.h"
#include "script/coercion.h"
#include "script/value.h"

// Poses one skeleton, answers questions about the pose and hands keyed events to game code.
// InitFromData builds the skeleton, animation state and bounds from shared data, and Update then
// turns a frame number and a placement into track time, bone transforms and bounds, which the
// collision tests read. Event code can run in the middle of Update and may free the state or its
// data, so m_busy counts the Updates in progress on a state, g_posing counts them across states,
// and disposal waits until they drop to zero. Live states form a linked list, through which freed
// data finds its users.
struct CSkeletonInstance::Created {
    // Both pointers are owned by the row and released in FreeContents. Copying a row copies just
    // the pointers, so two rows must not both be treated as owners.
    SkAttachment* attachment;
    SkAtlas* atlas;
    // The name, texture, size, uv and colour are kept as they were passed in, so that CopyFrom can
    // build the same attachment again for another state.
    std::string pageName;
    int32_t texture, width, height;
    // The order is left, top, right, bottom, as fractions of the texture page.
    float uv[4];
    // Red, green, blue, alpha, with 1 as full strength.
    float colour[4];
};

namespace {

constexpr int32_t kOtherAnimationUpdate = 58;
constexpr int32_t kOtherAnimationEvent = 59;

// Frames per second of animation time; see the instance builtins for the rows.
float Fps(const CSprite* sprite, bool integerGameSpeed) {
    // Without the layer era the room speed sets the rate and the sprite is ignored; a speed of
    // zero or less falls back to 30, so this branch returns a positive rate.
    if (!Game_LayerEra) {
        const int32_t speed = Assets_Host.Skeleton_RoomSpeed();
        return speed > 0 ? static_cast<float>(speed) : 30.0f;
    }
    // A sprite whose speed type is not 1 gives its own rate. With speed type 1, or with no sprite,
    // the measured game rate below is used.
    if (sprite != nullptr && sprite->m_speedType != 1) return sprite->m_playbackSpeed;
    const double fps = Game_FrameTimer.GetFPS();
    // Callers that pass true get whole frames per second, so 59.94 counts as 59; the others keep
    // the fraction.
    return static_cast<float>(integerGameSpeed ? std::trunc(fps) : fps);
}

float Wrap(float v, float m) { return Sprite_WrapFrame(v, m); }

// Turns a keyed event into a ds map and gives it to the instance in Draw_CurrentInstance, not to
// one stored in the state. Without a current instance the event is dropped.
void AnimationListener(SkAnimationState* state, int32_t type, int32_t track, const SkEvent* event) {
    auto* self = static_cast<CSkeletonInstance*>(state->rendererObject);
    CInstance* instance = Draw_CurrentInstance;
    if (type != SK_EVENT_KEYED || event == nullptr || instance == nullptr || self == nullptr) return;
    // The event refers to its definition by index, so the index is checked against the data before
    // it is used.
    if (self->m_data == nullptr || event->data < 0 || static_cast<size_t>(event->data) >= self->m_data->events.size())
        return;
    // Event code that poses this skeleton again does not deliver events again.
    if (self->m_inEvent) return;
    const SkEventData& data = self->m_data->events[static_cast<size_t>(event->data)];
    // A string set on the key itself wins over the default string of the event's definition. The
    // pointer is borrowed from one of the two, so it is used at once to fill the map.
    const char* text = event->hasString ? event->stringValue.c_str() : data.stringValue.c_str();
    // Entries come in threes of key, number and string; a null string marks a numeric entry.
    const int32_t map = CreateDsMap(5, "name", 0.0, data.name.c_str(), "track", static_cast<double>(track), nullptr,
                                    "integer", static_cast<double>(event->intValue), nullptr, "float",
                                    static_cast<double>(event->floatValue), nullptr, "string", 0.0, text);
    // While this flag is set, nested events of this state are dropped above, and Update performs
    // no animation update event, which stops event code from recursing into itself.
    self->m_inEvent = true;
    Assets_Host.Skeleton_DeliverEvent(instance, map);
    self->m_inEvent = false;
    // The lock is taken after delivery, so this function does not hold it while game code runs.
    // The event code may have destroyed the map already, hence the lookup before the destroy.
    DsMutexHold hold;
    if (GetDsMap(map) != nullptr) DsMap_Destroy(map);
}

}  // namespace

// ------------------------------------------------------------ lifetime

namespace {
// Head of a doubly linked list of live states, newest first. SkeletonInstance_DataFreed walks it
// to find the users of a data block.
CSkeletonInstance* g_live = nullptr;
}  // namespace

// ClearAll has to run first: InitFromData starts with FreeContents, which would otherwise dispose
// uninitialised pointers. A null sprite, or one without data, leaves an empty but usable state.
CSkeletonInstance::CSkeletonInstance(CSkeletonSprite* sprite) {
    ClearAll();
    m_prevLive = nullptr;
    m_nextLive = g_live;
    if (g_live != nullptr) g_live->m_prevLive = this;
    g_live = this;
    if (sprite != nullptr && sprite->Data() != nullptr) InitFromData(sprite->Data());
}

CSkeletonInstance::~CSkeletonInstance() {
    FreeContents();
    // A state without a predecessor is the head of the list, so the head moves on to its
    // successor.
    if (m_prevLive != nullptr) m_prevLive->m_nextLive = m_nextLive;
    else g_live = m_nextLive;
    if (m_nextLive != nullptr) m_nextLive->m_prevLive = m_prevLive;
}

// Must be called while the data is still intact, since idle states dispose their contents here. A
// result of true means that a state in the middle of posing still reads the data, so the memory
// has to outlive that state's last EndBusy.
bool SkeletonInstance_DataFreed(const SkSkeletonData* data) {
    bool posing = false;
    for (CSkeletonInstance* s = g_live; s != nullptr; s = s->m_nextLive) {
        if (s->m_data != data || data == nullptr) continue;
        // A busy state has Update on the call stack, so it is only flagged here and empties itself
        // in EndBusy.
        if (s->m_busy > 0) {
            s->m_dataGone = true;
            posing = true;
        } else {
            // This resets the state but leaves its list links alone, so the walk can go on from
            // it.
            s->FreeContents();
        }
    }
    return posing;
}

// Closes one m_busy++ of Update. Nested Updates count down first, for example from 2 to 1 with an
// early return; the outermost one then carries out the emptying that was put off.
void CSkeletonInstance::EndBusy() {
    if (--m_busy > 0) return;
    m_busy = 0;
    if (m_dataGone) FreeContents();
}

// Resets fields without releasing anything, so owned pointers must be freed beforehand or be
// uninitialised, as in the constructor. The list links are left out on purpose: FreeContents also
// calls this on states that stay in the list.
void CSkeletonInstance::ClearAll() {
    m_lastFrame = 0;
    m_lastDirection = 0;
    m_drawCollision = false;
    m_dirty = false;
    m_setupScaleX = m_setupScaleY = 1;
    m_skeleton = nullptr;
    m_bounds = nullptr;
    m_currentAnimation = nullptr;
    m_state = nullptr;
    m_stateData = nullptr;
    m_data = nullptr;
    m_created = nullptr;
    m_createdCount = 0;
    m_inEvent = false;
    m_busy = 0;
    m_freePending = false;
    m_dataGone = false;
}

// Releases what the state owns and leaves it empty, so a second call finds null pointers and a
// count of zero. The data itself is borrowed and is not freed here.
void CSkeletonInstance::FreeContents() {
    // The animation state goes before the mix table it was created with.
    SkAnimationState_Dispose(m_state);
    delete m_stateData;
    delete m_bounds;
    SkSkeleton_Dispose(m_skeleton);
    for (int32_t i = 0; i < m_createdCount; ++i) {
        delete m_created[i].attachment;
        // The page disposal leaves the sprite's texture alone.
        SkAtlas_Dispose(m_created[i].atlas);
    }
    delete[] m_created;
    // A state emptied while posing keeps its posing bookkeeping.
    const bool inEvent = m_inEvent, freePending = m_freePending;
    const int32_t busy = m_busy;
    ClearAll();
    m_inEvent = inEvent;
    m_freePending = freePending;
    m_busy = busy;
}

// Replaces whatever the state held, including attachments made from sprites. If no skeleton can be
// created, m_data stays set while the other pointers are null, which is why methods check more
// than m_data.
void CSkeletonInstance::InitFromData(SkSkeletonData* data) {
    FreeContents();
    m_data = data;
    m_skeleton = SkSkeleton_Create(data);
    if (m_skeleton == nullptr) return;
    // The root bone's own scale is remembered, because Update overwrites the root's scale with the
    // instance's scale and has to multiply this one back in.
    if (!data->bones.empty()) {
        m_setupScaleX = data->bones[0].scaleX;
        m_setupScaleY = data->bones[0].scaleY;
    }
    m_stateData = new SkStateData();
    // The mix table is made per state, so blend times set through Mix do not reach other states
    // that share the data.
    m_stateData->data = data;
    m_state = SkAnimationState_Create(m_stateData);
    // AnimationListener gets its way back to this object through this pointer, so the object must
    // not move or die while the animation state exists.
    m_state->rendererObject = this;
    m_state->listener = AnimationListener;
    if (!data->animations.empty()) {
        m_lastFrame = 0;
        m_currentAnimation = &data->animations.front();
        // Track 0 starts with the first animation in the data, looping. Data without animations
        // leaves the track empty, and the readers below allow for that.
        m_state->SetAnimation(0, m_currentAnimation, true);
    }
    // The skin is set before the slots are reset, so that the setup attachments are looked up in
    // it.
    if (data->defaultSkin != nullptr) m_skeleton->SetSkin(data->defaultSkin);
    m_skeleton->SetSlotsToSetupPose();
    m_bounds = new SkBounds();
    // The setup pose's bounds are known from the start, so a box can be
    // taken before the first draw.
    m_skeleton->UpdateWorldTransform();
    m_bounds->Update(m_skeleton);
}

namespace {

// States freed by event code while they were posing: deleted once no state
// is posing any more (at the next create, copy or free).
std::vector<CSkeletonInstance*> g_deferred;
// Number of Update calls now on the stack, over all states. Deferred deletion waits for zero,
// since event code of one state may free another one further up the stack.
int32_t g_posing = 0;

// Does nothing while something is posing; the work is then left for a later create, copy or free.
void FreeDeferred() {
    if (g_posing > 0) return;
    Skeleton_DisposeBuried();
    if (g_deferred.empty()) return;
    std::vector<CSkeletonInstance*> list;
    // The list is emptied before the deletes start, so the shared list never holds a pointer that
    // has already been deleted.
    list.swap(g_deferred);
    for (CSkeletonInstance* s : list) delete s;
}

}  // namespace

CSkeletonInstance* SkeletonInstance_Create(CSkeletonSprite* skeletonData) {
    FreeDeferred();
    return new CSkeletonInstance(skeletonData);
}

// Frees now or later, depending on whether the state is posing. In both cases the caller must
// treat the pointer as gone.
void SkeletonInstance_Free(CSkeletonInstance* state) {
    // The pending flag keeps a second free from queueing the same state again, which would delete
    // it twice.
    if (state == nullptr || state->m_freePending) return;
    if (state->m_busy > 0) {
        state->m_freePending = true;
        g_deferred.push_back(state);
        return;
    }
    delete state;
    FreeDeferred();
}

// Returns a new state owned by the caller. A null source gives an empty state, not a null pointer.
CSkeletonInstance* SkeletonInstance_Copy(const CSkeletonInstance* source) {
    FreeDeferred();
    CSkeletonInstance* copy = new CSkeletonInstance(nullptr);
    if (source != nullptr) copy->CopyFrom(source);
    return copy;
}

float SkeletonInstance_AnimationFrames(CSkeletonInstance* state, CSprite* sprite, int32_t track) {
    return state ? state->GetAnimationFrames(sprite, track) : 0.0f;
}

// Rebuilds this state from the source's data and then replays its choices by name, because
// attachments, slots and bones belong to one state and cannot be shared. The order matters: skin,
// slot reset, sprite attachments, slot assignments, then the pose. A source without data leaves
// this state untouched.
void CSkeletonInstance::CopyFrom(const CSkeletonInstance* source) {
    if (source == nullptr || source == this || source->m_data == nullptr) return;
    InitFromData(source->m_data);
    if (m_skeleton == nullptr || m_state == nullptr) return;
    if (const SkTrackEntry* e = source->m_state ? source->m_state->Current(0) : nullptr) {
        // Just track 0 is carried over, and it starts again from its beginning; the Update at the
        // end moves it to the source's frame.
        if (e->animation != nullptr) SetAnimation(e->animation->name.c_str());
    }
    if (source->m_skeleton != nullptr && source->m_skeleton->skin != nullptr) {
        // A skin without a name cannot be looked up, so the default skin stands in for it.
        const SkSkin* skin = source->m_skeleton->skin->name.empty() ? m_data->defaultSkin
                                                                    : m_data->FindSkin(source->m_skeleton->skin->name);
        if (skin != nullptr) m_skeleton->SetSkin(skin);
    }
    m_skeleton->SetSlotsToSetupPose();
    for (int32_t i = 0; i < source->m_createdCount; ++i) {
        const Created& c = source->m_created[i];
        const SkAttachment* a = c.attachment;
        // These must exist before the slot loop below, which finds them by name. Each copy gets
        // its own attachment and atlas, so either state can be freed first.
        CreateAttachment(a->name.c_str(), c.pageName.c_str(), c.texture, c.width, c.height, c.uv, a->x, a->y,
                         a->scaleX, a->scaleY, a->rotation, c.colour);
    }
    if (source->m_skeleton != nullptr) {
        for (size_t i = 0; i < m_data->slots.size() && i < source->m_skeleton->slots.size(); ++i) {
            const SkAttachment* a = source->m_skeleton->slots[i].attachment;
            // Passing false lets the name match skin attachments as well as those made from
            // sprites.
            if (a != nullptr) SetAttachment(m_data->slots[i].name.c_str(), a->name.c_str(), false);
        }
    }
    if (source->m_stateData != nullptr) m_stateData->mixes = source->m_stateData->mixes;
    m_drawCollision = source->m_drawCollision;
    if (source->m_skeleton != nullptr && !source->m_skeleton->bones.empty()) {
        const SkBone& root = source->m_skeleton->bones[0];
        // Forces a full pose even if the numbers happen to equal those of the fresh skeleton,
        // whose tracks have not been applied yet.
        m_dirty = true;
        // The root holds the negated angle, so it is negated again here. The null instance means
        // that copying performs no animation update event.
        Update(nullptr, nullptr, source->m_lastFrame, source->m_skeleton->x, source->m_skeleton->y, root.scaleX,
               root.scaleY, -root.rotation);
    }
    // Update has just recorded the jump from frame 0 as a direction. It is cleared so that the
    // copy's first real step is not taken for the continuation of a movement.
    m_lastDirection = 0;
    m_dirty = false;
}

// ------------------------------------------------------------ pose

void CSkeletonInstance::Update(CInstance* instance, CSprite* sprite, float frame, float x, float y, float xScale,
                               float yScale, float angle) {
    if (m_skeleton == nullptr) return;
    // Event code run from here must not perform this state's events again.
    if (m_inEvent) instance = nullptr;
    // The sign and the size of the scale are stored apart: the sign goes to the skeleton as a
    // flip, the size to the root bone. With xScale -2 and a setup scale of 0.5, sx is -1, so flipX
    // is -1 and ax is 1.
    const float sx = xScale * m_setupScaleX, sy = yScale * m_setupScaleY;
    const float flipX = sx < 0 ? -1.0f : 1.0f, flipY = sy < 0 ? -1.0f : 1.0f;
    const float ax = std::fabs(sx), ay = std::fabs(sy);
    SkBone* root = m_skeleton->bones.empty() ? nullptr : &m_skeleton->bones[0];
    // From here on a free or a data release asked for by event code is put off. Every return below
    // has to undo both counters.
    m_busy++;
    g_posing++;
    // Compares against the values the last full Update stored, in their stored form. A root bone
    // changed by other code also breaks the match, and so does m_dirty, which SetFrame sets.
    const bool same = !m_dirty && frame == m_lastFrame && x == m_skeleton->x && y == m_skeleton->y &&
                      root != nullptr && ax == root->scaleX && ay == root->scaleY && flipX == m_skeleton->scaleX &&
                      flipY == m_skeleton->scaleY && -angle == root->rotation;
    if (same) {
        if (instance != nullptr) {
            m_inEvent = true;
            // Even with an unchanged pose the event is performed, and the world transforms and
            // bounds are worked out afterwards, because event code may have moved bones.
            Assets_Host.Skeleton_PerformOtherEvent(instance, kOtherAnimationUpdate);
            m_inEvent = false;
            m_skeleton->UpdateWorldTransform();
            m_bounds->Update(m_skeleton);
        }
        g_posing--;
        EndBusy();
        return;
    }
    if (instance != nullptr && sprite == nullptr) sprite = Sprite_Data(Assets_Host.Skeleton_InstanceSprite(instance));
    const SkTrackEntry* entry = m_state ? m_state->Current(0) : nullptr;
    if (entry != nullptr && entry->animation != nullptr) {
        const float frames = Fps(sprite, false) * entry->animation->duration;
        // A zero rate or an animation of no length would divide by zero below, so the tracks are
        // then applied without advancing.
        if (frames > 0) {
            float n = Wrap(frame, frames);
            const float o = Wrap(m_lastFrame, frames);
            int32_t direction = 0;
            // A step of less than half the length is read as real movement and gives a direction.
            // A larger one is taken as a wrap or a jump and stores 0.
            if (std::fabs(n - o) < frames / 2) direction = n > o ? 1 : n < o ? -1 : 0;
            // Forward movement past the end continues into the next loop. With 30 frames, an old
            // frame of 28 and a new one of 2, n becomes 32, so the tracks advance by 4 frames
            // instead of going back by 26.
            if (n < o && m_lastDirection > 0) n += frames;
            // A drop over nearly the whole length counts as a wrap even without a known direction:
            // with 30 frames, 29 to 0 gives n = 30, a step of 1. After the line above has added
            // the length, this test no longer holds.
            if (o - n >= frames - 1) n += frames;
            const float duration = m_currentAnimation ? m_currentAnimation->duration : entry->animation->duration;
            // Converts the step from frames to seconds. With 60 frames over 2 seconds, a step of 3
            // frames is 0.1 seconds.
            m_state->Update((n - o) / frames * duration);
            m_lastDirection = direction;
        }
    }
    if (m_state != nullptr) {
        // Applying comes before the placement below, so that keys on the root bone cannot override
        // the instance's position, scale and angle.
        m_state->Apply(m_skeleton);
    }
    // Event code may have freed this state or its data meanwhile. The counters are still undone,
    // and EndBusy does the emptying if it is due.
    if (m_freePending || m_dataGone || m_skeleton == nullptr) {
        g_posing--;
        EndBusy();
        return;
    }
    // Fetched again, because event code may have rebuilt the skeleton and left the earlier pointer
    // dangling.
    root = m_skeleton->bones.empty() ? nullptr : &m_skeleton->bones[0];
    m_lastFrame = frame;
    m_skeleton->x = x;
    m_skeleton->y = y;
    m_skeleton->scaleX = flipX;
    m_skeleton->scaleY = flipY;
    if (root != nullptr) {
        root->scaleX = ax;
        root->scaleY = ay;
        root->rotation = -angle;
    }
    m_dirty = false;
    if (instance != nullptr) {
        m_inEvent = true;
        // Runs after the local pose is set and before the world transforms are computed, so bone
        // changes made by the event show up in this same pose.
        Assets_Host.Skeleton_PerformOtherEvent(instance, kOtherAnimationUpdate);
        m_inEvent = false;
    }
    // Checked a second time, since the event just performed can also release things.
    if (!m_freePending && !m_dataGone && m_skeleton != nullptr) {
        m_skeleton->UpdateWorldTransform();
        m_bounds->Update(m_skeleton);
    }
    // Lowered before EndBusy, which may empty the state; no member should be read after that call.
    g_posing--;
    EndBusy();
}

// Converts seconds to the nearest whole frame and poses there without performing the update event.
// At 30 frames per second and a length of 2 seconds, a time of 0.51 gives 15.3, and adding 0.5 and
// truncating yields 15.
void CSkeletonInstance::UpdateTime(float time, float x, float y, float xScale, float yScale, float angle) {
    const SkTrackEntry* e = m_state ? m_state->Current(0) : nullptr;
    const float duration = e && e->animation ? e->animation->duration : 0.0f;
    const float frames = Fps(nullptr, false) * duration;
    const float current = m_currentAnimation ? m_currentAnimation->duration : 0.0f;
    // No animation or one of no length: the frame stays 0.
    const float frame = current > 0 ? std::trunc(time / current * frames + 0.5f) : 0.0f;
    Update(nullptr, nullptr, frame, x, y, xScale, yScale, angle);
}

// ------------------------------------------------------------ animations

void CSkeletonInstance::SetAnimation(const char* name) {
    if (m_data == nullptr || m_state == nullptr) return;
    const SkAnimation* a = nullptr;
    // A null name asks for the first animation in the data, while an unknown name leaves the
    // current animation running.
    if (name == nullptr) a = m_data->animations.empty() ? nullptr : &m_data->animations.front();
    else a = m_data->FindAnimation(name);
    if (a == nullptr) return;
    // The new animation starts at its beginning, so the next Update must measure its step from
    // frame 0 and not from the old animation's frame.
    m_lastFrame = 0;
    m_currentAnimation = a;
    m_state->SetAnimation(0, a, true);
}

void CSkeletonInstance::SetAnimationOnTrack(const char* name, int32_t track) {
    if (m_data == nullptr || m_state == nullptr) return;
    const SkAnimation* a = nullptr;
    // A null name has a meaning on track 0 alone; on other tracks it is ignored.
    if (name == nullptr && track == 0) a = m_data->animations.empty() ? nullptr : &m_data->animations.front();
    else if (name != nullptr) a = m_data->FindAnimation(name);
    if (a == nullptr) return;
    // Update counts frames by track 0, so other tracks must not disturb m_lastFrame or
    // m_currentAnimation.
    if (track == 0) {
        m_lastFrame = 0;
        m_currentAnimation = a;
    }
    m_state->SetAnimation(track, a, true);
}

// Gives an empty string, not null, for an empty track. The text belongs to the animation data, so
// callers must not keep it beyond the data's life.
const char* CSkeletonInstance::GetAnimationName(int32_t track) const {
    const SkTrackEntry* e = m_state ? m_state->Current(track) : nullptr;
    return e && e->animation ? e->animation->name.c_str() : "";
}

void CSkeletonInstance::ClearTrack(int32_t track) {
    if (m_state) m_state->ClearTrack(track);
}

// Sets the blend time for going from one animation to the other, in that order. If either name is
// unknown, nothing changes and nothing is reported.
void CSkeletonInstance::Mix(const char* from, const char* to, float duration) {
    if (m_data == nullptr || m_stateData == nullptr || from == nullptr || to == nullptr) return;
    const SkAnimation* a = m_data->FindAnimation(from);
    const SkAnimation* b = m_data->FindAnimation(to);
    if (a != nullptr && b != nullptr) m_stateData->SetMix(a, b, duration);
}

// The result can be fractional: at 24 frames per second, 1.3 seconds give 31.2.
// GetAnimationFramesByName rounds instead.
float CSkeletonInstance::GetAnimationFrames(CSprite* sprite, int32_t track) const {
    const SkTrackEntry* e = m_state ? m_state->Current(track) : nullptr;
    if (e == nullptr || e->animation == nullptr) return 0.0f;
    return Fps(sprite, false) * e->animation->duration;
}

float CSkeletonInstance::GetFrame(int32_t track) const {
    const SkTrackEntry* e = m_state ? m_state->Current(track) : nullptr;
    const float fps = Fps(nullptr, true);
    if (e == nullptr || e->animation == nullptr || fps <= 0) return 0.0f;
    // Track time is handed over in frames together with the length in frames: at 60 per second,
    // 2.5 seconds of a 2 second animation are 150 frames against a length of 120.
    return Wrap(e->trackTime * fps, fps * e->animation->duration);
}

void CSkeletonInstance::SetFrame(int32_t track, float frame) {
    SkTrackEntry* e = m_state ? m_state->Current(track) : nullptr;
    const float fps = Fps(nullptr, true);
    if (e == nullptr || e->animation == nullptr || fps <= 0) return;
    // The inverse of GetFrame, using the same whole rate so that the two agree.
    e->trackTime = Wrap(frame, e->animation->duration * fps) / fps;
    // A jump delivers no events for the time it skips.
    e->lastApplied = e->trackTime;
    // The next Update may get the very frame and placement it had before; without this it would
    // take the shortcut and never apply the new track time.
    m_dirty = true;
}

float CSkeletonInstance::GetAnimationDuration(const char* name) const {
    const SkAnimation* a = m_data && name ? m_data->FindAnimation(name) : nullptr;
    if (a == nullptr) {
        MainConsole->Output("WARNING: Could not find animation \"%s\"\n", name ? name : "");
        return 0.0f;
    }
    return a->duration;
}

int32_t CSkeletonInstance::GetAnimationFramesByName(const char* name) const {
    const SkAnimation* a = m_data && name ? m_data->FindAnimation(name) : nullptr;
    if (a == nullptr) {
        MainConsole->Output("WARNING: Could not find animation \"%s\"\n", name ? name : "");
        return 0;
    }
    // Rounds to the nearest whole frame: 60 per second for 0.33 seconds is 19.8, which gives 20.
    return static_cast<int32_t>(std::trunc(Fps(nullptr, true) * a->duration + 0.5f));
}

// ------------------------------------------------------------ skins and attachments

void CSkeletonInstance::SetSkin(const char* name) {
    if (m_data == nullptr || m_skeleton == nullptr) return;
    const SkSkin* skin = nullptr;
    if (name == nullptr) skin = m_data->defaultSkin;
    else skin = m_data->FindSkin(name);
    if (skin == nullptr) return;
    m_skeleton->SetSkin(skin);
    // Resetting the slots takes their attachments from the new skin. Slot changes made before this
    // call are lost, so set the skin first.
    m_skeleton->SetSlotsToSetupPose();
}

const char* CSkeletonInstance::GetSkinName() const {
    return m_skeleton && m_skeleton->skin ? m_skeleton->skin->name.c_str() : "";
}

// The first match wins, so a later attachment created under the same name stays hidden behind the
// earlier one. The name must not be null.
const SkAttachment* CSkeletonInstance::FindCreated(const char* name) const {
    for (int32_t i = 0; i < m_createdCount; ++i)
        if (m_created[i].attachment->name == name) return m_created[i].attachment;
    return nullptr;
}

// A null attachment empties the slot. A name that is found nowhere leaves the slot as it was.
void CSkeletonInstance::SetAttachment(const char* slot, const char* attachment, bool createdOnly) {
    if (m_data == nullptr || m_skeleton == nullptr || slot == nullptr) return;
    const int32_t index = m_data->FindSlot(slot);
    if (index < 0) return;
    SkSlot& s = m_skeleton->slots[static_cast<size_t>(index)];
    if (attachment == nullptr) {
        s.attachment = nullptr;
        return;
    }
    const std::string name = attachment;
    if (!createdOnly) {
        const SkAttachment* found = m_skeleton->skin ? m_skeleton->skin->Find(index, name) : nullptr;
        // The skeleton's own skin has priority; the data's other skins are searched in order until
        // one has the name for this slot.
        for (size_t i = 0; found == nullptr && i < m_data->skins.size(); ++i)
            if (m_data->skins[i] != m_skeleton->skin) found = m_data->skins[i]->Find(index, name);
        if (found != nullptr) s.attachment = found;
    }
    // Checked last, so an attachment made from a sprite replaces a skin attachment of the same
    // name.
    if (const SkAttachment* created = FindCreated(attachment)) s.attachment = created;
}

const char* CSkeletonInstance::GetAttachmentName(const char* slot) const {
    if (m_data == nullptr || m_skeleton == nullptr || slot == nullptr) return "";
    const int32_t index = m_data->FindSlot(slot);
    if (index < 0) return "";
    const SkAttachment* a = m_skeleton->slots[static_cast<size_t>(index)].attachment;
    return a ? a->name.c_str() : "";
}

// Returns the caller's own pointer when the name exists, or null. An unknown slot does not rule
// out a match, because attachments made from sprites are not tied to a slot.
const char* CSkeletonInstance::FindAttachment(const char* slot, const char* attachment) const {
    if (m_data == nullptr || slot == nullptr || attachment == nullptr) return nullptr;
    const int32_t index = m_data->FindSlot(slot);
    if (index >= 0)
        for (const SkSkin* skin : m_data->skins)
            if (skin->Find(index, attachment) != nullptr) return attachment;
    return FindCreated(attachment) ? attachment : nullptr;
}

// Builds a one-page, one-region atlas and a region attachment that uses it, and adds both to the
// rows this state owns. It does not place the attachment in a slot; SetAttachment does that by
// name.
void CSkeletonInstance::CreateAttachment(const char* name, const char* pageName, int32_t texture, int32_t width,
                                         int32_t height, const float uv[4], float x, float y, float xScale,
                                         float yScale, float angle, const float colour[4]) {
    if (m_data == nullptr || name == nullptr) return;
    SkAtlas* atlas = new SkAtlas();
    // Set before the page is added, so that disposing the atlas goes through this function, which
    // spares the sprite's texture.
    atlas->dispose = Skeleton_DisposePageTexture;
    SkAtlasPage page;
    page.name = pageName ? pageName : "";
    page.texture = texture;
    // The page takes the real texture size when the texture exists; the size passed in describes
    // the region and is just a fallback here.
    page.width = Texture_Exists(texture) ? Texture_GetEntry(texture)->width : width;
    page.height = Texture_Exists(texture) ? Texture_GetEntry(texture)->height : height;
    atlas->pages.push_back(page);
    SkAtlasRegion region;
    region.name = name;
    region.width = region.originalWidth = width;
    region.height = region.originalHeight = height;
    region.u = uv[0];
    region.v = uv[1];
    region.u2 = uv[2];
    region.v2 = uv[3];
    atlas->regions.push_back(region);
    SkAttachment* a = new SkAttachment();
    a->type = SK_REGION;
    a->name = name;
    a->path = name;
    a->texture = texture;
    a->width = static_cast<float>(width);
    a->height = static_cast<float>(height);
    a->x = x;
    a->y = y;
    a->scaleX = xScale;
    a->scaleY = yScale;
    a->rotation = angle;
    a->r = colour[0];
    a->g = colour[1];
    a->b = colour[2];
    a->a = colour[3];
    // Runs after size, position, scale and rotation are set, as the offsets are derived from them.
    // The region passed is the one inside the heap atlas, not the local variable, so its address
    // outlives this call.
    a->UpdateOffset(&atlas->regions.front());
    // The array grows by one row per call. Old rows hand their pointers over, and the delete[]
    // below frees the rows without touching the attachments or atlases.
    Created* grown = new Created[static_cast<size_t>(m_createdCount) + 1];
    for (int32_t i = 0; i < m_createdCount; ++i) grown[i] = m_created[i];
    Created& c = grown[m_createdCount];
    c.attachment = a;
    c.atlas = atlas;
    c.pageName = page.name;
    c.texture = texture;
    c.width = width;
    c.height = height;
    memcpy(c.uv, uv, sizeof c.uv);
    memcpy(c.colour, colour, sizeof c.colour);
    delete[] m_created;
    m_created = grown;
    ++m_createdCount;
}

void CSkeletonInstance::CreateAttachmentColour(const char* name, const char* pageName, int32_t texture,
                                               int32_t width, int32_t height, const float uv[4], float x, float y,
                                               float xScale, float yScale, float angle, uint32_t colour,
                                               float alpha) {
    // Red sits in the low byte: 0x0000FF gives red 1, green 0, blue 0. Alpha comes separately.
    const float c[4] = {static_cast<float>(colour & 0xFF) / 255.0f, static_cast<float>((colour >> 8) & 0xFF) / 255.0f,
                        static_cast<float>((colour >> 16) & 0xFF) / 255.0f, alpha};
    CreateAttachment(name, pageName, texture, width, height, uv, x, y, xScale, yScale, angle, c);
}

void SkeletonAttachmentFromSprite(CSkeletonInstance* state, const char* name, CSprite* sprite, int32_t frame,
                                  uint32_t colour, float xOrigin, float yOrigin, float xScale, float yScale,
                                  float angle, float alpha) {
    if (state == nullptr || sprite == nullptr) return;
    if (sprite->m_pageEntries == nullptr || sprite->m_numFrames <= 0) {
        MainConsole->Output("ERROR: Sprite '%s' is not valid for use as an attachment\n",
                            sprite->m_name ? sprite->m_name : "");
        return;
    }
    // Brings any frame number into range. With 4 frames, 5 becomes 1, while -1 leaves a remainder
    // of -1 and becomes 3.
    int32_t f = frame % sprite->m_numFrames;
    if (f < 0) f += sprite->m_numFrames;
    const TexturePageEntry* e = sprite->m_pageEntries[f];
    if (e == nullptr || !Texture_Exists(e->textureIndex)) return;
    const TexturePage* page = Texture_GetEntry(e->textureIndex);
    // A page without size gives 0 here instead of a division by zero.
    const float iw = page->width > 0 ? 1.0f / page->width : 0.0f;
    const float ih = page->height > 0 ? 1.0f / page->height : 0.0f;
    // A cropped sprite is reported but still used, with its cropped size and the offset correction
    // below.
    if (e->width != e->uncroppedWidth || e->height != e->uncroppedHeight)
        MainConsole->Output("WARNING: Sprite '%s' is cropped, sprites used by Spine must be uncropped\n",
                            sprite->m_name ? sprite->m_name : "");
    // Page pixels become fractions: an entry at x 64 with width 32 on a page 256 wide runs from
    // 0.25 to 0.375.
    const float uv[4] = {e->x * iw, e->y * ih, (e->x + e->width) * iw, (e->y + e->height) * ih};
    const float c[4] = {static_cast<float>(colour & 0xFF) / 255.0f, static_cast<float>((colour >> 8) & 0xFF) / 255.0f,
                        static_cast<float>((colour >> 16) & 0xFF) / 255.0f, alpha};
    state->CreateAttachment(name, sprite->m_name, e->textureIndex, e->width, e->height, uv, xOrigin - e->xOffset,
                            yOrigin - e->yOffset, xScale, yScale, angle, c);
}

// ------------------------------------------------------------ slots

void CSkeletonInstance::SetSlotColour(const char* slot, uint32_t colour) {
    const int32_t i = m_data && m_skeleton && slot ? m_data->FindSlot(slot) : -1;
    if (i < 0) return;
    SkSlot& s = m_skeleton->slots[static_cast<size_t>(i)];
    s.r = static_cast<float>(colour & 0xFF) / 255.0f;
    s.g = static_cast<float>((colour >> 8) & 0xFF) / 255.0f;
    s.b = static_cast<float>((colour >> 16) & 0xFF) / 255.0f;
}

void CSkeletonInstance::SetSlotAlpha(const char* slot, float alpha) {
    const int32_t i = m_data && m_skeleton && slot ? m_data->FindSlot(slot) : -1;
    if (i >= 0) m_skeleton->slots[static_cast<size_t>(i)].a = alpha;
}

int64_t CSkeletonInstance::GetSlotColour(const char* slot) const {
    const int32_t i = m_data && m_skeleton && slot ? m_data->FindSlot(slot) : -1;
    if (i < 0) return -1;
    const SkSlot& s = m_skeleton->slots[static_cast<size_t>(i)];
    auto byte = [](float v) {
        v = v < 0 ? 0 : v > 1 ? 1 : v;
        return static_cast<int64_t>(std::trunc(v * 255.0f));
    };
    // The top byte is fixed at 0xFF whatever the slot's alpha is. Red 1, green 0.5 and blue 0 give
    // 0xFF007FFF, as 127.5 is cut to 127. The 64-bit type keeps this positive and so distinct from
    // the -1 for a missing slot.
    return 0xFF000000LL + byte(s.b) * 65536 + byte(s.g) * 256 + byte(s.r);
}

// An unknown slot reads as fully opaque.
float CSkeletonInstance::GetSlotAlpha(const char* slot) const {
    const int32_t i = m_data && m_skeleton && slot ? m_data->FindSlot(slot) : -1;
    return i < 0 ? 1.0f : m_skeleton->slots[static_cast<size_t>(i)].a;
}

// Appends one new map per slot to the list, which receives map ids as plain numbers. The maps are
// not destroyed here, so that is left to whoever uses the list.
void CSkeletonInstance::SlotDataInstance(int32_t list) const {
    if (m_data == nullptr || m_skeleton == nullptr || GetDsList(list) == nullptr) return;
    for (size_t i = 0; i < m_skeleton->slots.size(); ++i) {
        // Slots in the skeleton and in the data run in parallel, so one index serves both.
        const SkSlotData& d = m_data->slots[i];
        const SkAttachment* a = m_skeleton->slots[i].attachment;
        const int32_t map =
            CreateDsMap(3, "name", 0.0, d.name.c_str(), "bone", 0.0, m_data->bones[static_cast<size_t>(d.bone)].name.c_str(),
                        "attachment", 0.0, a ? a->name.c_str() : "(none)");
        DsList_AddReal(list, map);
    }
}

// ------------------------------------------------------------ bones

namespace {

// Collects numbers while a map is walked. The arrays hold 6 entries, so count must not go beyond
// that; present tells a missing key from a stored zero.
struct MapValues {
    const char* const* keys;
    int count;
    float values[6];
    bool present[6];
};

// Called for a map's entries. Keys that are not strings, values that are not real numbers and
// unknown names are skipped, so a map may carry extra entries.
void ReadKey(const RValue* key, const RValue* value, void* context) {
    auto* m = static_cast<MapValues*>(context);
    if (RValue_Kind(key) != VALUE_STRING || RValue_Kind(value) != VALUE_REAL) return;
    const char* text = ZVGetString(key, 0);
    if (text == nullptr) return;
    for (int i = 0; i < m->count; ++i)
        if (strcmp(text, m->keys[i]) == 0) {
            m->values[i] = static_cast<float>(value->real);
            m->present[i] = true;
        }
}

// The order of both key lists must match the fields arrays in SetBoneData and SetBoneState, which
// pair names and fields by index.
const char* const kBoneKeys[6] = {"length", "x", "y", "angle", "xscale", "yscale"};
const char* const kStateKeys[5] = {"x", "y", "angle", "xscale", "yscale"};

}  // namespace

// Reports the bone's setup values from the shared data, not its present pose. The map's former
// contents are cleared, but only once both bone and map are known to exist.
bool CSkeletonInstance::GetBoneData(const char* bone, int32_t map) const {
    const int32_t i = m_data && bone ? m_data->FindBone(bone) : -1;
    if (i < 0) return false;
    // Held over the lookup and the writes, so that another thread using the same lock cannot
    // destroy the map in between.
    DsMutexHold hold;
    if (GetDsMap(map) == nullptr) return false;
    const SkBoneData& b = m_data->bones[static_cast<size_t>(i)];
    DsMap_Clear(map);
    DsMap_AddReal(map, "length", b.length);
    DsMap_AddReal(map, "x", b.x);
    DsMap_AddReal(map, "y", b.y);
    DsMap_AddReal(map, "angle", b.rotation);
    DsMap_AddReal(map, "xscale", b.scaleX);
    DsMap_AddReal(map, "yscale", b.scaleY);
    // A root bone gets an empty parent name here, whereas GetBoneState leaves the key out.
    DsMap_AddString(map, "parent", b.parent >= 0 ? m_data->bones[static_cast<size_t>(b.parent)].name.c_str() : "");
    return true;
}

// Writes into the data that other states may share, so the change is not limited to this instance.
// Keys missing from the map keep their present values.
bool CSkeletonInstance::SetBoneData(const char* bone, int32_t map) {
    const int32_t i = m_data && bone ? m_data->FindBone(bone) : -1;
    if (i < 0) return false;
    DsMutexHold hold;
    if (GetDsMap(map) == nullptr) return false;
    MapValues m{kBoneKeys, 6, {}, {}};
    DsMap_Walk(map, ReadKey, &m);
    SkBoneData& b = m_data->bones[static_cast<size_t>(i)];
    float* fields[6] = {&b.length, &b.x, &b.y, &b.rotation, &b.scaleX, &b.scaleY};
    for (int k = 0; k < 6; ++k)
        if (m.present[k]) *fields[k] = m.values[k];
    return true;
}

// Reports the live bone. The world values come from the latest world transform update, so local
// changes made since then do not show in them.
bool CSkeletonInstance::GetBoneState(const char* bone, int32_t map) const {
    const int32_t i = m_data && m_skeleton && bone ? m_data->FindBone(bone) : -1;
    if (i < 0) return false;
    DsMutexHold hold;
    if (GetDsMap(map) == nullptr) return false;
    const SkBone& b = m_skeleton->bones[static_cast<size_t>(i)];
    DsMap_Clear(map);
    DsMap_AddReal(map, "x", b.x);
    DsMap_AddReal(map, "y", b.y);
    DsMap_AddReal(map, "angle", b.rotation);
    DsMap_AddReal(map, "xscale", b.scaleX);
    DsMap_AddReal(map, "yscale", b.scaleY);
    DsMap_AddReal(map, "worldX", b.worldX);
    DsMap_AddReal(map, "worldY", b.worldY);
    // The axes are the columns (a, c) and (b, d), and the factor turns radians into degrees. A
    // bone without rotation or flip has d = 1 and b = 0, so its Y angle reads 90 while its X angle
    // reads 0.
    DsMap_AddReal(map, "worldAngleX", std::atan2(b.c, b.a) * 57.295776f);
    DsMap_AddReal(map, "worldAngleY", std::atan2(b.d, b.b) * 57.295776f);
    // Length of the X axis column: a = 3 and c = 4 give 5. Being a length, it does not show a
    // flip.
    DsMap_AddReal(map, "worldScaleX", std::sqrt(b.a * b.a + b.c * b.c));
    DsMap_AddReal(map, "worldScaleY", std::sqrt(b.b * b.b + b.d * b.d));
    DsMap_AddReal(map, "appliedAngle", b.appliedRotation);
    const int32_t parent = m_data->bones[static_cast<size_t>(i)].parent;
    if (parent >= 0) DsMap_AddString(map, "parent", m_data->bones[static_cast<size_t>(parent)].name.c_str());
    return true;
}

// Changes the bone's local values; world values follow at the next world transform update. Inside
// the animation update event, that happens as soon as the event returns.
bool CSkeletonInstance::SetBoneState(const char* bone, int32_t map) {
    const int32_t i = m_data && m_skeleton && bone ? m_data->FindBone(bone) : -1;
    if (i < 0) return false;
    DsMutexHold hold;
    if (GetDsMap(map) == nullptr) return false;
    MapValues m{kStateKeys, 5, {}, {}};
    DsMap_Walk(map, ReadKey, &m);
    SkBone& b = m_skeleton->bones[static_cast<size_t>(i)];
    float* fields[5] = {&b.x, &b.y, &b.rotation, &b.scaleX, &b.scaleY};
    for (int k = 0; k < 5; ++k)
        if (m.present[k]) *fields[k] = m.values[k];
    return true;
}

// ------------------------------------------------------------ bounds and collisions

bool CSkeletonInstance::GetBounds(int32_t* rect, float frame, float x, float y, float xScale, float yScale,
                                  float angle) {
    // Without bounding polygons there is no rectangle, and rect is left as it was.
    if (m_bounds == nullptr || m_bounds->polygons.empty()) return false;
    SkYDown = true;
    // Unlike the collision tests, this passes the current instance, so the animation update event
    // can run from here.
    Update(Draw_CurrentInstance, nullptr, frame, x, y, xScale, yScale, angle);
    // Event code may have emptied the state during Update, so the pointer is checked again.
    if (m_bounds == nullptr) return false;
    rect[0] = static_cast<int32_t>(std::trunc(m_bounds->minX + 0.5f));
    rect[1] = static_cast<int32_t>(std::trunc(m_bounds->minY + 0.5f));
    rect[2] = static_cast<int32_t>(std::trunc(m_bounds->maxX + 0.5f));
    rect[3] = static_cast<int32_t>(std::trunc(m_bounds->maxY + 0.5f));
    return true;
}

// Measures the pose as it stands without moving the animation. The outputs are written only when
// the result is true.
bool CSkeletonInstance::GetMinMax(float* minX, float* minY, float* maxX, float* maxY) {
    if (m_bounds == nullptr || m_skeleton == nullptr || m_bounds->polygons.empty()) return false;
    m_skeleton->UpdateWorldTransform();
    m_bounds->Update(m_skeleton);
    *minX = m_bounds->minX;
    *minY = m_bounds->minY;
    *maxX = m_bounds->maxX;
    *maxY = m_bounds->maxY;
    return true;
}

int32_t CSkeletonInstance::GetNumBounds() {
    if (m_bounds == nullptr || m_skeleton == nullptr) return 0;
    m_bounds->Update(m_skeleton);
    return static_cast<int32_t>(m_bounds->polygons.size());
}

// The name and points are borrowed from this state and its data; a later bounds update can make
// the points invalid, so use them before the next pose.
bool CSkeletonInstance::GetBoundsPolygon(int32_t index, const char** name, int32_t* count, const float** points) {
    if (m_bounds == nullptr || m_skeleton == nullptr || index < 0 ||
        static_cast<size_t>(index) >= m_bounds->polygons.size())
        return false;
    m_skeleton->UpdateWorldTransform();
    m_bounds->Update(m_skeleton);
    // The polygons have just been rebuilt and there may be fewer of them, so the index is tested
    // again. Points are stored as x, y pairs, hence the count of half the values.
    if (static_cast<size_t>(index) >= m_bounds->polygons.size()) return false;
    *name = m_bounds->boxes[static_cast<size_t>(index)]->name.c_str();
    *count = static_cast<int32_t>(m_bounds->polygons[static_cast<size_t>(index)].size() / 2);
    if (points) *points = m_bounds->polygons[static_cast<size_t>(index)].data();
    return true;
}

// Like the other Collide methods, this first moves the skeleton to the given frame and placement,
// and that pose stays afterwards. The null instance keeps the animation update event from running.
bool CSkeletonInstance::CollidePoint(float frame, float x, float y, float xScale, float yScale, float angle, float px,
                                     float py) {
    SkYDown = true;
    Update(nullptr, nullptr, frame, x, y, xScale, yScale, angle);
    return m_bounds != nullptr && m_bounds->ContainsPoint(px, py);
}

bool CSkeletonInstance::CollideLine(float frame, float x, float y, float xScale, float yScale, float angle, float x1,
                                    float y1, float x2, float y2) {
    SkYDown = true;
    Update(nullptr, nullptr, frame, x, y, xScale, yScale, angle);
    return m_bounds != nullptr && m_bounds->IntersectsSegment(x1, y1, x2, y2);
}

bool CSkeletonInstance::CollideRectangle(float frame, float x, float y, float xScale, float yScale, float angle,
                                         float x1, float y1, float x2, float y2) {
    SkYDown = true;
    Update(nullptr, nullptr, frame, x, y, xScale, yScale, angle);
    if (m_bounds == nullptr) return false;
    // The first segment is a diagonal, which can hit a shape lying inside the rectangle without
    // touching its sides; the other four are the sides.
    const float s[5][4] = {{x1, y1, x2, y2}, {x1, y1, x2, y1}, {x2, y1, x2, y2}, {x2, y2, x1, y2}, {x1, y2, x1, y1}};
    for (const auto& e : s)
        if (m_bounds->IntersectsSegment(e[0], e[1], e[2], e[3])) return true;
    return false;
}

// Scans whole pixels in the overlap of the bounds and the ellipse's rectangle, and stops at the
// first one that lies in both the ellipse and a polygon. The cost grows with the overlap's area.
bool CSkeletonInstance::CollideEllipse(const int32_t rect[4], float frame, float x, float y, float xScale,
                                       float yScale, float angle) {
    SkYDown = true;
    Update(nullptr, nullptr, frame, x, y, xScale, yScale, angle);
    if (m_bounds == nullptr || m_skeleton == nullptr) return false;
    const int32_t left = rect[0], top = rect[1], right = rect[2], bottom = rect[3];
    const int32_t cx = (left + right) / 2, cy = (top + bottom) / 2;
    const int32_t rx = (right - left) / 2, ry = (bottom - top) / 2;
    // A flat ellipse has no inside to scan.
    if (rx == 0 || ry == 0) return false;
    const SkBounds& b = *m_bounds;
    const float width = b.maxX - b.minX, height = b.maxY - b.minY;
    // Bounds are widened to whole pixels before being cut to the rectangle. If the two do not
    // overlap, the start exceeds the end and the loops do not run.
    const int32_t i0 = std::max(static_cast<int32_t>(std::floor(b.minX)), left);
    const int32_t i1 = std::min(static_cast<int32_t>(std::ceil(b.maxX)), right);
    const int32_t j0 = std::max(static_cast<int32_t>(std::floor(b.minY)), top);
    const int32_t j1 = std::min(static_cast<int32_t>(std::ceil(b.maxY)), bottom);
    const bool plain = xScale == 1 && yScale == 1 && std::fabs(angle) < 0.0001f;
    const int32_t ox = static_cast<int32_t>(b.minX - 0.5f), oy = static_cast<int32_t>(b.minY - 0.5f);
    const float t = -angle * -3.1415927f / 180.0f;
    const float cs = std::cos(t), sn = std::sin(t);
    for (int32_t i = i0; i <= i1; ++i) {
        for (int32_t j = j0; j <= j1; ++j) {
            // The cast avoids integer division. For a rectangle from 0,0 to 10,20 the centre is
            // 5,10 and the radii are 5 and 10, so its corner 10,20 gives 1 + 1 = 2 and is skipped.
            const double ex = static_cast<double>(i - cx) / rx, ey = static_cast<double>(j - cy) / ry;
            if (ex * ex + ey * ey > 1.0) continue;
            // Without scale or rotation the pixel is compared with the bounds directly; otherwise
            // its offset from the position is rotated and divided by the scale first. Either way
            // this just filters pixels before the polygon test.
            if (plain) {
                if (i - ox < 0 || j - oy < 0 || i - ox >= width || j - oy >= height) continue;
            } else {
                const float dx = static_cast<float>(i) - x, dy = static_cast<float>(j) - y;
                // A scale of zero is replaced by 1 to avoid dividing by zero.
                const float lx = (dx * cs - dy * sn) / (xScale != 0 ? xScale : 1) + (x - b.minX);
                const float ly = (dx * sn + dy * cs) / (yScale != 0 ? yScale : 1) + (y - b.minY);
                const float fx = std::floor(lx), fy = std::floor(ly);
                if (fx < 0 || fy < 0 || fx > width || fy > height) continue;
            }
            if (b.ContainsPoint(static_cast<float>(i), static_cast<float>(j))) return true;
        }
    }
    return false;
}

bool CSkeletonInstance::CollideSprite(CSprite* sprite, const int32_t otherBox[4], int32_t spriteFrame, float frame,
                                      float x, float y, float xScale, float yScale, float angle, float otherX,
                                      float otherY, float otherXScale, float otherYScale, float otherAngle) {
    SkYDown = true;
    Update(nullptr, nullptr, frame, x, y, xScale, yScale, angle);
    if (sprite == nullptr || sprite->m_numFrames <= 0 || m_bounds == nullptr) return false;
    // Has to come before the mask is fetched on the next line.
    sprite->UnpackMasks();
    const uint8_t* mask = sprite->MaskForFrame(spriteFrame);
    const SkBounds& b = *m_bounds;
    const int32_t i0 = std::max(static_cast<int32_t>(std::floor(b.minX)), otherBox[0]);
    const int32_t i1 = std::min(static_cast<int32_t>(std::ceil(b.maxX)), otherBox[2]);
    const int32_t j0 = std::max(static_cast<int32_t>(std::floor(b.minY)), otherBox[1]);
    const int32_t j1 = std::min(static_cast<int32_t>(std::ceil(b.maxY)), otherBox[3]);
    const float t = otherAngle * -0.017453292f;
    const float sn = std::sin(t), cs = std::cos(t);
    const float oxs = otherXScale != 0 ? otherXScale : 1, oys = otherYScale != 0 ? otherYScale : 1;
    for (int32_t i = i0; i <= i1; ++i) {
        for (int32_t j = j0; j <= j1; ++j) {
            const float dx = static_cast<float>(i) - otherX, dy = static_cast<float>(j) - otherY;
            // Takes the pixel back into the sprite's own image by undoing position, rotation and
            // scale. With the sprite at x 100, origin 8, scale 2 and no rotation, pixel 110 maps
            // to 8 + 10 / 2 = 13.
            const int32_t mx = static_cast<int32_t>(sprite->m_xOrigin + (sn * dy + cs * dx) / oxs);
            const int32_t my = static_cast<int32_t>(sprite->m_yOrigin + (cs * dy - sn * dx) / oys);
            if (mx < 0 || my < 0 || mx >= sprite->m_width || my >= sprite->m_height) continue;
            // The mask has one byte per pixel, row by row, and zero means empty. Without a mask
            // the sprite's whole image area counts as solid.
            if (mask != nullptr && mask[static_cast<size_t>(my) * static_cast<size_t>(sprite->m_width) +
                                        static_cast<size_t>(mx)] == 0)
                continue;
            if (b.ContainsPoint(static_cast<float>(i), static_cast<float>(j))) return true;
        }
    }
    return false;
}

// Poses both skeletons and then tests the edges of the other's polygons against this one's bounds.
// Both keep the new pose afterwards.
bool CSkeletonInstance::CollideSkeleton(CSkeletonInstance* other, float frame, float x, float y, float xScale,
                                        float yScale, float angle, float oFrame, float oX, float oY, float oXScale,
                                        float oYScale, float oAngle) {
    if (other == nullptr) return false;
    SkYDown = true;
    Update(nullptr, nullptr, frame, x, y, xScale, yScale, angle);
    other->Update(nullptr, nullptr, oFrame, oX, oY, oXScale, oYScale, oAngle);
    if (m_bounds == nullptr || other->m_bounds == nullptr) return false;
    for (const std::vector<float>& p : other->m_bounds->polygons) {
        const size_t n = p.size() / 2;
        // A single point has no edge to test.
        if (n < 2) continue;
        for (size_t i = 0; i < n; ++i) {
            // The remainder closes the polygon: with 4 points, the edge from point 3 leads back to
            // point 0.
            const size_t j = (i + 1) % n;
            if (m_bounds->IntersectsSegment(p[2 * i], p[2 * i + 1], p[2 * j], p[2 * j + 1])) return true;
        }
    }
    return false;
}
