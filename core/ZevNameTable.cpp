// Named-function dictionaries and the cache of shared libraries.
#include "ZevNameTable.h"

#include "ZevLSObj.h"
#include "ZevSharedLibrary.h"

#include <cstring>
#include <string>

// The owning table allocates and zeroes both bucket arrays. Its addFlags of ZevNameFunction marks
// every plain Add as a function.
TZevNameTable::TZevNameTable() : store(nullptr), addFlags(ZevNameFunction), byName(nullptr), byValue(nullptr)
{
    const std::size_t bytes = BucketCount * sizeof(TZevNameEntry*);
    byName = static_cast<TZevNameEntry**>(ZevAllocObject(bytes));
    byValue = static_cast<TZevNameEntry**>(ZevAllocObject(bytes));
    std::memset(byName, 0, bytes);
    std::memset(byValue, 0, bytes);
}

// A view has no buckets of its own. Every add and lookup goes through Store() to the target, and
// addFlags marks what the view adds.
TZevNameTable::TZevNameTable(TZevNameTable* target, std::uint32_t flags)
    : store(target), addFlags(flags), byName(nullptr), byValue(nullptr)
{
}

TZevNameTable::~TZevNameTable()
{
    // A view owns no entries, so it frees nothing of its target.
    if (store)
        return;
    // Each entry sits in one name chain and one value chain. Walking only the name chains
    // therefore deletes every entry exactly once.
    for (int b = 0; b < BucketCount; ++b) {
        for (TZevNameEntry* e = byName[b]; e;) {
            TZevNameEntry* next = e->nextByName;
            delete e;
            e = next;
        }
    }
    ZevFree(byName);
    ZevFree(byValue);
}

int TZevNameTable::NameBucket(const char* name)
{
    int sum = 0;
    for (const char* p = name; *p; ++p)
        sum += static_cast<signed char>(*p);
    const int r = sum % BucketCount;
    return r < 0 ? r + BucketCount : r;
}

void TZevNameTable::AddEntry(const char* name, TZevNameValue value, std::uint32_t flags)
{
    if (!name)
        return;
    TZevNameTable* t = Store();
    TZevNameEntry* e = new TZevNameEntry();
    e->name = name;
    e->value = value;
    e->flags = flags;
    e->nextByName = nullptr;
    e->nextByValue = nullptr;
    // Appended, so that the older of two equal names stays the one found.
    TZevNameEntry** link = &t->byName[NameBucket(name)];
    while (*link)
        link = &(*link)->nextByName;
    *link = e;
    // The value chain is appended too, so FindValue and GetName give the oldest entry that holds a
    // value.
    link = &t->byValue[ValueBucket(value)];
    while (*link)
        link = &(*link)->nextByValue;
    *link = e;
}

void TZevNameTable::Add(const char* name, TZevNameValue value)
{
    AddEntry(name, value, addFlags);
}

void TZevNameTable::Add(const char* name, int (*reader)(TZevObjectIdTable*, TZevStream*, void**))
{
    // Through the save/load view the reader gets Function|StreamFunction|RefReader, which is all
    // that ReadRefReaderName requires.
    AddEntry(name, reinterpret_cast<TZevNameValue>(reader), addFlags | ZevNameRefReader);
}

void TZevNameTable::Add(const char* name, const void* record)
{
    // Clearing the function bits keeps records out of any lookup that requires ZevNameFunction.
    // Find and FindValue with no required flags still return them.
    AddEntry(name, reinterpret_cast<TZevNameValue>(record),
             addFlags & ~(ZevNameFunction | ZevNameStreamFunction | ZevNameRefReader));
}

const TZevNameEntry* TZevNameTable::Find(const char* name, std::uint32_t required) const
{
    if (!name)
        return nullptr;
    const TZevNameTable* t = Store();
    for (const TZevNameEntry* e = t->byName[NameBucket(name)]; e; e = e->nextByName) {
        // All required bits must be set. With required = 3, an entry flagged only 1 fails, because
        // 1 & 3 = 1.
        if ((e->flags & required) == required && std::strcmp(e->name.CStr(), name) == 0)
            return e;
    }
    return nullptr;
}

TZevNameValue TZevNameTable::GetRegistered(const char* name, std::uint32_t required) const
{
    if (!name)
        return 0;
    const TZevNameTable* t = Store();
    for (const TZevNameEntry* e = t->byName[NameBucket(name)]; e; e = e->nextByName) {
        // Library procedures that GetValue cached earlier are skipped, so a name read from a
        // stream never reaches them.
        if ((e->flags & required) == required && !(e->flags & ZevNameLibrary) &&
            std::strcmp(e->name.CStr(), name) == 0)
            return e->value;
    }
    return 0;
}

const TZevNameEntry* TZevNameTable::FindValue(TZevNameValue value, std::uint32_t required) const
{
    const TZevNameTable* t = Store();
    for (const TZevNameEntry* e = t->byValue[ValueBucket(value)]; e; e = e->nextByValue) {
        // A chain holds every value with the same remainder modulo 257, so the value itself is
        // compared.
        if (e->value == value && (e->flags & required) == required)
            return e;
    }
    return nullptr;
}

const char* TZevNameTable::GetName(TZevNameValue value) const
{
    // No flags are required here, so records and library procedures also yield a name.
    const TZevNameEntry* e = FindValue(value);
    return e ? e->name.CStr() : nullptr;
}

TZevNameValue TZevNameTable::GetValue(const char* name)
{
    if (!name)
        return 0;
    // Find requires no flags here, so a record registered under the name is returned too.
    if (const TZevNameEntry* e = Find(name))
        return e->value;
    // A name with no blank makes Resolve return 0, and nothing is added. A resolved procedure is
    // stored flagged Function|Library, so the next call is answered by Find.
    const TZevNameValue value = GetDllTable()->Resolve(name);
    if (value)
        AddEntry(name, value, ZevNameFunction | ZevNameLibrary);
    return value;
}

int TZevNameTable::GetCount() const
{
    const TZevNameTable* t = Store();
    int n = 0;
    // The count walks every chain, so it costs one step per entry.
    for (int b = 0; b < BucketCount; ++b) {
        for (const TZevNameEntry* e = t->byName[b]; e; e = e->nextByName)
            ++n;
    }
    return n;
}

// ---- The program-wide dictionaries -----------------------------------------------------------------------------

namespace {
TZevNameTable* FunctionDictionary = nullptr;
TZevNameTable* SaveLoadDictionary = nullptr;
TZevDllTable* DllTable = nullptr;
} // namespace

TZevNameTable* GetFunctionDictionary()
{
    if (!FunctionDictionary) {
        GetListNodePools();
        FunctionDictionary = new TZevNameTable();
    }
    return FunctionDictionary;
}

TZevNameTable* GetSaveLoadFunctionDictionary()
{
    // The view stores into the function dictionary, so one set of entries serves both the function
    // dictionary and the save/load dictionary.
    if (!SaveLoadDictionary)
        SaveLoadDictionary = new TZevNameTable(GetFunctionDictionary(), ZevNameFunction | ZevNameStreamFunction);
    return SaveLoadDictionary;
}

TZevDllTable* GetDllTable()
{
    if (!DllTable)
        DllTable = new TZevDllTable();
    return DllTable;
}

void FreeNameTables()
{
    // The view goes first because it points into the function dictionary. The library cache is
    // released last, after the dictionary that may hold addresses of its procedures.
    delete SaveLoadDictionary;
    SaveLoadDictionary = nullptr;
    delete FunctionDictionary;
    FunctionDictionary = nullptr;
    delete DllTable;
    DllTable = nullptr;
}

namespace {

// The value is 0 both on a damaged stream (false) and on a name that matches no registered entry
// (true).
bool ReadNamedFunction(TZevStream* stream, TZevNameValue* value, std::uint32_t required)
{
    *value = 0;
    TZevString name;
    if (!ReadString(stream, &name))
        return false;
    // Only what the program registered itself: a name from a file never reaches the library cache.
    *value = GetFunctionDictionary()->GetRegistered(name.CStr(), required);
    return true;
}

} // namespace

bool ReadFunctionName(TZevStream* stream, TZevNameValue* value)
{
    return ReadNamedFunction(stream, value, ZevNameFunction);
}

TZevNameValue ReadFunctionName(TZevStream* stream)
{
    TZevNameValue value = 0;
    // The bool is dropped, so a damaged stream and an unknown name both give 0.
    ReadFunctionName(stream, &value);
    return value;
}

bool ReadStreamFunctionName(TZevStream* stream, TZevNameValue* value)
{
    return ReadNamedFunction(stream, value, ZevNameFunction | ZevNameStreamFunction);
}

bool ReadRefReaderName(TZevStream* stream, TZevNameValue* value)
{
    return ReadNamedFunction(stream, value, ZevNameFunction | ZevNameStreamFunction | ZevNameRefReader);
}

int WriteFunctionName(TZevStream* stream, TZevNameValue value)
{
    // When the value has no name, GetName gives null and a null text is written.
    return WriteCString(stream, GetFunctionDictionary()->GetName(value)) ? 1 : 0;
}

// ---- Library cache ---------------------------------------------------------------------------------------------

TZevDllModule::~TZevDllModule()
{
    ZevCloseSharedLibrary(handle);
}

TZevDllTable::~TZevDllTable()
{
    // Each module is the value of exactly one entry (its file name).
    modules.ForEach([](const TZevNameEntry* e) { delete reinterpret_cast<TZevDllModule*>(e->value); });
}

TZevDllModule* TZevDllTable::FindModule(const char* fileName) const
{
    // The modules table maps a file name to its module, stored as a record value.
    const TZevNameEntry* e = modules.Find(fileName);
    return e ? reinterpret_cast<TZevDllModule*>(e->value) : nullptr;
}

TZevDllModule* TZevDllTable::GetModule(const char* fileName)
{
    if (TZevDllModule* m = FindModule(fileName))
        return m;
    std::string why;
    // A failed load is cached with the loader's reason. Later calls do not retry it, and
    // ZevLogUnresolvedName can report the reason.
    TZevDllModule* module = new TZevDllModule(ZevOpenSharedLibrary(fileName, &why));
    if (!module->handle)
        module->loadError = why.c_str();
    modules.Add(fileName, static_cast<const void*>(module));
    return module;
}

TZevNameValue TZevDllTable::Resolve(const char* name)
{
    if (!name)
        return 0;
    // The split is at the first blank: "a.so Proc X" gives file "a.so" and procedure "Proc X". A
    // leading blank gives an empty file name.
    const char* blank = std::strchr(name, ' ');
    if (!blank)
        return 0;
    TZevString fileName(name, static_cast<std::int32_t>(blank - name));
    const char* procedure = blank + 1;
    TZevDllModule* module = GetModule(fileName.CStr());
    if (!module->handle)
        return 0;
    // Each module keeps its own cache of procedures, so a symbol is looked up in the library only
    // once.
    if (const TZevNameEntry* e = module->procedures.Find(procedure))
        return e->value;
    void* address = ZevFindLibrarySymbol(module->handle, procedure);
    if (!address)
        return 0;
    const TZevNameValue value = reinterpret_cast<TZevNameValue>(address);
    module->procedures.AddEntry(procedure, value, ZevNameFunction | ZevNameLibrary);
    return value;
}

void ZevLogUnresolvedName(const char* who, const char* name)
{
    // A name as a log line shows it: its first 200 bytes, control characters as '?'.
    const auto shown = [](const std::string& text) {
        // A 250-byte name is shown as its first 200 bytes plus "...". A tab becomes '?', while
        // bytes from 0x80 up are kept.
        std::string cut = text.substr(0, 200);
        for (char& c : cut)
            c = static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
        return text.size() > 200 ? cut + "..." : cut;
    };
    std::string why;
    // FindModule never loads, so the reason reflects only what the cache already holds.
    const char* blank = name ? std::strchr(name, ' ') : nullptr;
    if (!blank) {
        why = "no function is registered under this name";
    } else if (blank == name) {
        why = "no library file is named";
    } else {
        // The file is the text before the first blank, the same split that Resolve makes.
        const std::string file(name, blank);
        const TZevDllModule* module = GetDllTable()->FindModule(file.c_str());
        if (!module)
            why = "the library \"" + shown(file) + "\" has not been loaded";
        else if (!module->handle)
            why = "the library \"" + shown(file) + "\" cannot be loaded: " +
                  shown(module->loadError.CStr() ? module->loadError.CStr() : "unknown reason");
        else
            why = "the library \"" + shown(file) + "\" exports no procedure \"" + shown(blank + 1) + "\"";
    }
    // A null who or name is shown as empty text.
    const std::string line = std::string(who ? who : "") + ": \"" + shown(name ? name : "") +
                             "\" resolves to no function (" + why + "); not called\n";
    ZevDebugLog(line.c_str());
}
