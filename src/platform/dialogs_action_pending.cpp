// Stand-ins for the dialog services the action builtins use, until the
// dialogs are built: the question answers 0 (as a headless dialog does), the
// highscore table draws nothing, the splash settings are plain flags. Weak,
// so the real definitions replace them.
#include "foundation/stand_in.h"
#include "objects/objects.h"

ZV_PENDING double ShowQuestion(const char*, const char*) { return 0; }
ZV_PENDING void F_DrawHighscore(RValue*, CInstance*, CInstance*, int, RValue*) {}
ZV_PENDING bool Splash_FullScreen = false;
ZV_PENDING bool Splash_MainWindow = true;
