// TEMPORARY stand-in so the tree links; replaced by the pooled manager.
#include "foundation/memory_manager.h"
#include <cstdlib>
#include <cstring>
MemoryFailureCallback g_MemoryFailureCallback = nullptr;
void MemoryManager::Init() {}
void* MemoryManager::AllocBlock(uint64_t size, bool clear) { return clear ? calloc(1, size) : malloc(size); }
void* MemoryManager::Alloc(uint64_t size, const char*, int, bool clear) { return size ? AllocBlock(size, clear) : nullptr; }
void* MemoryManager::AllocAligned(uint64_t size, uint32_t, const char*, int, bool clear) { return AllocBlock(size, clear); }
void MemoryManager::Free(void* b) { free(b); }
void* MemoryManager::ReAlloc(void* b, uint64_t size, const char*, int) { return realloc(b, size); }
void* MemoryManager::ReAllocAndStore(void** p, uint64_t size, const char* f, int l) { return *p = ReAlloc(*p, size, f, l); }
bool MemoryManager::IsAllocated(void*) { return false; }
uint32_t MemoryManager::GetSize(void*) { return 0; }
int64_t MemoryManager::BytesInUse() { return 0; }
void MemoryManager::DumpMemory() {}
void MemoryManager::TrackEvent(const char*, ...) {}
void MemoryManager::PushTag(const char*) {}
void MemoryManager::PopTag() {}
void MemoryManager::NotePageAlloc(uint32_t, uint32_t) {}
void MemoryManager::NoteMainLoop() {}
void MemoryManager::NoteFrame() {}
