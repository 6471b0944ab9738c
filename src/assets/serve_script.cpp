// What the interpreter below asks of this subsystem: the entries of its
// service table that this subsystem fills.
#include "assets/assets.h"
#include "assets/background.h"
#include "assets/font.h"
#include "assets/sprite.h"
#include "script/script.h"

void Assets_ServeScript() {
    Script_Host.Sprite_Find.Fill(&Sprite_Find);
    Script_Host.Background_Find.Fill(&Background_Find);
    Script_Host.Font_Find.Fill(&Font_Find);
}
