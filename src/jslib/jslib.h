// Services of the script object library that the runner core calls. What the
// interpreter asks of the library is declared in script/script.h (its section
// "Provided by jslib") and defined here.
#pragma once

// Makes the script object library (collector on, when the game data's header
// is read).
void ScriptObjects_Init();
