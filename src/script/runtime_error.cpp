/*
 * Builds and shows the reports of runtime errors and keeps the state that goes with them. A
 * bytecode failure is formatted, wrapped with the current event, source line and call stack, then
 * sent to the dialog or debugger, the last-error text and the console, after which the game or the
 * process ends. The line-table lookups turn the execution's pc into a source position, and that
 * into a line number and text. Two flags gate the path: the silent flag stops a bytecode error
 * before any report is made, and the fatal-shown flag suppresses whatever follows the first fatal
 * error.
 */
#include "script/runtime_error.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/runtime.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "script/code.h"
#include "script/debug.h"
#include "script/script.h"
#include "script/vm.h"
#include "script/vm_buffer.h"

int Run_ExitCode = 0;
bool Option_AbortOnError = false;
const char* Event_ShaderName = nullptr;
bool Event_ShaderIsFragment = false;

bool Error_Occurred = false;
bool Error_Silent = false;
bool Error_DialogsEnabled = true;
RefString* Error_LastText = nullptr;
bool Error_WasShown = false;
// Set at the end of Error_Show for a fatal error; from then on that function returns at once.
bool Error_FatalShown = false;
// The innermost frame; the report follows the previous links outward from here.
CallStackFrame* CallStack_Head = nullptr;

namespace {

const char kTag[] = "Files/Code/VM_Exec";
// Longer messages are cut by vsnprintf to 1031 bytes plus the NUL.
constexpr int kMessageBytes = 1032;
constexpr int kHeaderBytes = 32768;

const char kDashes[] =
    "--------------------------------------------------------------------------------------------";
const char kHashes[] =
    "############################################################################################";
// sizeof counts the terminating NUL, hence 93 for 92 characters.
static_assert(sizeof kDashes == 93 && sizeof kHashes == 93, "report rules are 92 characters");

// Bytes of the UTF-8 sequence that starts with lead (1 for a stray byte).
inline int Utf8Length(unsigned char lead) {
    if (lead < 0xc0) return 1;
    if (lead < 0xe0) return 2;
    if (lead < 0xf0) return 3;
    return 4;
}

// Advances over one character without passing the terminating NUL.
inline const char* NextChar(const char* p) {
    int n = Utf8Length(static_cast<unsigned char>(*p));
    // The NUL test inside the loop keeps a sequence cut off at the end of the text from carrying p
    // beyond it.
    for (int i = 0; i < n && *p; ++i) ++p;
    return p;
}

int64_t CharacterCount(const char* text) {
    int64_t n = 0;
    for (const char* p = text; *p; p = NextChar(p)) ++n;
    return n;
}

// The action number a compiled function's name ends with ("..._12" -> 12).
int32_t TrailingNumber(const char* name) {
    // Walks back from the end over digits. A name without trailing digits leaves strtol an empty
    // text, which gives 0.
    const char* end = name + strlen(name);
    const char* p = end;
    while (p > name && p[-1] >= '0' && p[-1] <= '9') --p;
    return static_cast<int32_t>(strtol(p, nullptr, 10));
}

}  // namespace

// ------------------------------------------------------------------ line tables

const uint32_t* DebugInfo_FindEntry(const VMBuffer* table, int32_t offset) {
    // Fewer than 8 bytes can't hold one pair of 32-bit values.
    if (!table || !table->m_data || table->m_size < 8) return nullptr;
    const uint32_t* pairs = reinterpret_cast<const uint32_t*>(table->m_data);
    const int32_t count = table->m_size / 8;
    const uint32_t* found = nullptr;
    for (int32_t i = 0; i < count; ++i) {
        // The early break relies on ascending offsets. With pairs at 0, 12 and 30, offset 20 gives
        // the pair at 12; an offset below the first pair gives null. Widening to 64 bits keeps the
        // unsigned table value from being compared as a negative number.
        if (static_cast<int64_t>(pairs[2 * i]) > offset) break;
        found = pairs + 2 * i;
    }
    return found;
}

int32_t DebugInfo_GetLine(const uint32_t* entry, const char* source, char** nameOut) {
    if (!entry) return -1;
    const char* text = source ? source : "";
    int64_t limit = static_cast<int64_t>(strlen(text)) - 1;
    int64_t walk = entry[1] < limit ? static_cast<int64_t>(entry[1]) : limit;
    // An empty source has limit -1, so it ends here as unknown.
    if (walk < 0) return -1;
    int32_t newlines = 0;
    const char* p = text;
    // The position counts characters, not bytes, so the walk uses NextChar, and the NUL test ends
    // it early when multi-byte text has fewer characters than the byte limit.
    for (int64_t i = 0; i < walk && *p; ++i) {
        if (*p == '\n') {
            ++newlines;
            // A "#line name n" directive renumbers from here.
            if (p[1] && strncmp(p + 2, "#line ", 6) == 0) {
                // The name starts 8 bytes after the newline: the newline itself, one byte before
                // the #, and the six bytes of "#line ".
                const char* name = p + 8;
                const char* nameEnd = name;
                while (*nameEnd && *nameEnd != ' ' && *nameEnd != '\t' && *nameEnd != '\n' && *nameEnd != '\r')
                    ++nameEnd;
                const char* number = nameEnd;
                while (*number == ' ' || *number == '\t') ++number;
                int32_t line = static_cast<int32_t>(strtol(number, nullptr, 10));
                // Written only when a directive is met, so the caller must set its pointer to null
                // beforehand. It also becomes null when the allocation fails.
                if (nameOut) {
                    size_t length = static_cast<size_t>(nameEnd - name);
                    char* copy = static_cast<char*>(MemoryManager::Alloc(length + 1, kTag, __LINE__, false));
                    if (copy) {
                        memcpy(copy, name, length);
                        copy[length] = '\0';
                    }
                    *nameOut = copy;
                }
                return newlines + line - 1;
            }
        }
        p = NextChar(p);
    }
    return 1 + newlines;
}

const char* DebugInfo_GetLineText(const uint32_t* entry, const char* source) {
    // Shared by all calls: the returned text lasts until the next call, so use or copy it before
    // then.
    static char line[256];
    if (!entry) return "<unknown source line>";
    const char* text = source ? source : "";
    int64_t limit = CharacterCount(text) - 1;
    int64_t walk = entry[1] < limit ? static_cast<int64_t>(entry[1]) : limit;
    const char* start = text;
    const char* p = text;
    for (int64_t i = 0; i < walk && *p; ++i) {
        // After the walk, start is the beginning of the line that holds the position.
        if (*p == '\n') start = p + 1;
        p = NextChar(p);
    }
    size_t n = 0;
    while (n < sizeof line - 1 && start[n] && start[n] != '\n' && start[n] != '\r') {
        line[n] = start[n];
        ++n;
    }
    line[n] = '\0';
    return line;
}

// ------------------------------------------------------------------ reports

void Error_ReportRuntime(const char* message, bool fatal) {
    // Set before anything can fail, so the exit code tells of the error even when the allocation
    // below returns early.
    Run_ExitCode = 1;
    if (!message) message = "";
    char* header = static_cast<char*>(MemoryManager::Alloc(kHeaderBytes, kTag, __LINE__, false));
    if (!header) return;
    const char* prefix = fatal ? "FATAL " : "";

    VMExec* exec = VM_CurrentExec;
    const uint32_t* entry = nullptr;
    int32_t line = -1;
    char* foundName = nullptr;
    // The stored action counts from 0 and the report from 1.
    int32_t action = Event_CurrentAction + 1;
    if (exec && exec->debugInfo) {
        entry = DebugInfo_FindEntry(exec->debugInfo, exec->pc);
        line = DebugInfo_GetLine(entry, exec->source, &foundName);
        // For such names the number at the end of the name replaces the event's action number and
        // is used as it is, without adding 1.
        if (foundName && strncmp(foundName, "qxl_Object_", 10) == 0) action = TrailingNumber(foundName);
    }

    // Collected in its own stream, because the stack is printed last, below the closing rule.
    TErrStreamConsole callStack;
    callStack.Output("%s\n", kDashes);
    for (CallStackFrame* frame = CallStack_Head; frame; frame = frame->previous) {
        const char* name = frame->name ? frame->name : "";
        // A negative line means the frame has no source line, so only its name is printed.
        if (frame->line < 0) {
            callStack.Output("called from - %s\n", name);
        } else {
            callStack.Output("called from - %s (line %d)\n", name, frame->line);
        }
    }

    // The event kind decides how the other event values are read: here the object value is a
    // timeline index and the number a time step.
    if (Event_CurrentType == 100000) {
        snprintf(header, kHeaderBytes, "%sERROR in\naction number %d\nat time step%d\nof time line %s:\n\n\n%s", prefix,
                 action, Event_CurrentNumber, Script_Host.TimeLine_Name(Event_CurrentObject), message);
    } else if (Event_CurrentType == -1) {
        const char* kind = Event_ShaderIsFragment ? "FATAL ERROR in Fragment Shader compilation\n\nShaderName: "
                                                  : "FATAL ERROR in Vertex Shader compilation\n\nShaderName: ";
        snprintf(header, kHeaderBytes, "%s%s\n\n\n%s\n", kind, Event_ShaderName ? Event_ShaderName : "", message);
    } else if (Event_CurrentType == -2) {
        snprintf(header, kHeaderBytes, "%sFATAL ERROR in Room Creation Code for room %s\n\n\n%s\n", prefix,
                 Script_Host.Room_Name(Run_CurrentRoomIndex), message);
    } else {
        // The host may answer null for an object without a name, and null must not reach %s.
        const char* objectName = Script_Host.Object_Name(Event_CurrentObject);
        snprintf(header, kHeaderBytes, "%sERROR in\naction number %d\nof %s\nfor object %s:\n\n\n%s", prefix, action,
                 Script_Host.Event_Description(Event_CurrentType, Event_CurrentNumber),
                 objectName ? objectName : "<undefined>", message);
    }

    TErrStreamConsole report;
    report.Output("%s\n", kHashes);
    report.Output("%s\n", header);
    if (exec) {
        if (exec->debugInfo) {
            // Prefers the name from the #line directive over the code's own. Without a table entry
            // the line is -1 and the text is "<unknown source line>".
            report.Output(" at %s (line %d) - %s\n", foundName ? foundName : (exec->name ? exec->name : ""), line,
                          DebugInfo_GetLineText(entry, exec->source));
        } else {
            report.Output("at %s\n", exec->name ? exec->name : "");
        }
    }
    report.Output("%s\n", kHashes);
    report.Output("%s", callStack.Text() ? callStack.Text() : "");
    // Both blocks belong to this function and are freed after their last use in the report, before
    // a dialog can hold up the game.
    MemoryManager::Free(foundName);
    MemoryManager::Free(header);

    if (!Error_FatalShown) Error_Show(report.Text() ? report.Text() : "", fatal);
}

char* Error_DialogText(const char* text) {
    if (!text) text = "";
    const char kRule[] = "___________________________________________";
    // Sized for the worst case: every byte a tab (7 spaces) or a lone break
    // (CR LF), plus the rule.
    size_t length = strlen(text);
    // The spare 16 bytes cover the breaks around the rule.
    size_t capacity = 7 * length + sizeof kRule + 16;
    char* out = static_cast<char*>(MemoryManager::Alloc(capacity, kTag, __LINE__, false));
    if (!out) return nullptr;
    // snprintf returns the bytes written without the NUL, so n is the next write position and the
    // text overwrites that NUL.
    size_t n = static_cast<size_t>(snprintf(out, capacity, "\r\n%s\r\n", kRule));
    const char* p = text;
    while (*p) {
        const char* end = p;
        while (*end && *end != '\r' && *end != '\n') ++end;
        for (const char* c = p; c < end; ++c) {
            if (*c == '\t') {
                memcpy(out + n, "       ", 7);
                n += 7;
            } else {
                out[n++] = *c;
            }
        }
        // The last line gets no break of its own.
        if (!*end) break;
        out[n++] = '\r';
        out[n++] = '\n';
        // A second CR or LF right after the first belongs to the same break.
        ++end;
        // Any pair of CR and LF counts, so "a\n\nb" becomes a, one CR LF, b, while three newlines
        // in a row leave two breaks.
        if (*end == '\r' || *end == '\n') ++end;
        p = end;
    }
    out[n] = '\0';
    return out;
}

bool Error_ShowDialog(const char* text, bool abortFlag) {
    char* dialog = Error_DialogText(text);
    // If the dialog text couldn't be allocated, the plain text is shown instead.
    const char* shown = dialog ? dialog : (text ? text : "");
    bool answer;
    if (Script_Host.Debug_IsConnected()) {
        // The debugger shows the error instead of a dialog, and the game
        // goes on once it lets go.
        Script_Host.Debug_SetMessage(text ? text : "");
        // The message must be set before this wait, since it is sent with the paused state; the
        // null afterwards drops it so that a later pause doesn't repeat it.
        Script_Host.Debug_WaitWhilePaused();
        Script_Host.Debug_SetMessage(nullptr);
        answer = false;
    } else {
        answer = ErrorForm::ShowModal(shown, abortFlag) == 1;
    }
    MemoryManager::Free(dialog);
    return answer;
}

bool Error_Show(const char* text, bool fatal) {
    // Comes before any state change, so the last-error text stays that of the fatal error.
    if (Error_FatalShown) return fatal;
    if (!text) text = "";
    if (Option_AbortOnError) fatal = true;
    // When no dialog may open, the steps below still record and print the error.
    if (!Run_Headless && Option_ShowErrors && Error_DialogsEnabled) {
        if (fatal) {
            // The answer is ignored, as the outcome is already fatal. For other errors an answer
            // of 1 makes them fatal.
            Error_ShowDialog(text, false);
        } else if (Error_ShowDialog(text, true)) {
            fatal = true;
        }
    }
    // Drops keyboard and mouse state, so that input from before or during the dialog doesn't act
    // on the resumed game.
    Script_Host.IO_Clear();
    RefString* copy = RefString_Create(text);
    // Only the pointer swap is done under the lock: the copy is made before it and the old text
    // released after it.
    MemoryManagerMutex_Lock();
    RefString* old = Error_LastText;
    Error_LastText = copy;
    MemoryManagerMutex_Unlock();
    if (old) RefString_Release(old);
    if (!Error_Silent) MainConsole->Output("ERROR!!! :: %s\n", text);
    Error_WasShown = true;
    if (fatal) {
        Error_FatalShown = true;
        // The game isn't ended here; this requests the change through the room variable, and
        // control returns to the caller.
        New_Room = ROOM_REQUEST_NEXT_GAME;
    }
    return fatal;
}

void VM_RuntimeError(VMExec* exec, const char* format, ...) {
    Error_Occurred = true;
    if (Error_Silent) {
        if (exec) {
            // Moving pc to the end of the bytecode and dropping the call depth ends the execution,
            // as no instruction is left to run.
            exec->pc = exec->size;
            exec->callDepth = 0;
        }
        return;
    }
    char message[kMessageBytes];
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof message, format, args);
    va_end(args);
    Error_ReportRuntime(message, true);
    // In this case the function returns, so a handler must be ready to continue after the call.
    // Otherwise exit doesn't come back.
    if (Run_ChildGame) {
        Script_Host.F_GameEnd(0, nullptr);
        return;
    }
    fflush(stdout);
    exit(255);
}
