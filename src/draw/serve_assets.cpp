// What the assets below ask of this subsystem: the entries of their
// service table that this subsystem fills.
#include "assets/assets.h"
#include "draw/builtins_draw.h"
#include "draw/draw.h"
#include "draw/surface.h"

void Draw_ServeAssets() {
    Assets_Host.Surface_GrabPixels.Fill(&Surface_GrabPixels);
    Assets_Host.Skeleton_InstanceState.Fill(&Skeleton_InstanceState);
    Assets_Host.Skeleton_InstanceSprite.Fill(&Skeleton_InstanceSprite);
    Assets_Host.Skeleton_PerformOtherEvent.Fill(&Skeleton_PerformOtherEvent);
    Assets_Host.Skeleton_DeliverEvent.Fill(&Skeleton_DeliverEvent);
    Assets_Host.Skeleton_RoomSpeed.Fill(&Skeleton_RoomSpeed);
}
