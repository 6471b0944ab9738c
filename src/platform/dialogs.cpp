// Modal and asynchronous dialogs over the dialog window: the shared buffers
// and answer, the modal wrappers, the queue of asynchronous dialogs (one on
// screen at a time, oldest first), their answer callbacks and the maps their
// Other event 63 carries. Main thread only; the request list is shared with
// the asynchronous pass under "HttpMutex".
#include <cstdlib>
#include <cstring>

#include "data/async_requests.h"
#include "data/data.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "platform/platform.h"
#include "runtime/runtime.h"
#include "script/script.h"

namespace {

constexpr size_t kTextSize = 8194;   // 8193 characters and the terminator
constexpr size_t kLoginSize = 1025;  // 1024 characters and the terminator

int32_t g_modalAnswer = 0;
// Modal and queued dialogs share this one buffer, so a result must be copied out of it before
// another dialog starts, and a dialog that is shown again has to refill it.
char g_text[kTextSize];
char g_password[kLoginSize];
// The window's callbacks receive just an answer number, so this id tells them which request to
// complete. DialogQuery_ShowNext sets it before showing a dialog; the modal wrappers do not set it
// themselves.
int32_t g_currentId = -1;

// Cuts the text to fit and terminates it: a size of 5 with "abcdefg" gives "abcd". A null text
// gives an empty string. The size must be at least 1, because size - 1 would wrap for 0.
void CopyInto(char* buffer, size_t size, const char* text) {
    size_t n = text ? strnlen(text, size - 1) : 0;
    if (n) memcpy(buffer, text, n);
    buffer[n] = '\0';
}

// Secrets do not stay in memory after the dialog that held them.
void Wipe(char* buffer, size_t size) {
    // The volatile writes have to be carried out; a plain memset on memory about to be freed or
    // leave scope could be optimised away.
    volatile char* p = buffer;
    for (size_t i = 0; i < size; ++i) p[i] = 0;
}

enum Kind { kInput = 0, kQuestion = 1, kMessage = 2, kLogin = 3 };

int32_t CompleteDialog(HTTP_REQ_CONTEXT* request, void* userData, int32_t* mapIndex);

// A queued dialog is built as a request so that its answer travels like a network reply: an answer
// callback fills the response fields and the state, and CompleteDialog turns them into a map. It
// holds its own copies of the three strings, because the dialog may wait long after the caller's
// texts are gone.
struct DIALOG_REQ_CONTEXT : HTTP_REQ_CONTEXT {
    DIALOG_REQ_CONTEXT(int32_t kind_, const char* first, const char* second, const char* third)
        : HTTP_REQ_CONTEXT(nullptr, 0, CompleteDialog, nullptr, nullptr, false), kind(kind_) {
        reserved = 1;
        caption = first ? ZVStrDup(first) : nullptr;
        text = second ? ZVStrDup(second) : nullptr;
        defaultText = third ? ZVStrDup(third) : nullptr;
    }
    ~DIALOG_REQ_CONTEXT() override {
        // For a login, caption holds the user name and text the password, as DialogQuery_Login
        // passes them, so both are wiped before they are freed. The response is wiped by its
        // capacity, not strlen, because a terminator sits between its name and password.
        if (kind == kLogin) {
            if (caption) Wipe(caption, strlen(caption));
            if (text) Wipe(text, strlen(text));
            if (responseData) Wipe(reinterpret_cast<char*>(responseData), static_cast<size_t>(responseCapacity));
        }
        ZV_FREE(caption);
        ZV_FREE(text);
        ZV_FREE(defaultText);
    }
    DIALOG_REQ_CONTEXT* nextQueued = nullptr;
    char* caption = nullptr;
    char* text = nullptr;
    char* defaultText = nullptr;
    int32_t kind;
};

DIALOG_REQ_CONTEXT* g_queue = nullptr;  // newest first; the tail is on screen

// Walks to the tail and returns null for an empty queue. After A, B and C are queued the list
// reads C, B, A and the result is A.
DIALOG_REQ_CONTEXT* Oldest() {
    DIALOG_REQ_CONTEXT* entry = g_queue;
    while (entry && entry->nextQueued) entry = entry->nextQueued;
    return entry;
}

// Here link is the address of the pointer that leads to an entry, so the head and later entries
// are unlinked the same way. An entry that is not queued changes nothing, and the entry itself is
// not deleted.
void Unqueue(DIALOG_REQ_CONTEXT* entry) {
    for (DIALOG_REQ_CONTEXT** link = &g_queue; *link; link = &(*link)->nextQueued) {
        if (*link == entry) {
            *link = entry->nextQueued;
            entry->nextQueued = nullptr;
            return;
        }
    }
}

// Sets the entry's answer: text is owned by the entry from here on;
// responseLength is length (the whole text when negative).
void Complete(int32_t id, int32_t status, char* text, int32_t length) {
    HttpMutex_Lock();
    bool taken = false;
    for (HTTP_REQ_CONTEXT* request = Async_RequestList(); request; request = request->next) {
        if (request->requestId != id) continue;
        // The size counts the terminator, so "OK" with a length of -1 gives a capacity and a
        // length of 3.
        int32_t size = text ? static_cast<int32_t>(strlen(text)) + 1 : 0;
        ZV_FREE(request->responseData);
        request->responseData = reinterpret_cast<unsigned char*>(text);
        request->responseCapacity = size;
        request->responseLength = length < 0 ? size : length;
        request->httpStatus = status;
        // Set after the other fields and under the lock, so code that reads the request under the
        // same lock cannot find it complete with half an answer.
        request->state = HTTP_STATE_COMPLETE;
        taken = true;
        break;
    }
    HttpMutex_Unlock();
    // No request had this id, so the text is released here. The caller gives up the text either
    // way.
    if (!taken) ZV_FREE(text);
}

char* Copy(const char* text) { return ZVStrDup(text ? text : ""); }

void AnswerModal(int32_t answer) { g_modalAnswer = answer; }

void AnswerInput(int32_t answer) {
    // A cancelled input reports an empty result, not the default or what was typed so far.
    if (answer == 0) g_text[0] = '\0';
    Complete(g_currentId, answer != 0 ? 1 : 0, Copy(g_text), -1);
}

void AnswerQuestion(int32_t answer) { Complete(g_currentId, answer ? 1 : 0, Copy(answer ? "1" : ""), -1); }

void AnswerMessage(int32_t answer) { Complete(g_currentId, answer ? 1 : 0, Copy(answer ? "OK" : ""), -1); }

// Packs both fields into one response: name, terminator, password, terminator, with the name's
// length as responseLength. For "bob" and "pw" the joined text is "bob#pw"; the '#' at index 3
// then becomes a terminator, giving a capacity of 7, a length of 3 and a status of 4.
void AnswerLogin(int32_t answer) {
    size_t user = strlen(g_text);
    // A name of 1024 characters leaves no space for the separator and is answered like a cancel.
    // At 1023 the separator still fits, with a room of 0 for the password.
    if (answer == 0 || user >= kLoginSize - 1) {
        Complete(g_currentId, 0, Copy(""), 0);
    } else {
        char joined[kLoginSize];
        memcpy(joined, g_text, user);
        joined[user] = '#';
        size_t room = kLoginSize - 1 - user - 1;
        size_t pass = strnlen(g_password, room);
        memcpy(joined + user + 1, g_password, pass);
        joined[user + 1 + pass] = '\0';
        char* text = Copy(joined);
        Wipe(joined, sizeof joined);
        int32_t n = static_cast<int32_t>(user);
        int32_t status = 0;
        // An empty name keeps status 0, for which CompleteDialog reports both fields as empty.
        if (text && n > 0) {
            text[n] = '\0';
            status = n + 1;
        }
        // The whole text stays the response; its length marks the user name.
        HttpMutex_Lock();
        // Complete does not fit here: it measures the text with strlen, which would stop after the
        // name and leave the password out of the capacity.
        for (HTTP_REQ_CONTEXT* request = Async_RequestList(); request; request = request->next) {
            if (request->requestId != g_currentId) continue;
            ZV_FREE(request->responseData);
            request->responseData = reinterpret_cast<unsigned char*>(text);
            request->responseCapacity = text ? static_cast<int32_t>(user + 1 + pass + 1) : 0;
            request->responseLength = n;
            request->httpStatus = status;
            request->state = HTTP_STATE_COMPLETE;
            // The request owns the text now; clearing the pointer keeps the free after the unlock
            // from releasing it.
            text = nullptr;
            break;
        }
        HttpMutex_Unlock();
        ZV_FREE(text);
    }
    Wipe(g_text, sizeof g_text);
    Wipe(g_password, sizeof g_password);
}

char* ResponseText(const HTTP_REQ_CONTEXT* request, size_t length) {
    char* text = static_cast<char*>(ZV_ALLOC(length + 1, false));
    if (!text) return nullptr;
    if (length && request->responseData) memcpy(text, request->responseData, length);
    text[length] = '\0';
    return text;
}

// The cast relies on this callback being given to requests of type DIALOG_REQ_CONTEXT, as their
// constructor does. A message falls to the default case and reports just its id and status.
int32_t CompleteDialog(HTTP_REQ_CONTEXT* request, void*, int32_t* mapIndex) {
    DIALOG_REQ_CONTEXT* entry = static_cast<DIALOG_REQ_CONTEXT*>(request);
    double id = request->requestId, status = request->httpStatus;
    const unsigned char* data = request->responseData;
    size_t capacity = data ? static_cast<size_t>(request->responseCapacity) : 0;
    switch (entry->kind) {
        case kInput:
        case kQuestion: {
            size_t length = static_cast<size_t>(request->responseLength > 0 ? request->responseLength : 0);
            if (length > capacity) length = capacity;
            char* text = ResponseText(request, length);
            // The map carries the answer as text and as a number: "12.5" gives a value of 12.5,
            // while "abc" or a cancelled dialog gives 0.
            const char* result = text ? text : "";
            *mapIndex = CreateDsMap(4, "id", id, nullptr, "result", 0.0, result, "value", strtod(result, nullptr),
                                    nullptr, "status", status, nullptr);
            ZV_FREE(text);
            break;
        }
        case kLogin: {
            const char* user = "";
            const char* password = "";
            const char* whole = reinterpret_cast<const char*>(data);
            size_t n = static_cast<size_t>(request->responseLength > 0 ? request->responseLength : 0);
            if (whole && status > 0 && n < capacity) {
                user = whole;
                // With "bob" and "pw", n is 3 and the capacity 7, so the password starts at index
                // 4, inside the last index 6. The test keeps the pointer within the response.
                password = whole + n + 1 <= whole + capacity - 1 ? whole + n + 1 : "";
            }
            *mapIndex = CreateDsMap(4, "id", id, nullptr, "username", 0.0, user, "password", 0.0, password, "status",
                                    status, nullptr);
            break;
        }
        default:
            *mapIndex = CreateDsMap(2, "id", id, nullptr, "status", status, nullptr);
            break;
    }
    // The finished entry must leave the queue first; otherwise Oldest would return it again and
    // the same dialog would reopen.
    Unqueue(entry);
    DialogQuery_ShowNext();
    return ASYNC_EVENT_DIALOG;
}

int32_t Enqueue(int32_t kind, const char* first, const char* second, const char* third) {
    DIALOG_REQ_CONTEXT* entry = new DIALOG_REQ_CONTEXT(kind, first, second, third);
    int32_t id = entry->requestId;
    bool wasEmpty = g_queue == nullptr;
    entry->nextQueued = g_queue;
    g_queue = entry;
    // A dialog is shown at once just when nothing else is queued; a later one waits until
    // CompleteDialog has removed those before it. The entry is linked in first because
    // DialogQuery_ShowNext finds it through the queue.
    if (wasEmpty) DialogQuery_ShowNext();
    return id;
}

// Brackets a modal dialog: while it blocks the main loop, a connected
// debugger is still answered (by its own thread).
struct DebuggerServed {
    // Remembered from construction, so the stop matches the start even if the debugger connects or
    // disconnects while the dialog is open.
    bool started = Platform_Host.Debug_IsConnected();
    DebuggerServed() {
        if (started) Platform_Host.Debug_StartThread();
    }
    ~DebuggerServed() {
        if (started) Platform_Host.Debug_StopThread();
    }
    DebuggerServed(const DebuggerServed&) = delete;
    DebuggerServed& operator=(const DebuggerServed&) = delete;
};

// A modal dialog takes the window over; an asynchronous dialog that was on
// screen is shown again afterwards so that it still completes.
void AfterModal() {
    DialogWindow* w = DialogWindow_Instance;
    if (g_queue != nullptr && w != nullptr && !w->visible) {
        DIALOG_REQ_CONTEXT* oldest = Oldest();
        // An entry that is already answered may still be queued, waiting for CompleteDialog.
        // Showing it again would ask the user twice and could replace the answer.
        if (oldest && oldest->state != HTTP_STATE_COMPLETE) DialogQuery_ShowNext();
    }
}

void ShowMessageBox(const char* text) {
    // With no display the text goes to the console and the call returns without blocking.
    // AfterModal is not needed, as no dialog took the window.
    if (Run_Headless || DialogWindow_Instance == nullptr || DialogWindow_Instance->display == nullptr) {
        MainConsole->Output("ShowMessage: %s\n", text ? text : "");
        return;
    }
    {
        DebuggerServed served;
        DialogWindow_Instance->ShowMessage(Dialog_Caption(), text, nullptr, true);
    }
    AfterModal();
}

// The constructor of the static object below sets the hook during static initialisation, so no
// setup call is needed.
struct HookInstaller {
    HookInstaller() { g_ShowMessageHook = ShowMessageBox; }
} g_hookInstaller;

}  // namespace

void DialogQuery_ShowNext() {
    DIALOG_REQ_CONTEXT* entry = Oldest();
    if (entry == nullptr) return;
    g_currentId = entry->requestId;
    DialogWindow local;  // a dialog with no window answers through a disabled one
    DialogWindow* w = DialogWindow_Instance ? DialogWindow_Instance : &local;
    switch (entry->kind) {
        case kInput:
            // Refilled from the entry's own copy on each showing, since a modal input in between
            // may have overwritten the buffer. Text typed before the interruption is not kept.
            CopyInto(g_text, kTextSize, entry->defaultText);
            w->ShowInput(entry->caption, entry->text, g_text, AnswerInput, false);
            break;
        case kQuestion:
            w->ShowQuestion(entry->caption, entry->text, AnswerQuestion, false);
            break;
        case kMessage:
            w->ShowMessage(entry->caption, entry->text, AnswerMessage, false);
            break;
        default:
            CopyInto(g_text, kLoginSize, entry->caption);
            CopyInto(g_password, kLoginSize, entry->text);
            w->ShowLogin(g_text, g_password, AnswerLogin);
            break;
    }
}

int32_t DialogQuery_Input(const char* caption, const char* prompt, const char* defaultText) {
    return Enqueue(kInput, caption, prompt, defaultText);
}
int32_t DialogQuery_Question(const char* caption, const char* text) { return Enqueue(kQuestion, caption, text, nullptr); }
int32_t DialogQuery_Message(const char* caption, const char* text) { return Enqueue(kMessage, caption, text, nullptr); }
int32_t DialogQuery_Login(const char* user, const char* password) { return Enqueue(kLogin, user, password, nullptr); }

bool Dialog_InputString(const char* caption, const char* prompt, const char* defaultText, char** out) {
    CopyInto(g_text, kTextSize, defaultText);
    // Cleared so that a window that closes without calling AnswerModal counts as 0 and not as the
    // previous dialog's answer.
    g_modalAnswer = 0;
    DialogWindow local;
    DialogWindow* w = DialogWindow_Instance ? DialogWindow_Instance : &local;
    {
        DebuggerServed served;
        w->ShowInput(caption, prompt, g_text, AnswerModal, true);
    }
    // Copied before AfterModal, which may reopen a queued dialog and refill g_text. The copy is
    // made whatever the answer was, so the caller owns it in both cases and needs the return value
    // to tell them apart.
    if (out) *out = ZVStrDup(g_text);
    AfterModal();
    return g_modalAnswer != 0;
}

int32_t Dialog_Question(const char* caption, const char* text) {
    g_modalAnswer = 0;
    DialogWindow local;
    DialogWindow* w = DialogWindow_Instance ? DialogWindow_Instance : &local;
    {
        DebuggerServed served;
        w->ShowQuestion(caption, text, AnswerModal, true);
    }
    AfterModal();
    return g_modalAnswer;
}

// The action builtins' question box.
double ShowQuestion(const char*, const char* question) { return Dialog_Question(Dialog_Caption(), question); }

// The flag the runtime hands over is whether the error may be ignored (it is
// set for errors that are not fatal).
int ErrorForm_ShowModal(const char* text, bool mayIgnore) {
    g_modalAnswer = 0;
    if (Run_Headless || DialogWindow_Instance == nullptr || DialogWindow_Instance->display == nullptr) return 0;
    {
        DebuggerServed served;
        DialogWindow_Instance->ShowError(text, AnswerModal, mayIgnore);
    }
    // Called after the inner block has ended, so the debugger thread is stopped before a queued
    // dialog is shown again.
    AfterModal();
    // A form that cannot be ignored aborts whichever way it closed.
    return g_modalAnswer != 0 || !mayIgnore ? 1 : 0;
}
