// Fills the service tables of the subsystems below this one with the
// work this one owns, one lower subsystem at a time.
#include "draw/draw.h"

void Draw_ServeData();
void Draw_ServeGfx();
void Draw_ServeAssets();
void Draw_ServeObjects();
void Draw_ServeRooms();

void Draw_InstallServices() {
    Draw_ServeData();
    Draw_ServeGfx();
    Draw_ServeAssets();
    Draw_ServeObjects();
    Draw_ServeRooms();
}
