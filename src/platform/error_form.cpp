// The modal error form. Until the platform's dialogs exist the form is never
// shown and answers 0 (go on).
#include "foundation/stand_in.h"
#include "script/script.h"

ZV_PENDING int ErrorForm::ShowModal(const char*, bool) { return 0; }
