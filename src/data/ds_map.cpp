/*
 * Stores script values under script keys in hash buckets, each a doubly linked chain that grows at
 * its tail. KeyHash gives the hash that picks a bucket, and the node keeps it, so chains can be
 * walked and unlinked later without looking at the key again. Add, Set and Replace search with
 * FindNode before they call Append, while Copy and the older text form append without a search.
 * Delete takes out one node through Unlink, FreeEntries drops them all, and Clear first destroys
 * the nested structures that values mark. FirstNode and NextNode carry the walks for clearing,
 * copying, writing and stepping from key to key.
 */
#include "data/ds_map.h"

#include <cstring>

#include "data/ds_tables.h"
#include "foundation/digests.h"
#include "foundation/memory_manager.h"
#include "foundation/stream.h"
#include "script/coercion.h"

namespace {

// Hex digit value of the older map form: letters count from 'A' as 10, any
// other character from '0'.
inline int OlderDigit(char c) { return static_cast<unsigned char>(c) > 64 ? c - 55 : c - 48; }

inline bool EndsField(char c) { return c == '\0' || c == ',' || c == ':'; }

}  // namespace

// Keys that compare equal are found only if they also hash alike, because FindNode tests the hash
// first. Kinds without a case of their own are turned into a double, so such a key with the
// numeric value 5 hashes like the real 5.0.
uint32_t CDS_Map::KeyHash(const RValue* key) {
    switch (key->kind & KIND_MASK) {
    case VALUE_STRING: {
        const char* text = key->str && key->str->text ? key->str->text : "";
        return CRC32_Bytes(text, static_cast<int>(strlen(text)));
    }
    case VALUE_REAL:
        return CRC32_Bytes(&key->real, 8);
    case VALUE_ARRAY:
    case VALUE_PTR:
    case VALUE_VEC3:
    case VALUE_OBJECT:
    case VALUE_VEC4:
    case VALUE_VEC44:
    case VALUE_ACCESSOR:
        // Only the 8 bytes held in the value itself are hashed; nothing they may refer to is read.
        return CRC32_Bytes(&key->i64, 8);
    case VALUE_UNDEFINED:
    case VALUE_UNSET:
        // There are no bytes to hash here, so the fixed result puts these keys in bucket 0.
        return 0;
    default: {
        double d = RValue_AsReal(key);
        return CRC32_Bytes(&d, 8);
    }
    }
}

CDS_Map::CDS_Map(int32_t bucketCount) {
    if (bucketCount < 1) bucketCount = kDefaultBuckets;
    // Nothing here sets first and last, and every chain walk stops on null, so the block has to
    // come back zeroed.
    m_buckets = static_cast<Bucket*>(ZV_ALLOC(static_cast<uint64_t>(bucketCount) * sizeof(Bucket), true));
    // With 256 buckets the mask is 255, and hash 0x1234ABCD lands in bucket 0xCD, which is 205.
    // With 10 buckets the mask is 9 (binary 1001), so only buckets 0, 1, 8 and 9 are reached. A
    // mask of -1 makes lookups and inserts give up early and the bucket loops run zero times.
    m_mask = m_buckets ? bucketCount - 1 : -1;
}

CDS_Map::~CDS_Map() {
    // The nodes are reachable only through the bucket array, so they must go before it does.
    Clear();
    ZV_FREE(m_buckets);
}

CDS_Map::Node* CDS_Map::FindNode(const RValue* key, uint32_t hash) const {
    if (m_mask < 0) return nullptr;
    for (Node* node = BucketOf(hash)->first; node; node = node->next) {
        // Different keys can share a hash, so a match still needs the full comparison; testing the
        // hash first spares that call for most other nodes in the chain.
        if (node->hash == hash && DS_Compare(&node->entry.key, key) == 0) return node;
    }
    return nullptr;
}

// The result points into the node itself, so it lasts only until the entry is deleted or the map
// cleared. Changing the key through it would leave the stored hash out of step.
DsMapEntry* CDS_Map::Find(const RValue* key) {
    Node* node = FindNode(key, KeyHash(key));
    return node ? &node->entry : nullptr;
}

// Does not look for an equal key; callers that need unique keys search first. Linking at the tail
// keeps each chain oldest first, so of two equal keys FindNode returns the older.
bool CDS_Map::Append(uint32_t hash, const RValue* key, const RValue* value) {
    if (m_mask < 0) return false;
    Node* node = static_cast<Node*>(ZV_ALLOC(sizeof(Node), true));
    if (!node) return false;
    RValue_Copy(&node->entry.key, key);
    RValue_Copy(&node->entry.value, value);
    node->hash = hash;
    Bucket* bucket = BucketOf(hash);
    node->prev = bucket->last;
    node->next = nullptr;
    if (bucket->last) {
        bucket->last->next = node;
    } else {
        bucket->first = node;
    }
    bucket->last = node;
    ++m_count;
    return true;
}

bool CDS_Map::Add(const RValue* key, const RValue* value) {
    uint32_t hash = KeyHash(key);
    if (FindNode(key, hash)) return false;
    return Append(hash, key, value);
}

// Builds temporary values for Add. Append stores its own copies, so both temporaries are released
// here whether or not the key was new.
bool CDS_Map::AddCString(const char* key, const char* text, double real) {
    RValue k, v;
    RValue_InitString(&k, key);
    k.flags = 0;
    if (text) {
        RValue_InitString(&v, text);
        v.flags = 0;
    } else {
        RValue_SetReal(&v, real);
    }
    bool added = Add(&k, &v);
    DS_ReleaseValue(&k);
    DS_ReleaseValue(&v);
    return added;
}

void CDS_Map::Set(const RValue* key, const RValue* value, RValue* previous) {
    uint32_t hash = KeyHash(key);
    Node* node = FindNode(key, hash);
    if (!node) {
        if (previous) RValue_Assign(previous, value);
        Append(hash, key, value);
        return;
    }
    // The old value has to be handed out before the assignment below overwrites it.
    if (previous) RValue_Assign(previous, &node->entry.value);
    RValue_Assign(&node->entry.key, key);
    RValue_Assign(&node->entry.value, value);
}

bool CDS_Map::Replace(const RValue* key, const RValue* value) {
    uint32_t hash = KeyHash(key);
    Node* node = FindNode(key, hash);
    if (!node) {
        Append(hash, key, value);
        return false;
    }
    // Unlike Set, this leaves the stored key as it was.
    RValue_Assign(&node->entry.value, value);
    return true;
}

// Takes the node out of its chain without freeing it or its values. A missing neighbour means the
// node was at that end, so the bucket's own pointer moves instead.
void CDS_Map::Unlink(Node* node) {
    Bucket* bucket = BucketOf(node->hash);
    if (node->prev) {
        node->prev->next = node->next;
    } else {
        bucket->first = node->next;
    }
    if (node->next) {
        node->next->prev = node->prev;
    } else {
        bucket->last = node->prev;
    }
    --m_count;
}

void CDS_Map::Delete(const RValue* key) {
    if (m_mask < 0) return;
    uint32_t hash = KeyHash(key);
    for (Node* node = BucketOf(hash)->first; node; node = node->next) {
        if (node->hash != hash) continue;
        // Unlinking reads the node's hash and links, so it comes before the free. The return below
        // also matters: the loop step would read next from freed memory.
        Unlink(node);
        DS_ReleaseValue(&node->entry.key);
        DS_ReleaseValue(&node->entry.value);
        ZV_FREE(node);
        return;
    }
}

CDS_Map::Node* CDS_Map::FirstNode() const {
    for (int32_t b = 0; b <= m_mask; ++b) {
        if (m_buckets[b].first) return m_buckets[b].first;
    }
    return nullptr;
}

// Finds the bucket from the stored hash rather than the key, which lets Clear keep walking after
// it has released the key. For hash 0x1234ABCD and mask 255, the end of the chain in bucket 205
// leads to a search from bucket 206.
CDS_Map::Node* CDS_Map::NextNode(const Node* node) const {
    if (node->next) return node->next;
    for (int32_t b = static_cast<int32_t>(node->hash & static_cast<uint32_t>(m_mask)) + 1; b <= m_mask; ++b) {
        if (m_buckets[b].first) return m_buckets[b].first;
    }
    return nullptr;
}

DsMapEntry* CDS_Map::FindFirst() const {
    Node* node = FirstNode();
    return node ? &node->entry : nullptr;
}

DsMapEntry* CDS_Map::FindLast() const {
    for (int32_t b = m_mask; b >= 0; --b) {
        if (m_buckets[b].last) return &m_buckets[b].last->entry;
    }
    return nullptr;
}

DsMapEntry* CDS_Map::FindNext(const RValue* key) const {
    for (Node* node = FirstNode(); node; node = NextNode(node)) {
        if (DS_Compare(key, &node->entry.key) == 0) {
            Node* next = NextNode(node);
            return next ? &next->entry : nullptr;
        }
    }
    return nullptr;
}

DsMapEntry* CDS_Map::FindPrevious(const RValue* key) const {
    // Trails one entry behind the walk, so a match on the very first entry gives null.
    Node* before = nullptr;
    for (Node* node = FirstNode(); node; node = NextNode(node)) {
        if (DS_Compare(key, &node->entry.key) == 0) return before ? &before->entry : nullptr;
        before = node;
    }
    return nullptr;
}

void CDS_Map::FreeEntries() {
    for (int32_t b = m_mask; b >= 0; --b) {
        Node* node = m_buckets[b].first;
        while (node) {
            // The link must be read before the node is freed.
            Node* next = node->next;
            DS_ReleaseValue(&node->entry.key);
            DS_ReleaseValue(&node->entry.value);
            ZV_FREE(node);
            --m_count;
            node = next;
        }
        m_buckets[b].first = m_buckets[b].last = nullptr;
    }
}

void CDS_Map::Clear() {
    DsMutexHold hold;
    // The flag is put back to its earlier state instead of to false, so a clear that runs inside
    // another clear of this map does not end the outer one's protection.
    bool wasClearing = m_clearing;
    m_clearing = true;
    // This pass frees no nodes, so the walk stays valid while nested structures are destroyed;
    // FreeEntries removes the nodes afterwards and releases slots that are already undefined.
    for (Node* node = FirstNode(); node; node = NextNode(node)) {
        RValue* value = &node->entry.value;
        if (value->kind & (DS_NESTED_MAP | DS_NESTED_LIST)) DS_DestroyNested(value);
        DS_ReleaseValue(&node->entry.key);
        // The marker bits have done their work once the nested structure is destroyed; dropping
        // them leaves the plain kind for the release.
        value->kind &= KIND_MASK;
        DS_ReleaseValue(value);
    }
    FreeEntries();
    m_clearing = wasClearing;
}

void CDS_Map::Copy(const CDS_Map* source) {
    if (!source || source == this) return;
    // FreeEntries is used rather than Clear, so maps and lists marked by the old values are not
    // destroyed.
    FreeEntries();
    for (Node* node = source->FirstNode(); node; node = source->NextNode(node))
        Append(KeyHash(&node->entry.key), &node->entry.key, &node->entry.value);
}

void CDS_Map::WriteText(char** out) const {
    CStream stream(0);
    stream.WriteInteger(DS_ID_MAP);
    stream.WriteInteger(m_count);
    for (Node* node = FirstNode(); node; node = NextNode(node)) {
        DS_WriteValue(&stream, &node->entry.key);
        DS_WriteValue(&stream, &node->entry.value);
    }
    *out = stream.ToHex();
}

bool CDS_Map::ReadText(const char* text) {
    Clear();
    // Testing the first character before the second keeps a one-character text from being read
    // past its terminator.
    if (!text || text[0] == '\0' || text[1] == '\0') return false;
    bool ok;
    if (text[1] == ':') {
        ok = ReadOlderForm(text);
    } else {
        CStream stream(0);
        stream.FromHex(text);
        ok = false;
        int32_t count;
        if (DS_StreamLeft(&stream) >= 4) {
            int32_t id = stream.ReadInteger();
            // Key and value records take at least 4 bytes each.
            ok = (id == DS_ID_MAP || id == DS_ID_MAP - 1) && DS_ReadCount(&stream, 8, &count);
            // Both start undefined so that the releases after the loop are valid even when the
            // count is 0 or the first read fails.
            RValue key, value;
            RValue_SetUndefined(&key);
            RValue_SetUndefined(&value);
            for (int32_t i = 0; ok && i < count; ++i) {
                ok = DS_ReadValue(&key, &stream, DS_FORM_CURRENT) && DS_ReadValue(&value, &stream, DS_FORM_CURRENT);
                // Add ignores a key that is already present, so the first of several equal keys in
                // the text wins.
                if (ok) Add(&key, &value);
            }
            DS_ReleaseValue(&key);
            DS_ReleaseValue(&value);
        }
    }
    // Entries read before the failure are dropped here, which lets the readers return false
    // without tidying the map.
    if (!ok) Clear();
    return ok;
}

bool CDS_Map::ReadOlderForm(const char* text) {
    // Each entry: flag, one skipped character, key field, separator, value
    // field, separator. Fields end at a zero, ',' or ':'. Every step checks
    // for the terminator, so the walk never passes the end of the text.
    size_t p = 0;
    for (;;) {
        char flag = text[p];
        if (flag == '\0' || text[p + 1] == '\0') return false;
        p += 2;
        // Bit 1 marks the key as a string and bit 2 the value: '0' means two numbers, '1' a string
        // key, '2' a string value and '3' both. For example, "1:6162,3FF0000000000000:" gives the
        // key "ab" and the value 1.0.
        int kinds = (flag - '0');
        RValue fields[2];
        for (int f = 0; f < 2; ++f) {
            size_t start = p;
            while (!EndsField(text[p])) ++p;
            size_t length = p - start;
            bool isString = (kinds & (f == 0 ? 1 : 2)) != 0;
            if (isString) {
                size_t bytes = length / 2;
                char* decoded = static_cast<char*>(ZV_ALLOC(bytes + 1, false));
                if (!decoded) {
                    if (f == 1) DS_ReleaseValue(&fields[0]);
                    return false;
                }
                for (size_t i = 0; i < bytes; ++i)
                    decoded[i] = static_cast<char>(OlderDigit(text[start + 2 * i]) * 16 + OlderDigit(text[start + 2 * i + 1]));
                decoded[bytes] = '\0';
                fields[f].str = RefString_Create(decoded, static_cast<int32_t>(bytes));
                fields[f].flags = 0;
                fields[f].kind = VALUE_STRING;
                ZV_FREE(decoded);
            } else {
                // Up to 8 pairs, most significant byte first.
                if (length > 16) {
                    if (f == 1) DS_ReleaseValue(&fields[0]);
                    return false;
                }
                uint64_t bits = 0;
                for (size_t i = 0; i < length / 2; ++i) {
                    uint64_t byte = static_cast<uint8_t>(OlderDigit(text[start + 2 * i]) * 16 + OlderDigit(text[start + 2 * i + 1]));
                    // The first pair fills the top byte and absent pairs stay zero, so "4000"
                    // gives 0x4000000000000000, which is 2.0, and an empty field gives 0.0.
                    bits |= byte << (56 - 8 * i);
                }
                double d;
                memcpy(&d, &bits, sizeof d);
                RValue_SetReal(&fields[f], d);
            }
            if (f == 0 && text[p] == '\0') {
                // The text ends before the entry's value.
                DS_ReleaseValue(&fields[0]);
                return false;
            }
            if (f == 0) ++p;  // the separator between key and value
        }
        // Equal keys are not filtered here, unlike in the hex form: each entry in the text gets
        // its own node.
        Append(KeyHash(&fields[0]), &fields[0], &fields[1]);
        DS_ReleaseValue(&fields[0]);
        DS_ReleaseValue(&fields[1]);
        // The value's closing separator: the end, or one more character.
        if (text[p] == '\0') return true;
        ++p;
        if (text[p] == '\0') return true;
    }
}

void CDS_Map::VisitValues(DsValueVisitor visit, void* state) {
    for (Node* node = FirstNode(); node; node = NextNode(node)) {
        visit(&node->entry.key, state);
        visit(&node->entry.value, state);
    }
}
