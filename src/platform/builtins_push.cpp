// The push-notification builtins. This platform has no local
// notifications: scheduling one says so, and every query answers -1. The
// event queue exists for platforms that deliver notifications; nothing
// fills it here.
#include <cstdint>
#include <mutex>

#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "foundation/threads.h"
#include "platform/platform.h"
#include "script/function_table.h"
#include "script/value.h"

namespace {

// Keeps a linked list of events behind one mutex and registers the script functions.
// Push_QueueEvent puts an event at the head and Push_PendingCount walks the list, both holding the
// lock from PushLock(). The script handlers never touch the list; they only write a number to
// their result.
struct PushEvent {
    PushEvent* next;
    uint8_t flag;
    int32_t type;
    char* text;
};

PushEvent* g_pushQueue = nullptr;  // newest first
Mutex* g_pushLock = nullptr;
std::once_flag g_pushLockMade;

// g_pushLock is null until the first call here, so code that needs the lock must come through this
// function. With call_once, threads that race to be first still share one Mutex.
Mutex* PushLock() {
    std::call_once(g_pushLockMade, [] { g_pushLock = new Mutex("PushQMutex"); });
    return g_pushLock;
}

void SetReal(RValue* result, double value) {
    // Release what the old value holds before its kind is overwritten; afterwards nothing would
    // show that it needed freeing.
    if (RValue_KindNeedsRelease(result->kind)) RValue_Free(result);
    RValue_SetReal(result, value);
}

void F_PushLocalNotification(RValue* result, CInstance*, CInstance*, int, RValue*) {
    SetReal(result, 0.0);
    MainConsole->Output("Push notification functionality not supported on this platform\n");
}

void F_PushNotSupported(RValue* result, CInstance*, CInstance*, int, RValue*) { SetReal(result, -1.0); }

}  // namespace

void Push_QueueEvent(uint8_t flag, int32_t type, const char* text) {
    auto* event = static_cast<PushEvent*>(ZV_ALLOC(sizeof(PushEvent), true));
    if (event == nullptr) return;
    event->flag = flag;
    event->type = type;
    event->text = MemoryManager_CopyText(text ? text : "");
    MainConsole->Output("Queue PushEvent: type=%d\n", type);
    // The event is filled in before locking, so the lock covers just the two pointer writes. After
    // A and then B the list runs B, A.
    MutexLock hold(PushLock());
    event->next = g_pushQueue;
    g_pushQueue = event;
}

int32_t Push_PendingCount() {
    MutexLock hold(PushLock());
    int32_t n = 0;
    for (PushEvent* e = g_pushQueue; e; e = e->next) ++n;
    return n;
}

void Push_RegisterFunctions() {
    DebugConsole->Output("InitPushFunctions...");
    Function_Add("push_local_notification", F_PushLocalNotification, 4);
    Function_Add("push_get_first_local_notification", F_PushNotSupported, 1);
    Function_Add("push_get_next_local_notification", F_PushNotSupported, 1);
    Function_Add("push_cancel_local_notification", F_PushNotSupported, 1);
    Function_Add("push_get_application_badge_number", F_PushNotSupported, 0);
    Function_Add("push_set_application_badge_number", F_PushNotSupported, 1);
}
