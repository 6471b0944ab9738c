// The vector sprites' anti-aliasing setting. Until vector sprites are built
// only the drawing switches use it; their definition replaces this.
#include "assets/assets.h"
#include "foundation/stand_in.h"

ZV_PENDING SpriteVectorAntiAlias Sprite_VectorAA = {false, 1.0f};
