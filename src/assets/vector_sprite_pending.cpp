// The vector layer of sprites: until it exists, no vector file is read and
// vector frames draw nothing. Weak, so that the vector layer replaces it.
#include "assets/sprite.h"
#include "foundation/stand_in.h"

ZV_PENDING bool CSprite::LoadVectorFile(const char*, int32_t, int32_t) { return false; }
ZV_PENDING void CSprite::DrawVectorFrame(int32_t, uint32_t, float, float, float, float, float, float, float, float) {}
