// Asynchronous buffer saves and loads: files queued alone or in a named group
// (a folder of the save area) become one entry of the asynchronous request
// list, processed by the next asynchronous pass, whose event 72 carries a map
// of "id", "status" and "error".
#pragma once
#include <cstdint>

#include "data/async_requests.h"
#include "script/value.h"

// One queued file.
struct BufferAsyncFile {
    BufferAsyncFile* next;
    int32_t buffer;       // loads: the buffer that receives the bytes
    char* name;           // owned copy
    unsigned char* data;  // saves: owned copy of the bytes to write
    int32_t size;
    int32_t offset;
};

struct ASYNC_SAVE_LOAD_REQ_CONTEXT : HTTP_REQ_CONTEXT {
    ASYNC_SAVE_LOAD_REQ_CONTEXT();
    ~ASYNC_SAVE_LOAD_REQ_CONTEXT() override;

    BufferAsyncFile* files = nullptr;  // owned, newest first
    char* groupName = nullptr;         // owned copy
    bool save = false;
    int32_t status = 1;  // 0 once a file failed
    int32_t error = 0;
};

// The script-level steps; misuse is reported through the fatal error routine.
void BufferAsync_GroupBegin(const char* name);
// 1 for "subtitle", "slottitle" and "showdialog", else 0.
int32_t BufferAsync_GroupOption(const char* option, const RValue* value);
// The request id, or -1.
int32_t BufferAsync_GroupEnd();
// The request id when no group is open, else -1.
int32_t BufferAsync_QueueSave(int32_t buffer, const char* file, int32_t offset, int32_t size);
int32_t BufferAsync_QueueLoad(int32_t buffer, const char* file, int32_t offset, int32_t size);

// Makes the request from the pending list of its kind; -1 when refused.
int32_t BufferAsync_CreateRequest(bool save, const char* groupName);
// The request's poll step: does all its work, then marks it complete.
void BufferAsync_Process(HTTP_REQ_CONTEXT* request);
// Its completion: releases the loads' buffers and makes the event's map; 72.
int32_t BufferAsync_Complete(HTTP_REQ_CONTEXT* request, void* userData, int32_t* mapIndex);
