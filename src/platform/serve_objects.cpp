// What the objects and instances below ask of this subsystem: the entries of their
// service table that this subsystem fills.
#include "objects/objects.h"
#include "platform/platform.h"

void Platform_ServeObjects() {
    Objects_Host.Zuvo_Functions_InitVariables.Fill(&Zuvo_Functions_InitVariables);
    Objects_Host.ShowQuestion.Fill(&ShowQuestion);
    Objects_Host.F_DrawHighscore.Fill(&F_DrawHighscore);
    Objects_Host.ShowVideo.Fill(&ShowVideo);
    Objects_Host.HighScore_Clear.Fill(&HighScore_Clear);
}
