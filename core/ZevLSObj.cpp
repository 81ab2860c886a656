// Object root, class registry and the tagged-chunk object stream format.
#include "ZevLSObj.h"

#include "ZevBitmap.h"
#include "ZevNameTable.h"
#include "ZevTree.h"

#include <cfloat>
#include <cmath>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

// ---- TZevObject ----------------------------------------------------------------------------------------------

std::int32_t TZevObject::AddRef()
{
    // The increment is done on the unsigned value, so at the top of the range it wraps instead of
    // overflowing a signed int; a wrapped count is negative, and Release then only logs.
    refCount = static_cast<std::int32_t>(static_cast<std::uint32_t>(refCount) + 1u);
    return refCount;
}

std::int32_t TZevObject::Release()
{
    // An object at 0 or below is parked or already on its way out: deleting it again would free it twice.
    if (refCount <= 0) {
        ZevDebugLog("TZevObject::Release: count already 0\n");
        return 0;
    }
    // Once this reaches 0 the object is gone: a caller that gets 0 back must not touch the pointer
    // again.
    if (--refCount == 0) {
        delete this;
        return 0;
    }
    return refCount;
}

// ---- Class registry --------------------------------------------------------------------------------------------

namespace {

// Bucket = the name's last character, so names ending alike share a bucket; lookups compare whole texts.
class TZevClassRegistry : public TZevHashTable {
public:
    // The bucket is the byte value of the last character, 0 to 255: "TZevLSObj" falls in bucket
    // 106 ('j'), and the empty name falls in 0.
    int Hash(const void* key) const override
    {
        const char* name = static_cast<const char*>(key);
        const std::size_t n = std::strlen(name);
        return n ? static_cast<unsigned char>(name[n - 1]) : 0;
    }
    bool Equal(const void* entryKey, const void* key) const override
    {
        return std::strcmp(static_cast<const char*>(entryKey), static_cast<const char*>(key)) == 0;
    }
};

// Created by the first InsertClassRecord and set back to null by FreeClassRegistry, after which
// every lookup finds nothing.
TZevClassRegistry* ClassRegistry = nullptr;

// A null text gives a null copy. The copy comes from malloc because FreeRecordNames releases it
// with free; a failed allocation also gives null.
char* CopyName(const char* text)
{
    if (!text)
        return nullptr;
    const std::size_t n = std::strlen(text);
    char* copy = static_cast<char*>(std::malloc(n + 1));
    if (copy)
        std::memcpy(copy, text, n + 1);
    return copy;
}

// The fields are nulled so that a second call frees nothing twice, since free of null does
// nothing.
void FreeRecordNames(TZevClassRecord* record)
{
    std::free(record->name);
    std::free(record->parentName);
    record->name = nullptr;
    record->parentName = nullptr;
}

// Takes the registry entry of this record out (and frees it); false when the record is not entered.
bool RemoveRecordEntry(TZevClassRecord* record)
{
    // The table is walked in full and entries are matched by record pointer, not by name; only the
    // first matching entry is removed.
    if (!ClassRegistry)
        return false;
    bool found = false;
    ClassRegistry->ForEach([&](TZevHashEntry* e) {
        if (!found && e->value == record) {
            TZevHashTable::Unlink(e);
            delete e;
            found = true;
        }
    });
    return found;
}

} // namespace

// The entry's key is record->name itself, not a copy, so the entry must leave the registry before
// those names are freed.
void InsertClassRecord(TZevClassRecord* record)
{
    if (!record || !record->name)
        return;
    if (!ClassRegistry)
        ClassRegistry = new TZevClassRegistry();
    // A record without a name is never entered, so every key in the table is a valid text for Hash
    // and Equal.
    ClassRegistry->Add(new TZevHashEntry(record->name, record));
}

void RegisterClassRecord(TZevClassRecord* record, const char* name, const char* parentName, TZevFactory factory)
{
    if (!record || !name)
        return;
    // Names are freed only after the entry that points at them is gone; a record that was never
    // entered keeps whatever its fields held and is simply overwritten.
    if (RemoveRecordEntry(record))
        FreeRecordNames(record);
    record->name = CopyName(name);
    record->parentName = CopyName(parentName);
    record->factory = factory;
    record->reserved = 0;
    InsertClassRecord(record);
}

// Null for a null name, or before anything was registered.
TZevClassRecord* FindClassRecord(const char* name)
{
    if (!name || !ClassRegistry)
        return nullptr;
    TZevHashEntry* e = ClassRegistry->Find(name);
    return e ? static_cast<TZevClassRecord*>(e->value) : nullptr;
}

// A record registered without a factory is treated like an unknown name.
TZevLSObj* CreateObjectByName(const char* name)
{
    TZevClassRecord* record = FindClassRecord(name);
    if (!record || !record->factory)
        return nullptr;
    return record->factory();
}

void FreeClassRegistry()
{
    if (!ClassRegistry)
        return;
    // The records themselves are static and stay, but their names are freed and nulled, so a
    // record left over after this has no name.
    ClassRegistry->ForEach([](TZevHashEntry* e) {
        TZevClassRecord* record = static_cast<TZevClassRecord*>(e->value);
        TZevHashTable::Unlink(e);
        delete e;
        FreeRecordNames(record);
    });
    delete ClassRegistry;
    ClassRegistry = nullptr;
}

// Filled in by ZevLSObjInit; until then its name and factory are null.
TZevClassRecord TZevLSObjClassRecord;

// The object it makes refers to TZevLSObjClassRecord, so Save can write "TZevLSObj" as its class
// name.
TZevLSObj* CreateTZevLSObj()
{
    return ZevCreateRegistered<TZevLSObj>(&TZevLSObjClassRecord);
}

// ---- Raw values and texts --------------------------------------------------------------------------------------

namespace {

// A zero length succeeds without calling the stream; otherwise only a Read that returns 1 counts
// as success.
bool ReadBytes(TZevStream* stream, void* buffer, std::int32_t n)
{
    return n == 0 || stream->Read(buffer, n) == 1;
}

bool WriteBytes(TZevStream* stream, const void* buffer, std::int32_t n)
{
    return n == 0 || stream->Write(buffer, n) == 1;
}

// Reads a zero-terminated text of at most `limit` characters into `buffer` (limit + 1 bytes).
bool ReadZeroTerminated(TZevStream* stream, char* buffer, std::int32_t limit)
{
    // At most limit + 1 bytes are read, so limit 259 allows 259 characters plus the zero in 260
    // bytes; a run with no zero is refused, so a successful read always leaves a terminated text.
    for (std::int32_t i = 0; i <= limit; ++i) {
        if (!ReadBytes(stream, &buffer[i], 1))
            return false;
        if (buffer[i] == 0)
            return true;
    }
    return false;
}

// A length field of a text: not negative and within what the stream still holds.
bool ReadLength(TZevStream* stream, std::int32_t* length)
{
    // The field's own 4 bytes are already read when the bound is taken: with size 100 and the
    // position at 40, a length of 60 is accepted and 61 is refused.
    std::int32_t n = 0;
    if (!ReadInt32(stream, &n) || n < 0 || n > StreamBytesLeft(stream))
        return false;
    *length = n;
    return true;
}

} // namespace

std::int32_t StreamBytesLeft(TZevStream* stream)
{
    // A failed Tell (negative) or a position at or past the end both give 0, so every length
    // checked against this is refused.
    const std::int32_t size = stream->GetSize();
    const std::int32_t at = stream->Tell();
    return (at >= 0 && size > at) ? size - at : 0;
}

bool WriteUInt32(TZevStream* stream, std::uint32_t value)
{
    // The least significant byte comes first: 0x11223344 is written as the bytes 44 33 22 11.
    const unsigned char b[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    return WriteBytes(stream, b, 4);
}

bool ReadUInt32(TZevStream* stream, std::uint32_t* value)
{
    unsigned char b[4];
    if (!ReadBytes(stream, b, 4))
        return false;
    *value = std::uint32_t(b[0]) | (std::uint32_t(b[1]) << 8) | (std::uint32_t(b[2]) << 16) |
             (std::uint32_t(b[3]) << 24);
    return true;
}

bool WriteInt32(TZevStream* stream, std::int32_t value)
{
    return WriteUInt32(stream, static_cast<std::uint32_t>(value));
}

bool ReadInt32(TZevStream* stream, std::int32_t* value)
{
    // The word is taken as two's complement: 0xFFFFFFFF reads back as -1.
    std::uint32_t u = 0;
    if (!ReadUInt32(stream, &u))
        return false;
    *value = static_cast<std::int32_t>(u);
    return true;
}

bool WriteCString(TZevStream* stream, const char* text)
{
    // A null text is length 1 with one zero byte, while the empty text is length 0, so the two
    // differ on the wire.
    if (!text) {
        const char zero = 0;
        return WriteInt32(stream, 1) && WriteBytes(stream, &zero, 1);
    }
    const std::size_t n = std::strlen(text);
    // A text too long for the 32-bit length field is refused before anything is written.
    if (n > 0x7FFFFFFF)
        return false;
    return WriteInt32(stream, static_cast<std::int32_t>(n)) &&
           WriteBytes(stream, text, static_cast<std::int32_t>(n));
}

bool WriteString(TZevStream* stream, const TZevString& text)
{
    return WriteCString(stream, text.CStr());
}

namespace {

// Our writers put no zero byte inside a text: the null text is the one byte 0, any other is its characters. A zero
// inside one would cut it short wherever it is used or written again, so that a name read back would name
// something else than the name saved; such a text is refused, and the log says where the zero stands.
bool TextHasNoInnerZero(const char* buffer, std::int32_t n)
{
    // Texts of length 0 or 1 are not searched: the single zero byte is how WriteCString stores a
    // null text, so it must be accepted.
    const void* zero = n > 1 ? std::memchr(buffer, 0, static_cast<std::size_t>(n)) : nullptr;
    if (zero == nullptr)
        return true;
    std::string line = "object stream: a text of " + std::to_string(n) + " bytes holds a zero byte at " +
                       std::to_string(static_cast<const char*>(zero) - buffer) + " (\"";
    // Only the first 60 bytes are shown, with control bytes and DEL replaced by '?', so the log
    // line stays short and printable.
    for (std::int32_t i = 0; i < n && i < 60; ++i)
        line += static_cast<unsigned char>(buffer[i]) < 0x20 || buffer[i] == 0x7F ? '?' : buffer[i];
    line += n > 60 ? "...\"" : "\"";
    line += "), which no writer puts there; the text is refused\n";
    ZevDebugLog(line.c_str());
    return false;
}

} // namespace

bool ReadString(TZevStream* stream, TZevString* text)
{
    std::int32_t n = 0;
    if (!ReadLength(stream, &n))
        return false;
    // The text is read into a local, so *text keeps its old value on any failure.
    TZevString read;
    char* buffer = read.GetBuffer(n);
    if (!buffer || !ReadBytes(stream, buffer, n) || !TextHasNoInnerZero(buffer, n))
        return false;
    *text = std::move(read);
    return true;
}

TZevString ReadString(TZevStream* stream)
{
    TZevString text;
    // The success flag is dropped; callers that must detect a damaged stream use the bool
    // overload.
    ReadString(stream, &text);
    return text;
}

bool ReadCString(TZevStream* stream, char** text)
{
    std::int32_t n = 0;
    if (!ReadLength(stream, &n))
        return false;
    // ReadLength has already bounded n by the bytes left, so the allocation never exceeds the
    // remaining stream plus one byte.
    char* buffer = static_cast<char*>(std::malloc(static_cast<std::size_t>(n) + 1));
    if (!buffer)
        return false;
    if (!ReadBytes(stream, buffer, n) || !TextHasNoInnerZero(buffer, n)) {
        std::free(buffer);
        return false;
    }
    // Stream texts carry no terminator, so one is added after the n bytes.
    buffer[n] = 0;
    *text = buffer;
    return true;
}

bool WriteFloat(TZevStream* stream, const float* value)
{
    // Nine significant digits bring every float back exactly; to_chars is independent of the locale.
    char text[64];
    // One byte is held back for the terminator stored at r.ptr. For example, 0.1f becomes
    // "0.100000001" and is written as 12 bytes with its zero.
    const std::to_chars_result r = std::to_chars(text, text + sizeof text - 1, *value, std::chars_format::general, 9);
    if (r.ec != std::errc())
        return false;
    *r.ptr = 0;
    return WriteBytes(stream, text, static_cast<std::int32_t>(r.ptr - text) + 1);
}

bool ReadFloat(TZevStream* stream, float* value)
{
    // The text, including its zero byte, must fit in ZevMaxStreamName + 1 bytes.
    char text[ZevMaxStreamName + 1];
    if (!ReadZeroTerminated(stream, text, ZevMaxStreamName))
        return false;
    const char* p = text;
    // from_chars accepts neither leading white space nor a '+', so both are skipped here to read
    // what strtof would.
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v')
        ++p;
    if (*p == '+')
        ++p;
    // Only the number's start is checked: the text after what from_chars parses is not examined.
    const char* end = text + std::strlen(text);
    float f = 0;
    std::from_chars_result r = std::from_chars(p, end, f);
    // For example, "1e39" overflows float but fits a double, so it becomes +infinity; "1e-50"
    // becomes 0 through the cast.
    if (r.ec == std::errc::result_out_of_range) {
        // A text beyond the float range (an old writer's double): infinity or zero as the C reader gives.
        double d = 0;
        r = std::from_chars(p, end, d);
        if (r.ec != std::errc())
            return false;
        if (d > FLT_MAX)
            f = HUGE_VALF;
        else if (d < -FLT_MAX)
            f = -HUGE_VALF;
        else
            f = static_cast<float>(d);
    } else if (r.ec != std::errc()) {
        return false;
    }
    *value = f;
    return true;
}

float ReadFloatText(TZevStream* stream)
{
    float f = 0;
    return ReadFloat(stream, &f) ? f : 0.0f;
}

// ---- Chunks ----------------------------------------------------------------------------------------------------

bool BeginChunk(TZevStream* stream, TZevChunkHeader* header, const char* tag)
{
    if (!tag)
        tag = "";
    // The tag is kept in the header so EndChunk can rewrite exactly the same bytes.
    header->tag = tag;
    header->start = stream->Tell();
    const std::int32_t n = static_cast<std::int32_t>(std::strlen(tag));
    // The end written here is only a placeholder (0 in a fresh header); the tag goes out with its
    // zero byte.
    return WriteInt32(stream, header->start) && WriteInt32(stream, header->end) && WriteBytes(stream, tag, n + 1);
}

bool EndChunk(TZevStream* stream, TZevChunkHeader* header)
{
    // A chunk with no data ends right after its header: for start 100 and tag "TEND", end is 113
    // (4 + 4 + 5 bytes).
    header->end = stream->Tell();
    const char* tag = header->tag.CStr() ? header->tag.CStr() : "";
    const std::int32_t n = static_cast<std::int32_t>(std::strlen(tag));
    // The header is rewritten in place with the same tag, so its length is unchanged and the
    // chunk's data is not overwritten.
    return stream->Seek(header->start) == 1 && WriteInt32(stream, header->start) &&
           WriteInt32(stream, header->end) && WriteBytes(stream, tag, n + 1) && stream->Seek(header->end) == 1;
}

bool ReadChunkHeader(TZevStream* stream, TZevChunkHeader* header)
{
    const std::int32_t at = stream->Tell();
    std::int32_t start = 0, end = 0;
    // A start field that differs from the position it was read at means the reader is not at a
    // header.
    if (!ReadInt32(stream, &start) || !ReadInt32(stream, &end) || start != at)
        return false;
    char tag[ZevMaxStreamName + 1];
    if (!ReadZeroTerminated(stream, tag, ZevMaxStreamName))
        return false;
    // The end must lie after the tag (so reading always moves forward) and inside the stream.
    if (end < stream->Tell() || end > stream->GetSize())
        return false;
    header->start = start;
    header->end = end;
    header->tag = tag;
    return true;
}

namespace {

struct TZevChunkReaderEntry : TZevAllocated {
    TZevString tag;
    TZevChunkReader reader;
    TZevChunkReaderEntry* next;
};

// 256 buckets by the byte sum of the tag; entries in registration order.
TZevChunkReaderEntry** ChunkReaders = nullptr;

// The table is made on first use with all 256 buckets empty; if the allocation fails,
// registrations are ignored and every chunk is skipped.
TZevChunkReaderEntry** GetChunkReaders()
{
    if (!ChunkReaders) {
        ChunkReaders = static_cast<TZevChunkReaderEntry**>(ZevAlloc(256 * sizeof(TZevChunkReaderEntry*)));
        if (ChunkReaders)
            std::memset(ChunkReaders, 0, 256 * sizeof(TZevChunkReaderEntry*));
    }
    return ChunkReaders;
}

} // namespace

void RegisterChunkReader(const char* tag, TZevChunkReader reader)
{
    TZevChunkReaderEntry** buckets = GetChunkReaders();
    if (!tag || !reader || !buckets)
        return;
    TZevChunkReaderEntry* entry = new TZevChunkReaderEntry();
    entry->tag = tag;
    entry->reader = reader;
    entry->next = nullptr;
    // New entries go to the end of their bucket and DispatchChunk stops at the first match, so a
    // second reader registered for the same tag is never called.
    TZevChunkReaderEntry** link = &buckets[ByteSumHash(tag)];
    while (*link)
        link = &(*link)->next;
    *link = entry;
}

bool DispatchChunk(TZevStream* stream, TZevLSObj* object, const char* tag)
{
    // With no table, or no tag, the chunk is simply skipped, so reading goes on.
    if (!ChunkReaders || !tag)
        return true;
    for (TZevChunkReaderEntry* e = ChunkReaders[ByteSumHash(tag)]; e; e = e->next) {
        if (std::strcmp(e->tag.CStr(), tag) == 0)
            return e->reader(stream, object);
    }
    return true;
}

void FreeChunkReaders()
{
    if (!ChunkReaders)
        return;
    // Each chain is freed before the bucket array, and the pointer is nulled so a later
    // DispatchChunk sees no table.
    for (int b = 0; b < 256; ++b) {
        for (TZevChunkReaderEntry* e = ChunkReaders[b]; e;) {
            TZevChunkReaderEntry* next = e->next;
            delete e;
            e = next;
        }
    }
    ZevFree(ChunkReaders);
    ChunkReaders = nullptr;
}

// ---- TZevLSObj -------------------------------------------------------------------------------------------------

bool TZevLSObj::Load(TZevStream*)
{
    return true;
}

bool TZevLSObj::SaveChunks(TZevStream*, TZevChunkHeader*)
{
    return true;
}

bool TZevLSObj::Save(TZevStream* stream)
{
    // Without a class record nothing at all is written, so the stream is left unchanged.
    const char* name = GetClassRecordName();
    if (!name)
        return false;
    const std::int32_t n = static_cast<std::int32_t>(std::strlen(name));
    // The class name is written as a length and its bytes with no zero byte, which is the form
    // ReadObject expects, unlike chunk tags.
    return WriteInt32(stream, n) && WriteBytes(stream, name, n) && WriteChunks(stream);
}

bool TZevLSObj::WriteChunks(TZevStream* stream)
{
    TZevChunkHeader header;
    if (!SaveChunks(stream, &header))
        return false;
    // The closing chunk holds no data: EndChunk follows straight after BeginChunk.
    TZevChunkHeader end;
    return BeginChunk(stream, &end, "TEND") && EndChunk(stream, &end);
}

bool TZevLSObj::ReadChunks(TZevStream* stream)
{
    // Every chunk ends after its own header, so each pass moves forward and the loop ends with the stream.
    for (;;) {
        TZevChunkHeader header;
        // A stream that ends before "TEND" fails here, which ends the loop.
        if (!ReadChunkHeader(stream, &header))
            return false;
        // "TEND" must carry no data: its end has to be the position right after its own header.
        if (std::strcmp(header.tag.CStr(), "TEND") == 0)
            return header.end == stream->Tell();
        if (!DispatchChunk(stream, this, header.tag.CStr()))
            return false;
        // The stream is moved to the recorded end whatever the reader consumed, so a reader that
        // reads less or more does not shift the next header.
        if (stream->Seek(header.end) != 1)
            return false;
    }
}

TZevLSObj* TZevLSObj::Clone()
{
    // Save is virtual, so a derived class's chunks and body are copied too; the copy comes from
    // the class's factory with count 1 and belongs to the caller.
    TZevMemStream memory;
    if (!Save(&memory) || memory.Seek(0) != 1)
        return nullptr;
    return ReadObject(&memory);
}

namespace {
// Per thread, so loads on different threads count their nesting separately.
thread_local int ReadObjectDepth = 0;
}

TZevLSObj* ReadObject(TZevStream* stream)
{
    if (!stream)
        return nullptr;
    // A nested ReadObject, called from a chunk reader or a Load, finds the depth already raised;
    // at 1024 levels it is refused.
    if (ReadObjectDepth >= ZevMaxObjectNesting) {
        ZevDebugLog("ReadObject: objects nested too deep\n");
        return nullptr;
    }
    std::int32_t n = 0;
    // Bounding n by ZevMaxStreamName keeps the name and its added terminator within the 260-byte
    // buffer.
    if (!ReadInt32(stream, &n) || n < 0 || n > ZevMaxStreamName || n > StreamBytesLeft(stream))
        return nullptr;
    char name[ZevMaxStreamName + 1];
    if (!ReadBytes(stream, name, n))
        return nullptr;
    name[n] = 0;
    // A name with a zero inside is refused: for n = 5 and the bytes "ab", 0, "cd", strlen gives 2.
    if (std::strlen(name) != static_cast<std::size_t>(n))
        return nullptr;
    TZevClassRecord* record = FindClassRecord(name);
    if (!record || !record->factory)
        return nullptr;
    TZevLSObj* object = record->factory();
    if (!object)
        return nullptr;
    // Only the object's own reading counts toward the depth, and the counter goes back down
    // whether it succeeded or failed.
    ++ReadObjectDepth;
    const bool ok = object->ReadChunks(stream) && object->Load(stream);
    --ReadObjectDepth;
    if (!ok) {
        // The factory's object has count 1 and no other owner yet, so it is deleted directly.
        delete object;
        return nullptr;
    }
    return object;
}

// ---- Start-up --------------------------------------------------------------------------------------------------

namespace {

void FreeObjectLibrary()
{
    // Name tables go first, then the chunk readers, and the class registry last.
    FreeNameTables();
    FreeChunkReaders();
    FreeClassRegistry();
}

} // namespace

void ZevLSObjInit()
{
    // call_once makes concurrent first calls wait until one of them has finished the start-up.
    static std::once_flag once;
    std::call_once(once, [] {
        ZevLogInited("ZevLSObj.cpp");
        GetChunkReaders();
        GetFunctionDictionary();
        GetSaveLoadFunctionDictionary();
        GetDllTable();
        // Registering the root class lets a stream that names "TZevLSObj" be read back.
        RegisterClassRecord(&TZevLSObjClassRecord, "TZevLSObj", nullptr, CreateTZevLSObj);
        ZevTreeInit();
        // Registered after the log's report, so it runs before it and the report counts these frees.
        std::atexit(FreeObjectLibrary);
    });
}
