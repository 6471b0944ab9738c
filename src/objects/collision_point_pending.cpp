// Until instance collision shapes exist, no point lies on an instance.
#include "foundation/stand_in.h"
#include "objects/instance.h"

ZV_PENDING bool CInstance::CollisionPoint(float, float, bool) { return false; }
