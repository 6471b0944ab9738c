// Numbered binary buffers: a block of bytes with a cursor, read and written as
// typed little-endian values, and the table that numbers them. Game code
// reaches them through the buffer builtins; the rest of the runtime through
// GetIBuffer, CreateBuffer, CreateBufferFromMemory, FreeIBuffer and the
// string and block helpers below.
#pragma once
#include <cstdint>

#include "data/data.h"
#include "script/value.h"

// Buffer kinds (the value game code passes and the buffer keeps).
enum BufferKind : int32_t {
    BUFFER_FIXED = 0,    // refuses what passes the end
    BUFFER_GROW = 1,     // grows when a write passes the end
    BUFFER_WRAP = 2,     // positions past the end continue at 0
    BUFFER_FAST = 3,     // bytes only, no alignment
    BUFFER_VBUFFER = 4,  // as fixed; made from vertex buffers
};

// Data types 1 to 13, all little-endian.
enum BufferType : int32_t {
    BUFFER_U8 = 1,
    BUFFER_S8 = 2,
    BUFFER_U16 = 3,
    BUFFER_S16 = 4,
    BUFFER_U32 = 5,
    BUFFER_S32 = 6,
    BUFFER_F16 = 7,
    BUFFER_F32 = 8,
    BUFFER_F64 = 9,
    BUFFER_BOOL = 10,
    BUFFER_STRING = 11,  // text and its terminating NUL
    BUFFER_U64 = 12,
    BUFFER_TEXT = 13,    // text without a terminator (read like a string)
};

enum BufferSeek : int32_t {
    BUFFER_SEEK_START = 0,
    BUFFER_SEEK_RELATIVE = 1,
    BUFFER_SEEK_END = 2,
};

// Status codes of the typed operations.
constexpr int BUFFER_OK = 0;
constexpr int BUFFER_BAD_TYPE = -1;
constexpr int BUFFER_NO_ROOM = -2;
constexpr int BUFFER_TYPE_NOT_ALLOWED = -4;
// The number a read past the end leaves in its out value.
constexpr double BUFFER_READ_PAST_END = -3.0;

// Byte counts of types 1 to 12; 0 for strings, text and anything else.
int32_t Buffer_TypeSize(int32_t type);
// The alignment actually used for a requested one: a power of two, 1 to 1024.
int32_t Buffer_AlignmentForSize(int32_t requested);

class IBuffer {
public:
    // An empty grow buffer (no block, size 0, alignment 1) for a load or a
    // decode to fill.
    IBuffer();
    // A zero-filled buffer of that size, kind and (rounded) alignment.
    IBuffer(int32_t size, int32_t kind, int32_t alignment);
    // Wraps memory as both raw block and data; freed at destruction only when
    // owns is set.
    IBuffer(void* memory, int32_t size, int32_t kind, int32_t alignment, bool owns);
    virtual ~IBuffer();
    IBuffer(const IBuffer&) = delete;
    IBuffer& operator=(const IBuffer&) = delete;

    // Typed write at the (aligned) cursor: 0, -1 bad type, -2 no room.
    virtual int Write(int32_t type, const RValue* value);
    // Raw bytes at the cursor, type 1 only (else -4); no alignment, no wrap.
    virtual int WriteRaw(int32_t type, const void* bytes, int32_t count);
    // Typed read at the (aligned) cursor into out (released first): 0, or -1
    // with the number -3 when the value lies past the end.
    virtual int Read(int32_t type, RValue* out);
    // Moves the cursor; returns it.
    virtual int32_t Seek(int32_t base, int32_t offset);
    // Typed access at an offset; the cursor is not used.
    virtual void Peek(int32_t offset, int32_t type, RValue* out);
    virtual void Poke(int32_t offset, int32_t type, const RValue* value);
    // Files, base64, digests (buffer_files.cpp).
    virtual bool Save(const char* file, int32_t offset, int32_t size);
    virtual bool Load(const char* file, int32_t sourceOffset, int32_t sourceCount, int32_t destinationOffset);
    virtual void Base64Encode(RValue* out, int32_t offset, int32_t size);
    virtual bool Base64Decode(const char* text, int32_t destinationOffset, int32_t count);
    virtual void MD5(RValue* out, int32_t offset, int32_t count);
    virtual void SHA1(RValue* out, int32_t offset, int32_t count);
    // Reallocates to the new size, keeping what fits. Refused (false) for a
    // negative size, a buffer that does not own its memory, or one that an
    // asynchronous operation or a sound holds (user count above 0).
    virtual bool Resize(int32_t size);
    virtual void Copy(int32_t sourceOffset, int32_t count, IBuffer* destination, int32_t destinationOffset);
    virtual void Fill(int32_t offset, int32_t count, int32_t type, const RValue* value, int32_t stride, bool zeroGaps);
    // Surface pixels in and out (the drawing subsystem does the copy, through
    // the table in data.h): a surface that does not exist, or a buffer too
    // small for its pixels, leaves both as they are.
    virtual void GetSurface(int32_t surface, int32_t offset, int32_t rowGap);
    virtual void SetSurface(int32_t surface, int32_t offset);
    // New memory-manager blocks owned by the caller, or null.
    virtual unsigned char* Compress(int32_t offset, int32_t size, int32_t* outLength);
    virtual unsigned char* Decompress(int32_t* outLength);

    // Writes the text as a buffer_string (a null text as the text "\x04").
    int WriteString(const char* text);
    // Reads a buffer_string; a memory-manager copy of its text, or null.
    char* ReadString();
    // Raw copies of count x itemSize bytes at the cursor; the bytes moved.
    int32_t WriteBlock(const void* bytes, int32_t count, int32_t itemSize);
    int32_t ReadBlock(void* destination, int32_t count, int32_t itemSize);

    unsigned char* rawBlock = nullptr;  // the allocation (or wrapped memory)
    uint32_t capacity = 0;              // size + alignment: the raw block's length
    unsigned char* data = nullptr;      // rawBlock rounded up to the alignment
    int32_t size = 0;                   // addressable bytes
    int32_t alignment = 1;              // power of two, 1 to 1024
    int32_t kind = BUFFER_GROW;
    int32_t cursor = 0;
    int32_t usedSize = 0;               // one past the highest byte written, <= size
    int32_t wrapBase = 0;               // wrap buffers: stream offset of the block start, mod alignment
    RValue scratch;                     // passes plain text to the typed operations
    bool ownsData = true;
    int32_t userCount = 0;              // holders that forbid deletion and resizing

protected:
    // Cursor alignment of the typed operations; wraps a wrap buffer's cursor.
    void AlignCursor();
    // Copies n bytes at the cursor byte by byte round the end (wrap buffers).
    void WrapCopyIn(const unsigned char* bytes, int32_t n);
    void WrapCopyOut(unsigned char* bytes, int32_t n);
    void RaiseUsed(int64_t end);
};

// Kinds 0, 1, 2 and 4.
class Buffer_Standard : public IBuffer {
public:
    using IBuffer::IBuffer;
};

// Kind 3: bytes only, no alignment and no wrap base.
class Buffer_Fast : public IBuffer {
public:
    using IBuffer::IBuffer;
    ~Buffer_Fast() override;
    int Write(int32_t type, const RValue* value) override;
    int Read(int32_t type, RValue* out) override;
    void Peek(int32_t offset, int32_t type, RValue* out) override;
    void Poke(int32_t offset, int32_t type, const RValue* value) override;
};

// ---- the buffer table (buffer_table.cpp)

// The buffer in the slot, or null (index outside the table, empty or
// reserved slot).
IBuffer* GetIBuffer(int32_t index);
// Reserves the first empty slot (growing the table to 32, then doubling)
// under "Buffer_Alloc"; -1 when the table cannot grow.
int32_t Buffer_AllocSlot();
// Stores a buffer into a slot reserved by Buffer_AllocSlot.
void Buffer_FillSlot(int32_t index, IBuffer* buffer);
// Empties a reserved slot that will not be filled.
void Buffer_ReleaseSlot(int32_t index);
// A new buffer in a new slot; a kind outside 0 to 4 reports the fatal error
// and gives -1.
int32_t CreateBuffer(int32_t size, int32_t kind, int32_t alignment);
// Wraps the memory (no copy) in a fixed buffer of alignment 1, all of it used.
int32_t CreateBufferFromMemory(void* data, int32_t size, bool owns);
// Deletes the buffer and empties the slot. Refused (false) for an index that
// names no buffer and for a buffer that something still uses.
bool FreeIBuffer(int32_t index);
// Number of buffers in the table.
int32_t Buffer_Count();
// Number of slots in the table (empty ones included).
int32_t Buffer_TableCount();
// The buffer whose data starts at the address, or null.
IBuffer* Buffer_FindByData(const void* address);
// WriteRaw / Write on the buffer of an index; a bad index reports the fatal
// error "Illegal Buffer Index %d" and gives -1.
int Buffer_WriteRawByIndex(int32_t index, const void* bytes, int32_t count);
int Buffer_WriteByIndex(int32_t index, int32_t type, const RValue* value);
// Creates the "Buffer_Alloc" lock unless it exists.
void Buffer_InitLock();
// Creates the lock and registers the buffer builtins (start-up).
void Buffer_RegisterBuiltins();

// ---- copies (buffer.cpp)

// The general copy into a buffer; the destination offset after the last
// byte, or -1 when nothing could be copied.
int32_t Buffer_CopyMemoryToBuffer(IBuffer* buffer, const void* source, int32_t sourceLength, int32_t sourceOffset,
                                  int32_t count, int32_t destinationOffset, bool grow, bool destinationWraps,
                                  bool sourceWraps);
// The same with the buffer's own growth and wrap rules; false for a null source.
bool Buffer_CopyMemoryIntoBuffer(IBuffer* buffer, const void* source, int32_t sourceLength, int32_t sourceOffset,
                                 int32_t count, int32_t destinationOffset);
// The same copy between two plain blocks (no growth).
int32_t Buffer_CopyMemory(void* destination, int32_t destinationLength, const void* source, int32_t sourceLength,
                          int32_t sourceOffset, int32_t count, int32_t destinationOffset, bool destinationWraps,
                          bool sourceWraps);
// A new block holding count bytes from the offset: clamped to the used size,
// or with wraps set, read round the end of the size.
bool Buffer_CopyRegionOut(IBuffer* buffer, unsigned char** outBlock, int32_t* outLength, int32_t offset,
                          int32_t count, bool wraps);

// Whether the file (save area, then bundle) or the base64 text begins with
// "BUFF" and the 32-bit value 1; if so its first 20 bytes go to header (any
// bytes past the end of a shorter input read as 0).
bool Buffer_ProbeHeaderFile(const char* file, unsigned char header[20]);
bool Buffer_ProbeHeaderBase64(const char* text, unsigned char header[20]);

// Inflates the zlib stream of length bytes into a new memory-manager block
// owned by the caller, its byte count in *outLength. Null (after the inflate
// message) for a damaged stream, and as soon as the output would pass limit
// bytes (at most INT32_MAX, the limit IBuffer::Decompress uses).
unsigned char* Buffer_Inflate(const unsigned char* stream, int32_t length, int64_t limit, int32_t* outLength);

// ---- binary16
float Half_ToFloat(uint16_t half);
uint16_t Half_FromFloat(float value);
uint16_t Half_Add(uint16_t a, uint16_t b);
uint16_t Half_Multiply(uint16_t a, uint16_t b);

// --- Script values in save buffers. A value is its kind word ("buffer_s32")
// and, by kind: numbers and bools a "buffer_f64", strings a "buffer_string",
// arrays their row count and each row's length followed by its values,
// pointers and 64-bit integers a "buffer_u64", 32-bit integers a
// "buffer_s32"; other kinds (objects among them) are their kind alone.
// Writing: false when the buffer refused a field.
bool RValue_WriteToBuffer(const RValue* value, IBuffer* buffer);
// Reading into uninitialised storage: false, with the value undefined, when
// the buffer runs out or a count cannot be right for the bytes left.
bool RValue_ReadFromBuffer(RValue* value, IBuffer* buffer);
// How many script objects and methods (saved as their kind alone) were
// written since the last call; the count starts again at 0.
int32_t RValue_TakeUncarriedCount();

// The global part of a saved game: the global count, each global slot's
// value, then the per-global marks. Loading a save of another global count
// reports "Save game format has changed" and reads the running game's count;
// false when the save runs out or its mark count cannot be right.
bool Variable_Global_Save(IBuffer* buffer);
bool Variable_Global_Load(IBuffer* buffer);
// The same section read in two steps, so that a caller can check a whole save
// before anything changes. Parse reads it into a stage and gives null (no
// global changed, the cursor where it was) when the save runs out or a count
// cannot be right; a save of another global count reports "Save game format
// has changed" and then, with refuseOtherCount, gives null too. Commit stores the stage's values
// and marks and frees it; Discard frees it unused.
struct GlobalSaveStage;
GlobalSaveStage* Variable_Global_Parse(IBuffer* buffer, bool refuseOtherCount);
void Variable_Global_Commit(GlobalSaveStage* stage);
void Variable_Global_Discard(GlobalSaveStage* stage);
