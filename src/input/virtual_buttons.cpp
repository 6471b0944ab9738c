// Virtual buttons: the 128 slots, their definitions in the options file,
// their record in a saved game, and their drawing in window space on top of
// the frame.
#include <cctype>
#include <initializer_list>
#include <cstdio>
#include <cstring>

#include "data/buffer.h"
#include "draw/draw.h"
#include "foundation/ini_file.h"
#include "gfx/vertex_batch.h"
#include "gfx/window.h"
#include "input/input.h"
#include "input/input_state.h"
#include "rooms/rooms.h"
#include "script/coercion.h"
#include "script/constants.h"
#include "script/value.h"

// Keeps a fixed table of on-screen buttons in which a slot is free exactly when its flags are 0.
// Slots are filled from the options file or from a saved game, and a saved record is first parsed
// into a separate stage and then committed, so a damaged one changes nothing. Drawing scales the
// visible slots from GUI coordinates to the window and emits them as one batch of triangles.
VirtualButton IO_VirtualButtons[IO_VirtualButtonCount];

namespace {

bool Prefixed(const char* text, const char* prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; }

// The low 8 bits of a script constant's value; 0 when there is none.
int32_t ConstantByte(const char* name) {
    const RValue* value = Code_Constant_Find(name);
    if (value == nullptr) return 0;
    return static_cast<int32_t>(RValue_AsInt64(value) & 0xff);
}

// A mouse name gives 0 here so that it is not taken for the letter M. Text without a known prefix
// gives its first byte unchanged, so "A" is 65 and "a" is 97, while empty text gives 0.
int32_t KeyFromText(const char* text) {
    if (text == nullptr) return 0;
    if (Prefixed(text, "MB_")) return 0;
    if (Prefixed(text, "VK_")) return ConstantByte(text);
    if (isspace(static_cast<unsigned char>(text[0]))) return 0;
    return static_cast<unsigned char>(text[0]);
}

int32_t ButtonFromText(const char* text) {
    if (text == nullptr || !Prefixed(text, "MB_")) return 0;
    return ConstantByte(text);
}

// The number travels as a real, which holds every 32-bit integer exactly; the buffer type decides
// how it is stored.
int WriteTyped(IBuffer* buffer, int32_t type, int32_t n) {
    RValue v;
    RValue_SetReal(&v, n);
    return buffer->Write(type, &v);
}

bool ReadTyped(IBuffer* buffer, int32_t type, int32_t* out) {
    RValue v;
    // The value starts as undefined so that the release check below sees a valid kind even when
    // the read fails.
    RValue_SetUndefined(&v);
    const bool ok = buffer->Read(type, &v) == BUFFER_OK;
    *out = ok ? RValue_AsInt32(&v) : 0;
    if (RValue_KindNeedsRelease(v.kind)) RValue_Free(&v);
    return ok;
}

}  // namespace

void VirtualButtons_Create() {
    for (int i = 0; i < IO_VirtualButtonCount; ++i) {
        // Every slot is overwritten, so buttons defined earlier are lost; the index then records
        // the slot's own place in the table.
        IO_VirtualButtons[i] = VirtualButton();
        IO_VirtualButtons[i].index = static_cast<int16_t>(i);
    }
}

void VirtualButtons_Free() { IO_Clear_Virtual_Buttons(); }

void VirtualButtons_Update() { IO_Update_Virtual_Buttons(); }

int IO_Find_Free_Virtual_Button() {
    for (int i = 0; i < IO_VirtualButtonCount; ++i) {
        if (IO_VirtualButtons[i].flags == 0) return i;
    }
    return -1;
}

void IO_Delete_Virtual_Button(int index) {
    // Only the flags are cleared. Position, key and button stay in the slot until it is filled
    // again.
    if (index >= 0 && index < IO_VirtualButtonCount) IO_VirtualButtons[index].flags = 0;
}

void IO_Clear_Virtual_Buttons() {
    for (VirtualButton& b : IO_VirtualButtons) b.flags = 0;
}

void IO_Load_Virtual_Buttons(IniFile* ini) {
    if (ini == nullptr) return;
    // A missing, zero or negative count loads nothing. Loaded buttons are added to those already
    // in the table, as only free slots are used.
    const int n = ini->ReadInt("IO_VIRTUAL_BUTTONS", "NUM_BUTTONS", 0);
    for (int i = 0; i < n; ++i) {
        const int slot = IO_Find_Free_Virtual_Button();
        // Buttons beyond the free slots are dropped; once every slot is
        // taken none of the rest can be placed.
        if (slot < 0) break;
        char section[32];
        snprintf(section, sizeof section, "IO_BUTTON_%d", i);
        VirtualButton& b = IO_VirtualButtons[slot];
        b.x = ini->ReadInt(section, "X", 0);
        b.y = ini->ReadInt(section, "Y", 0);
        b.w = ini->ReadInt(section, "W", 0);
        b.h = ini->ReadInt(section, "H", 0);
        b.u = ini->ReadInt(section, "U", 0);
        b.v = ini->ReadInt(section, "V", 0);
        // The sum is made in unsigned arithmetic because the file may hold any numbers, and signed
        // overflow would be undefined. X 10 and W 50 give a right edge of 60.
        b.right = static_cast<int32_t>(static_cast<uint32_t>(b.x) + static_cast<uint32_t>(b.w));
        b.bottom = static_cast<int32_t>(static_cast<uint32_t>(b.y) + static_cast<uint32_t>(b.h));
        b.key = KeyFromText(ini->ReadString(section, "KEY", nullptr));
        b.button = ButtonFromText(ini->ReadString(section, "BUTTON", nullptr));
        // Setting the flags takes the slot; without it the next turn of the loop would find the
        // same slot and overwrite this button.
        b.flags = VIRTUAL_BUTTON_IN_USE;
    }
}

// Field order and types must match IO_Parse_Virtual_Buttons. Free slots are written too, so with
// 128 slots the values come to 8 + 128 * 44 = 5640 bytes.
void IO_Write_Virtual_Buttons(IBuffer* buffer) {
    WriteTyped(buffer, BUFFER_S32, VIRTUAL_BUTTON_RECORD_MARK);
    WriteTyped(buffer, BUFFER_S32, IO_VirtualButtonCount);
    for (const VirtualButton& b : IO_VirtualButtons) {
        WriteTyped(buffer, BUFFER_S16, b.flags);
        WriteTyped(buffer, BUFFER_S16, b.index);
        for (int32_t n : {b.x, b.y, b.right, b.bottom, b.w, b.h, b.u, b.v, b.key, b.button}) {
            WriteTyped(buffer, BUFFER_S32, n);
        }
    }
}

// The record read whole before any slot changes; slots past the record's
// count keep what they hold.
struct VirtualButtonsStage {
    // Number of leading entries that were read, from 0 to IO_VirtualButtonCount.
    int32_t count;
    VirtualButton buttons[IO_VirtualButtonCount];
};

// The caller owns the returned stage and must hand it to either commit or discard, since both
// delete it. The count is read only after the mark has matched.
VirtualButtonsStage* IO_Parse_Virtual_Buttons(IBuffer* buffer) {
    if (buffer == nullptr) return nullptr;
    // A refused record leaves the cursor where it was.
    const int32_t start = buffer->cursor;
    int32_t mark = 0, count = 0;
    // Saves of this runner hold 128 slots; a larger count has nowhere to go.
    if (!ReadTyped(buffer, BUFFER_S32, &mark) || mark != VIRTUAL_BUTTON_RECORD_MARK ||
        !ReadTyped(buffer, BUFFER_S32, &count) || count < 0 || count > IO_VirtualButtonCount) {
        buffer->cursor = start;
        return nullptr;
    }
    auto* stage = new VirtualButtonsStage();
    stage->count = count;
    for (int i = 0; i < count; ++i) {
        VirtualButton& b = stage->buttons[i];
        int32_t flags = 0, index = 0;
        int32_t* fields[] = {&b.x, &b.y, &b.right, &b.bottom, &b.w, &b.h, &b.u, &b.v, &b.key, &b.button};
        bool ok = ReadTyped(buffer, BUFFER_S16, &flags) && ReadTyped(buffer, BUFFER_S16, &index);
        // After the first failed read the remaining fields are skipped, and the whole record is
        // then refused.
        for (int32_t* f : fields) ok = ok && ReadTyped(buffer, BUFFER_S32, f);
        if (!ok) {
            delete stage;
            buffer->cursor = start;
            return nullptr;
        }
        // The 16-bit read is signed, so the cast brings back the bit pattern: -32768 becomes
        // 0x8000.
        b.flags = static_cast<uint16_t>(flags);
        b.index = static_cast<int16_t>(index);
    }
    return stage;
}

void IO_Commit_Virtual_Buttons(VirtualButtonsStage* stage) {
    if (stage == nullptr) return;
    for (int i = 0; i < stage->count; ++i) IO_VirtualButtons[i] = stage->buttons[i];
    delete stage;
}

void IO_Discard_Virtual_Buttons(VirtualButtonsStage* stage) { delete stage; }

bool IO_Read_Virtual_Buttons(IBuffer* buffer) {
    VirtualButtonsStage* stage = IO_Parse_Virtual_Buttons(buffer);
    if (stage == nullptr) return false;
    IO_Commit_Virtual_Buttons(stage);
    return true;
}

// Nothing feeds virtual buttons on this platform: they never press a key or
// a button.
void IO_Update_Virtual_Buttons() {}

void IO_Draw_Virtual_Buttons() {
    // The count sizes the vertex batch, so this loop and the drawing loop must test the same flag,
    // or the writes would not fit the allocation.
    int visible = 0;
    for (const VirtualButton& b : IO_VirtualButtons) {
        if (b.flags & VIRTUAL_BUTTON_VISIBLE) ++visible;
    }
    if (visible == 0) return;
    DebugOverlay_BeginDraw();
    auto* v = static_cast<VertexTextured*>(Graphics_AllocVerts(4, nullptr, kLayoutTextured, 6 * visible));
    if (v != nullptr) {
        int32_t left, top, right, bottom;
        GR_Window_AppSurfaceRect(&left, &top, &right, &bottom);
        const float W = float(g_ClientWidth), H = float(g_ClientHeight);
        int32_t guiW = -1, guiH = -1;
        GUI_GetSize(&guiW, &guiH);
        // The GUI size counts only when both parts are set; otherwise button coordinates are taken
        // as window pixels, scaled by the client size.
        const float refW = guiW >= 0 && guiH >= 0 ? float(guiW) : W;
        const float refH = guiW >= 0 && guiH >= 0 ? float(guiH) : H;
        const float ox = float(left), oy = float(top);
        // The left margin is assumed on both sides. With a GUI 640 wide, a window 1280 wide and a
        // margin of 160, x 320 maps to 0.5 * 960 + 160 = 640. A zero GUI width maps everything to
        // the margin instead of dividing by zero.
        auto mapX = [&](int32_t x) { return refW == 0.0f ? ox : float(x) / refW * (W - 2.0f * ox) + ox; };
        auto mapY = [&](int32_t y) { return refH == 0.0f ? oy : float(y) / refH * (H - 2.0f * oy) + oy; };
        for (const VirtualButton& b : IO_VirtualButtons) {
            if (!(b.flags & VIRTUAL_BUTTON_VISIBLE)) continue;
            const float x1 = mapX(b.x), x2 = mapX(b.right), y1 = mapY(b.y), y2 = mapY(b.bottom);
            // Two triangles that share the diagonal from top left to bottom right, hence six
            // vertices for each button.
            const float corners[6][2] = {{x1, y1}, {x2, y1}, {x2, y2}, {x2, y2}, {x1, y2}, {x1, y1}};
            for (const auto& c : corners) *v++ = VertexTextured{0.0f, 0.0f, 0xFFFFFFFFu, c[0], c[1], 0.5f};
        }
    }
    // The overlay is ended even when no vertices could be allocated, to pair with the begin above.
    DebugOverlay_EndDraw();
}
