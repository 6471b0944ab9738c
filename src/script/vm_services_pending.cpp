// Empty steps for the services of vm_services.h whose owners are not built
// yet. Each owner replaces its entries in place and deletes them here.
#include "script/vm_services.h"

bool Code_Present = false;
int32_t Code_Count = 0;
const uint32_t* Code_Entries = nullptr;
int32_t String_Count = 0;
const uint32_t* String_Table = nullptr;
const uint8_t* Debug_Data = nullptr;
int32_t Debug_DataSize = 0;
const uint32_t* Debug_LineInfo = nullptr;
int32_t Debug_LineInfoCount = 0;
const uint32_t* Debug_ScriptInfo = nullptr;
int32_t Debug_ScriptInfoCount = 0;
int32_t Variable_LocalCount = 0;

CompiledCodeTableRecord* CompiledCodeTable = nullptr;

int Run_ExitCode = 0;
bool Option_AbortOnError = false;

int32_t Event_CurrentAction = 0;
const char* Event_ShaderName = nullptr;
bool Event_ShaderIsFragment = false;
int32_t Room_CurrentIndex = -1;

void IO_Clear() {}

int ErrorForm::ShowModal(const char*, bool) { return 0; }

bool Debug_IsConnected() { return false; }
void Debug_WaitWhilePaused() {}
void Debug_NotifyStopped(int) {}

void Extension_Call(int32_t, int, RValue*, RValue*) {}
