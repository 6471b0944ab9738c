// The entry of a runner that carries compiled game code. It is built only
// into the zv_compiled_runner library (ZV_COMPILED_MODE), which a game
// module links against; in the core library this file is empty, so the
// bytecode runner never carries it.
#ifdef ZV_COMPILED_MODE
#include "core/compiled_code.h"
#include "core/core.h"
#include "script/code.h"

int main(int argc, char** argv) {
    // Fixed for this build before anything reads it.
    Code_CompiledMode = true;
    CompiledCode_Module = &CompiledCode_GameModule;
    return RunnerMain(argc, argv);
}
#endif
