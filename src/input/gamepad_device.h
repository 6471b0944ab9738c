// The platform-neutral gamepad slots: a numbered table of pads, each with its
// connection flag, the current and previous frame of button, axis and hat
// values, its mapping, GUID text, button threshold and axis dead zone. A
// back end creates the pads, connects them and hands them one frame a poll;
// the builtins read them. Connecting and disconnecting posts event 75.
#pragma once
#include <cstdint>

#include "script/value.h"

struct GamepadMapping;

// Button ids: with bit 12 an axis half used as a button (bit 13: the
// negative half; bit 14 dropped). Axis ids: with bit 12 a button read as an
// axis; bit 15 inverts.
constexpr int32_t GAMEPAD_ID_AXIS_HALF = 4096;
constexpr int32_t GAMEPAD_ID_NEGATIVE_HALF = 8192;
constexpr int32_t GAMEPAD_ID_DROPPED = 16384;
constexpr int32_t GAMEPAD_ID_INVERT = 32768;
constexpr int GAMEPAD_NAME_SIZE = 512;

struct GamepadOption {
    char* name;  // null: a free slot
    RValue value;
    int32_t set;
};

class GamepadDevice {
public:
    GamepadDevice();
    GamepadDevice(int buttonCount, int axisCount);
    GamepadDevice(int buttonCount, int axisCount, int optionCount);
    ~GamepadDevice();
    GamepadDevice(const GamepadDevice&) = delete;
    GamepadDevice& operator=(const GamepadDevice&) = delete;

    void Reset();
    void SetConnected(bool connected);
    void SetName(const char* name);
    void SetButtonAxisCounts(int buttons, int axes);
    void SetCounts(int buttons, int axes, int hats);
    void Update(const float* buttons, const float* axes, const int32_t* hats);
    void Update(const float* buttons, const float* axes);

    bool ButtonDown(int32_t id) const;
    bool ButtonPressed(int32_t id) const;
    bool ButtonReleased(int32_t id) const;
    float ButtonValue(int32_t id) const;
    // The half-axis value of the button id read from the given axis values.
    float HalfAxisValue(int32_t id, const float* axes) const;
    float AxisValue(int32_t id) const;
    int32_t HatValue(int i) const;
    // The counts while connected, else 0.
    int ButtonCount() const { return m_connected ? m_buttonCount : 0; }
    int AxisCount() const { return m_connected ? m_axisCount : 0; }
    int HatCount() const { return m_connected ? m_hatCount : 0; }

    void AssignMappingByGuid(const uint8_t guid[16]);
    void SetTestMapping(const char* line);
    void RemoveMapping();
    // The mapping as a line (a memory-manager text the caller frees), or null.
    char* GetMappingString() const;
    void SetVibration(float left, float right);

    GamepadOption* FindOption(const char* name);
    bool SetOption(const char* name, const RValue* value);
    // Puts the name into the first free slot with a value of its own kind (a
    // string is copied); false when no slot is free.
    bool AddOption(const char* name);
    bool AddOption(const char* name, bool value);
    bool AddOption(const char* name, int32_t value);
    bool AddOption(const char* name, int64_t value);
    bool AddOption(const char* name, double value);
    bool AddOption(const char* name, const char* value);
    void ResizeOptions(int count);

    bool Connected() const { return m_connected; }
    const char* Name() const { return m_name; }
    const char* GuidText() const { return m_guidText; }
    GamepadMapping* Mapping() const { return m_mapping; }
    float ButtonThreshold() const { return m_buttonThreshold; }
    float AxisDeadzone() const { return m_axisDeadzone; }
    void SetButtonThreshold(float value) { m_buttonThreshold = value; }
    void SetAxisDeadzone(float value) { m_axisDeadzone = value; }
    float VibrationLeft() const { return m_vibrationLeft; }
    float VibrationRight() const { return m_vibrationRight; }
    const float* Buttons() const { return m_currentButtons; }
    const float* Axes() const { return m_currentAxes; }
    int RawButtonCount() const { return m_buttonCount; }
    int RawAxisCount() const { return m_axisCount; }
    int RawHatCount() const { return m_hatCount; }

private:
    void DropMapping();
    GamepadOption* FreeOption(const char* name);
    bool HalfDown(int32_t id, const float* axes) const;

    bool m_connected = false;
    int32_t m_buttonCount = 0;
    int32_t m_axisCount = 0;
    int32_t m_hatCount = 0;
    float* m_previousButtons = nullptr;
    float* m_currentButtons = nullptr;
    float* m_currentAxes = nullptr;
    float* m_previousAxes = nullptr;
    int32_t* m_currentHats = nullptr;
    int32_t* m_previousHats = nullptr;
    GamepadMapping* m_mapping = nullptr;
    char* m_guidText = nullptr;
    float m_buttonThreshold = 0.5f;
    float m_axisDeadzone = 0.0f;
    float m_vibrationLeft = 0.0f;
    float m_vibrationRight = 0.0f;
    char m_name[GAMEPAD_NAME_SIZE] = {};
    GamepadOption* m_options = nullptr;
    int32_t m_optionCount = 0;
};

// --- The pad table: the index is the pad index the game uses.
extern int32_t Gamepad_Count;
// The pad at the index, null when out of range or empty.
GamepadDevice* Gamepad_Get(int index);
// Stores a pad into a slot of the table (the slot's old pad is the caller's).
void Gamepad_Set(int index, GamepadDevice* pad);
// Resizes the table; pads beyond a smaller count are not destroyed here.
void Gamepad_SetCount(int count);
// Every pad disconnected and reset; each that was connected reports "gamepad lost".
void Gamepad_LoseAll();
