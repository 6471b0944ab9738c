// The room's screen: its views, backgrounds, tiles and instances drawn, and
// the backgrounds' scroll. Until the drawing of rooms is built nothing is
// drawn and nothing scrolls; the room drawing replaces these, and a test may
// stand in.
#include "foundation/stand_in.h"
#include "rooms/rooms.h"

ZV_PENDING void Room_DrawScreen() {}
ZV_PENDING void Room_ScrollBackgrounds() {}
