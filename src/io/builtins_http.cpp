// The HTTP builtins and their three completions (text, file, buffer), each
// handing asynchronous event 62 a map with the request's id, url, result,
// status code and response headers.
#include <json-c/json.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "data/buffer.h"
#include "data/data.h"
#include "data/json_codec.h"
#include "foundation/memory_manager.h"
#include "io/file_builtins.h"
#include "io/http_request.h"
#include "io/io.h"
#include "foundation/load_save.h"
#include "script/coercion.h"
#include "script/function_table.h"
#include "script/value.h"

namespace {

bool SchemeAllowed(const char* url) {
    return url && (strncmp(url, "http://", 7) == 0 || strncmp(url, "https://", 8) == 0);
}

// The cast is unchecked: a request passed here must really be an HTTP_REQ_CONTEXT_LINUX, or the
// fields read through it are meaningless.
HTTP_REQ_CONTEXT_LINUX* AsHttp(HTTP_REQ_CONTEXT* request) { return static_cast<HTTP_REQ_CONTEXT_LINUX*>(request); }

// "status": 0 when bytes came and the transfer did not fail.
double Status(HTTP_REQ_CONTEXT* request, bool ok) {
    // This reports on the transfer, not on the server's answer. A 404 page that arrived completely
    // still gives 0 here as long as transferFailed is unset, and the code itself travels as
    // http_status.
    return ok && !AsHttp(request)->transferFailed ? 0.0 : -1.0;
}

// The received bytes (none when the response passed the cap), as text: the
// block is terminated in place when it has room, so that a large body is
// not copied once more before the map takes its copy.
const char* Received(HTTP_REQ_CONTEXT* request, std::string* spare) {
    if (!request->responseData || request->responseLength <= 0 || AsHttp(request)->overCap) return "";
    // The terminator needs one byte beyond the data. With 10 bytes in a block of 16 it goes to
    // index 10, but with 16 of 16 it would land outside, so that case is copied into spare.
    if (request->responseLength < request->responseCapacity) {
        request->responseData[request->responseLength] = '\0';
        return reinterpret_cast<const char*>(request->responseData);
    }
    spare->assign(reinterpret_cast<const char*>(request->responseData), static_cast<size_t>(request->responseLength));
    // This pointer belongs to spare, so the caller must keep that string alive and unchanged while
    // using the text.
    return spare->c_str();
}

// The byte count the completions hand on: 0 once the response passed the cap.
int32_t Kept(HTTP_REQ_CONTEXT* request) {
    return request->responseData && !AsHttp(request)->overCap ? request->responseLength : 0;
}

// Leaves the index of the new map in mapIndex and returns the event to raise. CreateDsMap takes
// the entry count first, then a key, a number and a text for each entry, where a null text means
// the number is used. Adding an entry therefore means raising the count as well.
int32_t TextComplete(HTTP_REQ_CONTEXT* request, void*, int32_t* mapIndex) {
    std::string spare;
    const char* text = Received(request, &spare);
    *mapIndex = CreateDsMap(6, "id", static_cast<double>(request->requestId), nullptr, "url", 0.0,
                            request->url ? request->url : "", "result", 0.0, text, "http_status",
                            static_cast<double>(request->httpStatus), nullptr, "response_headers",
                            static_cast<double>(request->headerMap), nullptr, "status",
                            Status(request, request->responseLength > 0), nullptr);
    return ASYNC_EVENT_HTTP;
}

// The user data is the save path allocated by F_HttpGetFile, and the script gets that path as its
// result. The status depends on whether the write succeeded, not on the number of bytes received.
int32_t FileComplete(HTTP_REQ_CONTEXT* request, void* userData, int32_t* mapIndex) {
    const char* path = static_cast<const char*>(userData);
    // A response past the cap is not written at all.
    const bool written = path && !AsHttp(request)->overCap &&
                         LoadSave_WriteSaveFile(path, request->responseData, Kept(request));
    *mapIndex = CreateDsMap(6, "id", static_cast<double>(request->requestId), nullptr, "url", 0.0,
                            request->url ? request->url : "", "result", 0.0, path ? path : "", "http_status",
                            static_cast<double>(request->httpStatus), nullptr, "response_headers",
                            static_cast<double>(request->headerMap), nullptr, "status", Status(request, written),
                            nullptr);
    return ASYNC_EVENT_HTTP;
}

int32_t BufferComplete(HTTP_REQ_CONTEXT* request, void* userData, int32_t* mapIndex) {
    const int32_t index = userData ? *static_cast<int32_t*>(userData) : -1;
    // The buffer is looked up by index again now, because the script may have deleted it while the
    // transfer ran. In that case nothing is written and the result stays 0.
    IBuffer* buffer = GetIBuffer(index);
    double position = 0.0;
    if (buffer) {
        if (Kept(request) > 0) buffer->WriteBlock(request->responseData, Kept(request), 1);
        // The result is the buffer's cursor after the write, not the number of bytes, which is
        // reported separately as contentLength and sizeDownloaded.
        position = buffer->cursor;
    }
    *mapIndex = CreateDsMap(8, "id", static_cast<double>(request->requestId), nullptr, "url", 0.0,
                            request->url ? request->url : "", "result", position, nullptr, "http_status",
                            static_cast<double>(request->httpStatus), nullptr, "response_headers",
                            static_cast<double>(request->headerMap), nullptr, "contentLength",
                            static_cast<double>(Kept(request)), nullptr, "sizeDownloaded",
                            static_cast<double>(Kept(request)), nullptr, "status",
                            Status(request, request->responseLength > 0), nullptr);
    return ASYNC_EVENT_HTTP;
}

// The user data goes with the request, also when it ends without an event.
void FreeUserData(HTTP_REQ_CONTEXT* request) {
    // Serves both kinds of user data, the path of a file request and the index of a buffer
    // request, so both must come from the ZV allocator. Clearing the pointer leaves no reference
    // to the freed block.
    ZV_FREE(request->userData);
    request->userData = nullptr;
}

double Id() {
    // The request just made is at the head of the list.
    HttpMutex_Lock();
    HTTP_REQ_CONTEXT* head = Async_RequestList();
    // The id is read while the lock is still held, since head points into the shared list. An
    // empty list gives -1. Call this straight after making a request, or the head may be another
    // one.
    double id = head ? head->requestId : -1.0;
    HttpMutex_Unlock();
    return id;
}

// Returns at once with the request's id, which the script later compares with the id in the
// event's map. The body only arrives through TextComplete. A refused address leaves -1.
void F_HttpGet(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    HTTP_DebugFlag = true;
    File_SetReal(result, -1.0);
    const char* url = ZVArgString(argc, args, 0);
    if (!SchemeAllowed(url)) return;
    std::string copy = url;
    HTTP_Get(copy.c_str(), 0, TextComplete, FreeUserData, nullptr);
    File_SetReal(result, Id());
}

void F_HttpPostString(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    HTTP_DebugFlag = true;
    File_SetReal(result, -1.0);
    const char* url = ZVArgString(argc, args, 0);
    if (!SchemeAllowed(url)) return;
    std::string copy = url;
    const char* body = ZVArgString(argc, args, 1);
    // A missing body is posted as an empty text. No length is handed over, so the body ends at its
    // terminator.
    std::string text = body ? body : "";
    HTTP_Post(copy.c_str(), text.c_str(), TextComplete, FreeUserData, nullptr);
    File_SetReal(result, Id());
}

void F_HttpGetFile(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    HTTP_DebugFlag = true;
    File_SetReal(result, -1.0);
    const char* url = ZVArgString(argc, args, 0);
    if (!SchemeAllowed(url)) return;
    std::string copy = url;
    const char* name = ZVArgString(argc, args, 1);
    char* path = name ? LoadSave_SavePath(name) : nullptr;
    // A name refused by the save area starts nothing.
    if (!path) return;
    const char* cut = strrchr(path, '/');
    // Creates the target's folders before the download begins: /data/a/b.bin needs /data/a. A
    // separator at the very start is left out, since the part before it would be empty.
    if (cut && cut != path) SaveArea_CreateFolders(std::string(path, static_cast<size_t>(cut - path)).c_str());
    // Ownership of path passes to the request here, which is why this function does not free it.
    // FreeUserData does so when the request ends.
    HTTP_Get(copy.c_str(), 0, FileComplete, FreeUserData, path);
    File_SetReal(result, Id());
}

// The text of a header value as game code would print it.
std::string ValueText(json_object* value) {
    // json-c represents a JSON null as a null pointer, so such a header gets an empty value.
    if (!value) return "";
    switch (json_object_get_type(value)) {
    case json_type_string: return json_object_get_string(value);
    case json_type_double:
    case json_type_int:
    case json_type_boolean: {
        RValue number;
        // Numbers and booleans go through a script real so that they are formatted by the script's
        // own rules. A boolean true becomes 1.
        RValue_SetReal(&number, json_object_get_double(value));
        const char* text = ZVGetString(&number, 0);
        return text ? text : "";
    }
    // Arrays and objects come out as their JSON text.
    default: return json_object_get_string(value);
    }
}

// Settles the body first, then builds the header lines, and finally picks the completion. A text
// or a filled buffer is sent and answered as text, while an empty buffer is not sent but receives
// the response.
void F_HttpRequest(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    HTTP_DebugFlag = true;
    File_SetReal(result, -1.0);
    const char* urlArg = ZVArgString(argc, args, 0);
    std::string url = urlArg ? urlArg : "";
    const char* methodArg = ZVArgString(argc, args, 1);
    std::string method = methodArg ? methodArg : "GET";
    const int32_t headerMap = argc > 2 ? ZVGetInt32(args, 2) : -1;

    // The body: a text, else a buffer (its used bytes), else none.
    std::string textBody;
    bool isText = false;
    IBuffer* buffer = nullptr;
    int32_t bufferIndex = -1;
    // Upper limit for the body length, with -1 meaning none. A filled buffer starts it at its used
    // size, and a Content-Length header can then lower it.
    int64_t known = -1;
    if (argc > 3 && RValue_Kind(&args[3]) == VALUE_STRING && args[3].str && args[3].str->text &&
        args[3].str->text[0]) {
        isText = true;
        textBody = args[3].str->text;
    } else if (argc > 3 && (RValue_Kind(&args[3]) == VALUE_REAL || RValue_Kind(&args[3]) == VALUE_INT32 ||
                            RValue_Kind(&args[3]) == VALUE_INT64)) {
        bufferIndex = ZVGetInt32(args, 3);
        buffer = GetIBuffer(bufferIndex);
        if (buffer && buffer->usedSize != 0) known = buffer->usedSize;
    }

    std::string headers;
    {
        // Held while the map is looked up and converted, and released at the end of this block,
        // before any request is started.
        DsMutexHold ds;
        CDS_Map* map = headerMap >= 0 ? GetDsMap(headerMap) : nullptr;
        // The entries in the map's own order, keys as text.
        json_object* members = map ? JSON_FromMap(map) : nullptr;
        if (members) {
            // Two passes are needed because the final limit is known only after all headers were
            // seen. The pairs are copies, so they stay valid after the JSON object is released.
            std::vector<std::pair<std::string, std::string>> entries;
            json_object_object_foreach(members, key, value) {
                std::string v = ValueText(value);
                if (strcmp(key, "Content-Length") == 0) {
                    char* end = nullptr;
                    long long n = strtoll(v.c_str(), &end, 10);
                    // Takes the smaller of the header's number and the limit so far. For a buffer
                    // with 100 used bytes, 40 lowers it to 40 and 250 leaves it at 100. Text
                    // without leading digits or a negative number is ignored.
                    if (end != v.c_str() && n >= 0) known = known < 0 ? n : (n < known ? n : known);
                }
                entries.emplace_back(key, v);
            }
            json_object_put(members);
            for (auto& e : entries) {
                if (e.first == "Content-Length") {
                    // Writes the settled limit in place of the script's own number. For a filled
                    // buffer this equals the byte count sent below. With no limit, the original
                    // text is kept.
                    headers += e.first + ": " + (known >= 0 ? std::to_string(known) : e.second) + "\r\n";
                } else {
                    headers += e.first + ": " + e.second + "\r\n";
                }
            }
        }
    }
    if (!SchemeAllowed(url.c_str())) return;
    if (isText) {
        int32_t length = static_cast<int32_t>(textBody.size());
        // The limit can only shorten the body: 12 bytes of text with a limit of 5 send the first
        // 5, and a larger limit changes nothing.
        if (known >= 0 && known < length) length = static_cast<int32_t>(known);
        HTTP_Request(url.c_str(), method.c_str(), headers.c_str(), textBody.data(), TextComplete, FreeUserData,
                     nullptr, length);
    } else if (buffer && buffer->usedSize != 0) {
        int32_t length = buffer->usedSize;
        if (known >= 0 && known < length) length = static_cast<int32_t>(known);
        HTTP_Request(url.c_str(), method.c_str(), headers.c_str(), buffer->data, TextComplete, FreeUserData, nullptr,
                     length);
    } else if (buffer) {
        // The index needs its own block because the request outlives this call, so the address of
        // a local would no longer be valid when BufferComplete reads it. FreeUserData releases it.
        int32_t* target = static_cast<int32_t*>(ZV_ALLOC(sizeof(int32_t), false));
        // Without the block no request is made, and the script sees the -1 set at the start.
        if (!target) return;
        *target = bufferIndex;
        HTTP_Request(url.c_str(), method.c_str(), headers.c_str(), nullptr, BufferComplete, FreeUserData, target, 0);
    } else {
        // Neither a text nor a buffer: no body, and the text completion.
        HTTP_Request(url.c_str(), method.c_str(), headers.c_str(), nullptr, TextComplete, FreeUserData, nullptr, 0);
    }
    File_SetReal(result, Id());
}

// Answers with an empty text whatever was passed to the setter, which stores nothing.
void F_HttpGetRequestCrossorigin(RValue* result, CInstance*, CInstance*, int, RValue*) { ZVCreateString(result, ""); }
void F_HttpSetRequestCrossorigin(RValue*, CInstance*, CInstance*, int, RValue*) {}

}  // namespace

void HTTP_RegisterFunctions() {
    Function_Add("http_post_string", F_HttpPostString, 2);
    Function_Add("http_get", F_HttpGet, 1);
    Function_Add("http_get_file", F_HttpGetFile, 2);
    // Registered with four arguments, though F_HttpRequest checks argc before reading the header
    // map and the body and treats missing ones as absent.
    Function_Add("http_request", F_HttpRequest, 4);
    Function_Add("http_get_request_crossorigin", F_HttpGetRequestCrossorigin, 0);
    Function_Add("http_set_request_crossorigin", F_HttpSetRequestCrossorigin, 1);
}
