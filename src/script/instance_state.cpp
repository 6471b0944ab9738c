// The instance state the interpreter reads directly: the id map and the
// record's flag word, id and object index (CInstanceCore), the with-instance
// list linked through each instance's with-node, and the globals naming the
// event being performed.
#include <cstddef>

#include "script/script.h"
#include "script/script_object.h"

CChainedHash<CInstance> Instance_IdMap(512);

int32_t Event_CurrentObject = -1;
int32_t Event_CurrentType = 0;
int32_t Event_CurrentNumber = -1;
int32_t Event_CurrentAction = 0;

CInstance* Instance_Find(int32_t id) { return Instance_IdMap.Find(id); }

// Either flag is enough to make an instance inactive: 0x12, deactivated and visible, gives false,
// while 0x10 alone gives true.
bool Instance_IsActive(const CInstance* instance) {
    return !(Instance_Core(instance)->i_flags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED));
}

bool Instance_IsDestroyed(const CInstance* instance) {
    return (Instance_Core(instance)->i_flags & INSTANCE_DESTROYED) != 0;
}

int32_t Instance_Id(const CInstance* instance) { return Instance_Core(instance)->i_id; }

int32_t Instance_ObjectIndex(const CInstance* instance) { return Instance_Core(instance)->i_objectIndex; }

// ---------------------------------------------------------------- the with-instance list

namespace {

// The sentinel: the list is empty when it links to itself.
CInstanceListNode g_head = {&g_head, &g_head, nullptr};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
constexpr size_t kNodeOffset = offsetof(CInstanceCore, i_withNode);
#pragma GCC diagnostic pop

// Steps back from the embedded node to the start of its record. It must not be given g_head, which
// lies in no instance.
CInstance* InstanceOf(CInstanceListNode* node) {
    return reinterpret_cast<CInstance*>(reinterpret_cast<char*>(node) - kNodeOffset);
}

void Unlink(CInstanceListNode* node) {
    // The neighbours are joined first, since Reset overwrites the links they are reached through.
    node->prev->next = node->next;
    node->next->prev = node->prev;
    node->Reset();
}

}  // namespace

void WithList_Clear() {
    CInstanceListNode* node = g_head.next;
    while (node != &g_head) {
        // The successor is read before Reset, which would otherwise leave the walk stuck on a node
        // linked to itself.
        CInstanceListNode* next = node->next;
        node->Reset();
        node = next;
    }
    g_head.next = &g_head;
    g_head.prev = &g_head;
}

// With A, B, C listed, moving A gives B, C, A and returns true; a new instance is appended and
// returns false. Unlinking first keeps an instance from being listed twice.
bool WithList_MoveToTail(CInstance* instance) {
    CInstanceListNode* node = &Instance_Core(instance)->i_withNode;
    const bool wasIn = node->owner == &g_head;
    if (wasIn) Unlink(node);
    node->prev = g_head.prev;
    node->next = &g_head;
    g_head.prev->next = node;
    g_head.prev = node;
    node->owner = &g_head;
    return wasIn;
}

void WithList_Remove(CInstance* instance) {
    CInstanceListNode* node = &Instance_Core(instance)->i_withNode;
    // The owner test makes removing an unlisted instance harmless, which the instance destructor
    // depends on.
    if (node->owner == &g_head) Unlink(node);
}

int WithList_Count() {
    int count = 0;
    for (CInstanceListNode* node = g_head.next; node != &g_head; node = node->next) ++count;
    return count;
}

// Empties the list while writing each instance's predecessor, so the output lags one behind: A, B,
// C writes null, A, B, leaves C in currentInstance and returns output advanced by 3. The caller
// must provide one slot per listed instance. An empty list writes nothing and leaves
// currentInstance as it was.
CInstance** WithList_Drain(CInstance** output, CInstance** currentInstance) {
    CInstance* previous = nullptr;
    CInstanceListNode* node = g_head.next;
    while (node != &g_head) {
        CInstanceListNode* next = node->next;
        *output++ = previous;
        previous = InstanceOf(node);
        *currentInstance = previous;
        node->Reset();
        node = next;
    }
    g_head.next = &g_head;
    g_head.prev = &g_head;
    return output;
}
