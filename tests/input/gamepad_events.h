// The gamepad events waiting on the asynchronous list, read as
// "<event_type> <pad_index>" lines, oldest first; taking them also works the
// list off (no instance listens), which frees their maps.
#pragma once
#include <string>
#include <vector>

#include "data/async_requests.h"
#include "data/data.h"
#include "data/ds_map.h"
#include "script/value.h"

inline std::vector<std::string> TakePadEvents() {
    std::vector<std::string> events;
    HttpMutex_Lock();
    for (HTTP_REQ_CONTEXT* r = Async_RequestList(); r != nullptr; r = r->next) {
        const auto* data = static_cast<const AsyncEventData*>(r->userData);
        if (data == nullptr || data->eventNumber != 75) continue;
        CDS_Map* map = GetDsMap(data->mapIndex);
        if (map == nullptr) continue;
        RValue key;
        RValue_InitString(&key, "event_type");
        DsMapEntry* type = map->Find(&key);
        RValue_Free(&key);
        RValue_InitString(&key, "pad_index");
        DsMapEntry* index = map->Find(&key);
        RValue_Free(&key);
        std::string line = type && RValue_Kind(&type->value) == VALUE_STRING && type->value.str && type->value.str->text
                               ? type->value.str->text
                               : "?";
        line += " " + (index ? std::to_string(static_cast<int>(index->value.real)) : std::string("?"));
        events.push_back(line);
    }
    HttpMutex_Unlock();
    Async_ProcessRequests();
    return events;
}
