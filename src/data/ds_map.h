// The map: a dictionary from script values to script values in a chained
// hash of a fixed number of buckets (256 unless asked otherwise). A key's
// bucket is its CRC-32 hash (no final inversion) AND (buckets - 1); the map
// iterates bucket by bucket from 0, oldest entry first, and that order is
// visible to games, so it is reproduced exactly. The bucket count may be any
// positive number (a count that is not a power of two leaves some buckets
// unused), which is why the map keeps its own chains.
//
// Every operation expects the caller to hold "DsMutex", except Clear, which
// takes it itself. A value whose kind word carries a nested marker names a
// map or list that the map owns and destroys when it is cleared.
#pragma once
#include <cstdint>

#include "data/ds_value.h"
#include "script/value.h"

struct DsMapEntry {
    RValue key;
    RValue value;
};

class CDS_Map {
public:
    static constexpr int32_t kDefaultBuckets = 256;

    CDS_Map() : CDS_Map(kDefaultBuckets) {}
    // A count below 1 gives the default count.
    explicit CDS_Map(int32_t bucketCount);
    ~CDS_Map();
    CDS_Map(const CDS_Map&) = delete;
    CDS_Map& operator=(const CDS_Map&) = delete;

    DsMapEntry* Find(const RValue* key);
    // False, with nothing changed, when the key is present.
    bool Add(const RValue* key, const RValue* value);
    // A string key with the string value when text is given, else the real.
    bool AddCString(const char* key, const char* text, double real);
    // Stores whether or not the key exists. previous, when given, becomes a
    // copy of the old value (or of the new one for a new key); an existing
    // entry also takes the key exactly as passed.
    void Set(const RValue* key, const RValue* value, RValue* previous);
    // True when the key was present and its value replaced; else adds, false.
    bool Replace(const RValue* key, const RValue* value);
    // Removes the oldest entry of the key's bucket whose hash equals the
    // key's, without comparing keys. Nested structures are not destroyed.
    void Delete(const RValue* key);
    bool Exists(const RValue* key) { return Find(key) != nullptr; }
    bool Empty() const { return m_count == 0; }
    int32_t Size() const { return m_count; }

    DsMapEntry* FindFirst() const;
    DsMapEntry* FindLast() const;
    // The entry after (before) the first entry whose key compares equal; a
    // full walk that compares values, not hashes.
    DsMapEntry* FindNext(const RValue* key) const;
    DsMapEntry* FindPrevious(const RValue* key) const;

    // Destroys the structures the values mark, then frees every entry; the
    // bucket count stays.
    void Clear();
    // This map becomes a shallow copy of the source (entries in the source's
    // order, marker bits included). Copying a map onto itself changes nothing.
    void Copy(const CDS_Map* source);
    void WriteText(char** out) const;
    // Clears the map, then reads the hex form (ids 401 and 402) or the older
    // form (second character ':'). False, with the map left empty, for a null
    // or short text, another id, or a malformed text.
    bool ReadText(const char* text);
    // Key, then value, of every entry in iteration order.
    void VisitValues(DsValueVisitor visit, void* state);

    int32_t BucketCount() const { return m_mask + 1; }
    // Set while the map is being cleared, so that a nested structure that
    // (through others) names this map does not destroy it under the clear.
    bool IsClearing() const { return m_clearing; }

    // The key hash: CRC-32 without the final inversion over the key's bytes.
    static uint32_t KeyHash(const RValue* key);

private:
    struct Node {
        Node* prev;  // older in the bucket
        Node* next;  // newer in the bucket
        uint32_t hash;
        DsMapEntry entry;
    };
    struct Bucket {
        Node* first;
        Node* last;
    };

    Bucket* BucketOf(uint32_t hash) const { return &m_buckets[static_cast<int32_t>(hash & static_cast<uint32_t>(m_mask))]; }
    Node* FindNode(const RValue* key, uint32_t hash) const;
    // Appends a node holding copies of key and value (false without memory).
    bool Append(uint32_t hash, const RValue* key, const RValue* value);
    void Unlink(Node* node);
    Node* FirstNode() const;
    Node* NextNode(const Node* node) const;
    // Frees every entry and node without destroying nested structures.
    void FreeEntries();
    bool ReadOlderForm(const char* text);

    Bucket* m_buckets = nullptr;
    int32_t m_mask = -1;  // bucket count - 1; -1 when the buckets could not be had
    int32_t m_count = 0;
    bool m_clearing = false;
};
