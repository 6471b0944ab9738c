// Gamepad slots: the pad records, their button, axis and hat queries, their
// mappings and options, the pad table and the connection events.
#include "input/gamepad_device.h"

#include <cmath>
#include <cstring>
#include <strings.h>

#include "data/async_requests.h"
#include "data/data.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "input/gamepad_mapping.h"
#include "input/input.h"

// Keeps a table of pads and turns the frames handed to them into button, axis and hat answers. A
// back end sizes the table, stores a pad, connects it and then calls Update once a poll. Update
// moves the current values to the previous ones, and the pressed and released tests compare the
// two. A pad finds its own index by searching the table, so it must be stored there before
// SetConnected for its event to carry the right index. This count is the length of g_pads and must
// change together with it.
int32_t Gamepad_Count = 0;

namespace {

constexpr int32_t kSystemEvent = 75;

// Holds pointers only: null marks an empty slot, and neither replacing an entry nor resizing the
// table deletes a pad.
GamepadDevice** g_pads = nullptr;

// Resizes a device array through the memory manager, keeping the old
// contents and zero-filling new space; null for a count of 0.
template <typename T>
void Resize(T*& array, int oldCount, int newCount) {
    T* fresh = newCount > 0 ? static_cast<T*>(ZV_ALLOC(sizeof(T) * static_cast<size_t>(newCount), true)) : nullptr;
    // Copies raw bytes, so T must be a plain type such as float, int32_t or a pointer. Going from
    // 4 to 6 keeps four elements and leaves two zero; going from 6 to 4 keeps the first four.
    if (fresh != nullptr && array != nullptr && oldCount > 0) {
        memcpy(fresh, array, sizeof(T) * static_cast<size_t>(oldCount < newCount ? oldCount : newCount));
    }
    ZV_FREE(array);
    array = fresh;
}

template <typename T>
void Zero(T* array, int count) {
    if (array != nullptr && count > 0) memset(array, 0, sizeof(T) * static_cast<size_t>(count));
}

// Gives -1 for a pad that is not in the table, and an event posted for such a pad carries that -1.
int PadIndex(const GamepadDevice* pad) {
    for (int i = 0; i < Gamepad_Count; ++i) {
        if (g_pads[i] == pad) return i;
    }
    return -1;
}

void PostPadEvent(const char* kind, int index) {
    // Each entry is a key, a number and a text. The kind is passed as text with 0.0 as its number,
    // the index as a number with a null text. A negative map id means there is no map, and no
    // event is posted.
    const int32_t map = CreateDsMap(2, "event_type", 0.0, kind, "pad_index", static_cast<double>(index),
                                    static_cast<const char*>(nullptr));
    if (map >= 0) PostAsyncEvent(map, kSystemEvent);
}

// Gives the deflection towards one side as a positive number. With a dead zone of 0.25, -0.5 gives
// 0.5 for the negative half and 0 for the positive one; exactly 0.25 gives 0. Values past the dead
// zone are not rescaled, unlike in AxisValue.
float HalfValue(float v, bool negative, float deadzone) {
    if (negative) return v < -deadzone ? std::fabs(v) : 0.0f;
    return v > deadzone ? v : 0.0f;
}

}  // namespace

// --- The pad record

GamepadDevice::GamepadDevice() = default;

// The counts come first because they create the arrays that Reset then clears.
GamepadDevice::GamepadDevice(int buttonCount, int axisCount) {
    SetButtonAxisCounts(buttonCount, axisCount);
    Reset();
}

GamepadDevice::GamepadDevice(int buttonCount, int axisCount, int optionCount) : GamepadDevice(buttonCount, axisCount) {
    ResizeOptions(optionCount);
}

// Posts no event and leaves the table alone, so the owner must also replace the pad's entry there,
// or the table keeps a dangling pointer.
GamepadDevice::~GamepadDevice() {
    ZV_FREE(m_previousButtons);
    ZV_FREE(m_currentButtons);
    ZV_FREE(m_currentAxes);
    ZV_FREE(m_previousAxes);
    ZV_FREE(m_currentHats);
    ZV_FREE(m_previousHats);
    ZV_FREE(m_guidText);
    ResizeOptions(0);
    DropMapping();
}

// Clears both frames and empties the option slots. The counts, name, GUID text, mapping,
// threshold, dead zone and vibration survive.
void GamepadDevice::Reset() {
    Zero(m_currentButtons, m_buttonCount);
    Zero(m_previousButtons, m_buttonCount);
    Zero(m_currentAxes, m_axisCount);
    Zero(m_previousAxes, m_axisCount);
    Zero(m_currentHats, m_hatCount);
    Zero(m_previousHats, m_hatCount);
    for (int i = 0; i < m_optionCount; ++i) {
        GamepadOption& o = m_options[i];
        // A null name marks the slot as free, so FreeOption can hand it out again.
        ZV_FREE(o.name);
        o.name = nullptr;
        o.set = 0;
        if (RValue_KindNeedsRelease(o.value.kind)) RValue_Free(&o.value);
        RValue_SetUndefined(&o.value);
    }
}

void GamepadDevice::SetConnected(bool connected) {
    const bool was = m_connected;
    m_connected = connected;
    // Posts only on a change; repeating the same state is silent. The reset below runs on every
    // call with false and also drops the options, so they have to be added again after a loss.
    if (was != connected) PostPadEvent(connected ? "gamepad discovered" : "gamepad lost", PadIndex(this));
    if (!connected) Reset();
}

void GamepadDevice::SetName(const char* name) {
    // A null name keeps the old one, and an equal name needs no copy.
    if (name == nullptr || strncmp(name, m_name, GAMEPAD_NAME_SIZE) == 0) return;
    strncpy(m_name, name, GAMEPAD_NAME_SIZE - 1);
    // strncpy writes no terminator when the name fills the space, so the last byte is set by hand;
    // at most 511 characters are kept.
    m_name[GAMEPAD_NAME_SIZE - 1] = '\0';
}

void GamepadDevice::SetButtonAxisCounts(int buttons, int axes) {
    if (buttons < 0) buttons = 0;
    if (axes < 0) axes = 0;
    if (buttons != m_buttonCount) {
        // Both arrays are resized before the count is stored, because Resize needs the old count
        // to know how much to copy. An unchanged count skips this and keeps the arrays in place.
        Resize(m_previousButtons, m_buttonCount, buttons);
        Resize(m_currentButtons, m_buttonCount, buttons);
        m_buttonCount = buttons;
    }
    if (axes != m_axisCount) {
        Resize(m_currentAxes, m_axisCount, axes);
        Resize(m_previousAxes, m_axisCount, axes);
        m_axisCount = axes;
    }
}

void GamepadDevice::SetCounts(int buttons, int axes, int hats) {
    SetButtonAxisCounts(buttons, axes);
    if (hats < 0) hats = 0;
    if (hats != m_hatCount) {
        Resize(m_currentHats, m_hatCount, hats);
        Resize(m_previousHats, m_hatCount, hats);
        m_hatCount = hats;
    }
}

// The current frame must be saved before it is overwritten, or no press or release could be seen.
// A null array leaves the current values standing, so both frames match and the edges end. Each
// array given must hold at least the pad's count of values.
void GamepadDevice::Update(const float* buttons, const float* axes) {
    if (m_buttonCount > 0) memcpy(m_previousButtons, m_currentButtons, sizeof(float) * m_buttonCount);
    if (m_axisCount > 0) memcpy(m_previousAxes, m_currentAxes, sizeof(float) * m_axisCount);
    if (buttons != nullptr && m_buttonCount > 0) memcpy(m_currentButtons, buttons, sizeof(float) * m_buttonCount);
    if (axes != nullptr && m_axisCount > 0) memcpy(m_currentAxes, axes, sizeof(float) * m_axisCount);
}

// Only this form moves the hats on; the two-argument form leaves both hat frames untouched.
void GamepadDevice::Update(const float* buttons, const float* axes, const int32_t* hats) {
    Update(buttons, axes);
    if (m_hatCount > 0) {
        memcpy(m_previousHats, m_currentHats, sizeof(int32_t) * m_hatCount);
        if (hats != nullptr) memcpy(m_currentHats, hats, sizeof(int32_t) * m_hatCount);
    }
}

// --- Buttons and axes

bool GamepadDevice::HalfDown(int32_t id, const float* axes) const {
    return HalfAxisValue(id, axes) >= m_buttonThreshold;
}

float GamepadDevice::HalfAxisValue(int32_t id, const float* axes) const {
    // Strips the flag bits to leave the axis number: 12291 is 4096 + 8192 + 3, the negative half
    // of axis 3.
    const int32_t axis = id & ~(GAMEPAD_ID_AXIS_HALF | GAMEPAD_ID_NEGATIVE_HALF | GAMEPAD_ID_DROPPED);
    if (axis < 0 || axis >= m_axisCount || axes == nullptr) return 0.0f;
    return HalfValue(axes[axis], (id & GAMEPAD_ID_NEGATIVE_HALF) != 0, m_axisDeadzone);
}

// A negative id counts as no button. A value equal to the threshold is already down.
bool GamepadDevice::ButtonDown(int32_t id) const {
    if (id < 0) return false;
    if (id & GAMEPAD_ID_AXIS_HALF) return HalfDown(id, m_currentAxes);
    return id < m_buttonCount && m_currentButtons[id] >= m_buttonThreshold;
}

bool GamepadDevice::ButtonPressed(int32_t id) const {
    if (id < 0) return false;
    // Both frames are judged with the present threshold and dead zone. With a threshold of 0.5,
    // going from 0.4 to 0.6 is a press, and a further frame at 0.6 is not.
    if (id & GAMEPAD_ID_AXIS_HALF) return HalfDown(id, m_currentAxes) && !HalfDown(id, m_previousAxes);
    return id < m_buttonCount && m_currentButtons[id] >= m_buttonThreshold &&
           m_previousButtons[id] < m_buttonThreshold;
}

// The mirror of ButtonPressed: 0.6 followed by 0.4 is a release at a threshold of 0.5.
bool GamepadDevice::ButtonReleased(int32_t id) const {
    if (id < 0) return false;
    if (id & GAMEPAD_ID_AXIS_HALF) return HalfDown(id, m_previousAxes) && !HalfDown(id, m_currentAxes);
    return id < m_buttonCount && m_currentButtons[id] < m_buttonThreshold &&
           m_previousButtons[id] >= m_buttonThreshold;
}

// Returns the analogue value without applying the button threshold; a half axis still has its dead
// zone applied.
float GamepadDevice::ButtonValue(int32_t id) const {
    if (id < 0) return 0.0f;
    if (id & GAMEPAD_ID_AXIS_HALF) return HalfAxisValue(id, m_currentAxes);
    return id < m_buttonCount ? m_currentButtons[id] : 0.0f;
}

float GamepadDevice::AxisValue(int32_t id) const {
    if (id < 0) return 0.0f;
    if (id & GAMEPAD_ID_AXIS_HALF) {
        // A button read as an axis: 4098 is button 2. Its value is returned as stored, without the
        // dead zone.
        const int32_t button = id - GAMEPAD_ID_AXIS_HALF;
        return button < m_buttonCount ? m_currentButtons[button] : 0.0f;
    }
    const float sign = (id & GAMEPAD_ID_INVERT) ? -1.0f : 1.0f;
    // Id 32769 is axis 1 with its sign turned round.
    const int32_t axis = id & ~GAMEPAD_ID_INVERT;
    if (axis >= m_axisCount) return 0.0f;
    const float v = m_currentAxes[axis];
    const float d = m_axisDeadzone;
    float result = v;
    if (d > 0.0f) {
        const float vsign = v >= 0.0f ? 1.0f : -1.0f;
        if (d > std::fabs(v)) {
            result = 0.0f;
        } else if (d >= 1.0f) {
            // Catches a dead zone of 1 or more before the formula below would divide by zero or a
            // negative number; an axis that reaches it gives full deflection.
            result = vsign;
        } else {
            // Stretches what lies beyond the dead zone back over 0 to 1, so the value does not
            // jump at its edge. With a dead zone of 0.2, 0.6 becomes 0.4 / 0.8 = 0.5, and 1 stays
            // 1.
            result = vsign * (std::fabs(v) - d) / (1.0f - d);
        }
    }
    return sign * result;
}

int32_t GamepadDevice::HatValue(int i) const {
    if (i < 0 || i >= m_hatCount) return 0;
    return m_currentHats[i];
}

// --- Mappings

void GamepadDevice::DropMapping() {
    // A mapping owned by the database stays there; only one that belongs to this pad is deleted.
    // The pointer is cleared either way, so it cannot be deleted twice.
    if (m_mapping != nullptr && !m_mapping->ownedByDatabase) GamepadMapping_Delete(m_mapping);
    m_mapping = nullptr;
}

void GamepadDevice::AssignMappingByGuid(const uint8_t guid[16]) {
    DropMapping();
    // Sixteen bytes at two hex digits each, plus the terminator.
    char hex[33];
    Gamepad_GuidText(guid, hex);
    ZV_FREE(m_guidText);
    m_guidText = MemoryManager_CopyText(hex);
    m_mapping = GamepadMapping_FindByGuid(guid);
}

// The old mapping is dropped before the line is parsed, so it is gone whatever the parse returns.
// The GUID text is not changed.
void GamepadDevice::SetTestMapping(const char* line) {
    DropMapping();
    m_mapping = GamepadMapping_Parse(line);
}

void GamepadDevice::RemoveMapping() { DropMapping(); }

char* GamepadDevice::GetMappingString() const { return GamepadMapping_ToString(m_mapping); }

// Only stores the strengths, held to 0 to 1: 1.5 becomes 1 and -0.2 becomes 0. They are read back
// through VibrationLeft and VibrationRight.
void GamepadDevice::SetVibration(float left, float right) {
    auto clamp01 = [](float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); };
    m_vibrationLeft = clamp01(left);
    m_vibrationRight = clamp01(right);
}

// --- Options

GamepadOption* GamepadDevice::FindOption(const char* name) {
    // Names match without regard to case, and free slots are skipped. AddOption does not look for
    // duplicates, so the first slot with the name wins.
    if (name == nullptr) return nullptr;
    for (int i = 0; i < m_optionCount; ++i) {
        if (m_options[i].name != nullptr && strcasecmp(m_options[i].name, name) == 0) return &m_options[i];
    }
    return nullptr;
}

// Changes existing options only; an unknown name gives false and adds nothing.
bool GamepadDevice::SetOption(const char* name, const RValue* value) {
    GamepadOption* o = FindOption(name);
    if (o == nullptr || value == nullptr) return false;
    RValue_Assign(&o->value, value);
    o->set = 1;
    return true;
}

// Claims the first slot without a name and leaves its value undefined, so the AddOption forms can
// write their value without releasing an old one. If the name cannot be copied, the slot stays
// free.
GamepadOption* GamepadDevice::FreeOption(const char* name) {
    if (name == nullptr) return nullptr;
    for (int i = 0; i < m_optionCount; ++i) {
        GamepadOption& o = m_options[i];
        if (o.name != nullptr) continue;
        o.name = MemoryManager_CopyText(name);
        if (o.name == nullptr) return nullptr;
        o.set = 1;
        if (RValue_KindNeedsRelease(o.value.kind)) RValue_Free(&o.value);
        RValue_SetUndefined(&o.value);
        return &o;
    }
    return nullptr;
}

bool GamepadDevice::AddOption(const char* name) { return FreeOption(name) != nullptr; }

bool GamepadDevice::AddOption(const char* name, bool value) {
    GamepadOption* o = FreeOption(name);
    if (o != nullptr) RValue_SetBool(&o->value, value);
    return o != nullptr;
}

bool GamepadDevice::AddOption(const char* name, int32_t value) {
    GamepadOption* o = FreeOption(name);
    if (o != nullptr) RValue_SetInt32(&o->value, value);
    return o != nullptr;
}

bool GamepadDevice::AddOption(const char* name, int64_t value) {
    GamepadOption* o = FreeOption(name);
    if (o != nullptr) RValue_SetInt64(&o->value, value);
    return o != nullptr;
}

bool GamepadDevice::AddOption(const char* name, double value) {
    GamepadOption* o = FreeOption(name);
    if (o != nullptr) RValue_SetReal(&o->value, value);
    return o != nullptr;
}

bool GamepadDevice::AddOption(const char* name, const char* value) {
    GamepadOption* o = FreeOption(name);
    if (o != nullptr) ZVCreateString(&o->value, value);
    return o != nullptr;
}

void GamepadDevice::ResizeOptions(int count) {
    if (count < 0) count = 0;
    // Slots beyond the new count own a name and perhaps a value, which must be released before the
    // array goes.
    for (int i = count; i < m_optionCount; ++i) {
        ZV_FREE(m_options[i].name);
        if (RValue_KindNeedsRelease(m_options[i].value.kind)) RValue_Free(&m_options[i].value);
    }
    GamepadOption* fresh =
        count > 0 ? static_cast<GamepadOption*>(ZV_ALLOC(sizeof(GamepadOption) * static_cast<size_t>(count), true))
                  : nullptr;
    for (int i = 0; i < count; ++i) {
        if (i < m_optionCount) {
            // Copies the struct as it stands, which hands its name and value over to the new
            // array. The old array is then freed as a plain block; releasing its contents as well
            // would free them twice.
            fresh[i] = m_options[i];
        } else {
            fresh[i].name = nullptr;
            fresh[i].set = 0;
            RValue_SetUndefined(&fresh[i].value);
        }
    }
    ZV_FREE(m_options);
    m_options = fresh;
    m_optionCount = count;
}

// --- The pad table

GamepadDevice* Gamepad_Get(int index) {
    if (index < 0 || index >= Gamepad_Count) return nullptr;
    return g_pads[index];
}

// An index outside the table is ignored, so the table must be sized first.
void Gamepad_Set(int index, GamepadDevice* pad) {
    if (index >= 0 && index < Gamepad_Count) g_pads[index] = pad;
}

void Gamepad_SetCount(int count) {
    DebugConsole->Output("Attempting to set gamepadcount to %d\n", count);
    if (count < 0) count = 0;
    if (count == Gamepad_Count) return;
    // New slots start out null. When the table shrinks, the pointers past the end are lost, so the
    // caller must fetch those pads beforehand if it is to delete them.
    Resize(g_pads, Gamepad_Count, count);
    Gamepad_Count = count;
}

void Gamepad_LoseAll() {
    for (int i = 0; i < Gamepad_Count; ++i) {
        // A pad that was already disconnected posts nothing but is still reset.
        if (g_pads[i] != nullptr) g_pads[i]->SetConnected(false);
    }
}

// Posts "gamepad discovered" again for pads that are already connected, which SetConnected would
// not do without a change of state.
void Gamepad_ReportConnected() {
    for (int i = 0; i < Gamepad_Count; ++i) {
        if (g_pads[i] != nullptr && g_pads[i]->Connected()) PostPadEvent("gamepad discovered", i);
    }
}
