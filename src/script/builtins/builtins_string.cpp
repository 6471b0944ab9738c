#include "script/builtins/builtins_string.h"

#include "script/function_table.h"
#include "script/text_form.h"

char* RValue_ToNewText(const RValue* value) {
    int32_t capacity = 256;
    char* start = static_cast<char*>(ZVAlloc(capacity));
    start[0] = '\0';
    char* position = start;
    RValue_ToString(&position, &start, &capacity, value);
    return start;
}

void String_RegisterConversions() {}
void String_RegisterFunctions() {}
