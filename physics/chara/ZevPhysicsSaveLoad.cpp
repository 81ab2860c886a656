#include "ZevPhysicsSaveLoad.h"

#include "LispStream.h"
#include "ZevBodyBoxes.h"
#include "ZevFrame.h"
#include "ZevGameChara.h"
#include "ZevJoint.h"
#include "ZevListView.h"
#include "ZevMesh.h"
#include "ZevNameTable.h"
#include "ZevCollisionSpace.h"
#include "ZevPhscs2RigidBody.h"
#include "ZevRigidLink.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

// ---- Matrices

int WriteMatrix4(TZevStream* stream, const TZevMatrix& m)
{
    for (int i = 0; i < 16; ++i) {
        if (!WriteFloat(stream, &m.m[i]))
            return 0;
    }
    return 1;
}

int ReadMatrix4(TZevStream* stream, TZevMatrix& m)
{
    TZevMatrix read;
    for (int i = 0; i < 16; ++i) {
        if (!ReadFloat(stream, &read.m[i]))
            return 0;
    }
    m = read;
    return 1;
}

// ---- Load session

namespace {

struct TLoadedRecord {
    void* object = nullptr;
    std::uint32_t kind = 0;
    std::int32_t claimed = 0;
    void* savedMainPart = nullptr;          // characters: the main part they were saved with
    const void* savedScriptValue = nullptr; // characters: a script value still being read when they were
    std::int32_t kept = 0;                  // held by a script value read around the load (ZevKeepLoaded)
    std::int32_t rank = -1;                 // parts and characters: the place of the serial in the saved tree
    std::int32_t groupRank = -1;            // characters: the rank of the one whose serial is the group
    bool posed = false;                     // parts: the pose they were saved with (older files have none)
    TZevMatrix pose;
};

struct TListedLink {
    void* body;
    void* item;
    TZevListNode* node;
    bool joint;
};

template <class T> struct TGrowArray {
    T* items = nullptr;
    int count = 0;
    int capacity = 0;

    bool Push(const T& value)
    {
        if (count == capacity) {
            const int wanted = capacity == 0 ? 32 : capacity * 2;
            T* grown = static_cast<T*>(ZevAlloc(sizeof(T) * static_cast<std::size_t>(wanted)));
            if (grown == nullptr)
                return false;
            for (int i = 0; i < count; ++i)
                grown[i] = items[i];
            if (items != nullptr)
                ZevFree(items);
            items = grown;
            capacity = wanted;
        }
        items[count++] = value;
        return true;
    }
    void Free()
    {
        if (items != nullptr)
            ZevFree(items);
        items = nullptr;
        count = capacity = 0;
    }
};

// One load at a time per thread (loads run under the program-wide lock).
struct TLoadSession {
    TZevObjectIdTable* table;
    TGrowArray<TLoadedRecord> records;
    TGrowArray<TListedLink> listed;
};
thread_local TLoadSession Session{};
// Readers of physics objects running on this thread (first occurrences read through ZevReadRefOfKind).
thread_local int ReadersRunning = 0;
// Where the body of the record read through ZevReadRefOfKind begins, and where the record ends: what a writer adds
// after the fields that older readers know lies before that end (an older reader skips it: a reference is left at
// its end).
thread_local std::int64_t RecordBody = -1;
thread_local std::int64_t RecordEnd = -1;

void ForgetSession()
{
    Session.records.Free();
    Session.listed.Free();
    Session.table = nullptr;
}

void BindSession(TZevObjectIdTable* table)
{
    if (Session.table == table)
        return;
    if (Session.table != nullptr)
        ZevDebugLog("physics load: a load ended without ZevEndPhysicsLoad; its records are dropped\n");
    ForgetSession();
    Session.table = table;
}

TLoadedRecord* FindLoaded(const void* object)
{
    if (object == nullptr)
        return nullptr;
    for (int i = Session.records.count - 1; i >= 0; --i) {
        if (Session.records.items[i].object == object)
            return &Session.records.items[i];
    }
    return nullptr;
}

// The first failure since it was last taken (ZevTakeLoadFailure).
thread_local std::string FirstFailure;

void LoadFailure(const char* what, std::int64_t at = -1)
{
    ZevLoadFailure(what, at);
}

// Something a load leaves out or mends and goes on: logged, but no failure of the load.
void LoadNote(const char* what)
{
    const std::string line = std::string("physics load: ") + what + "\n";
    ZevDebugLog(line.c_str());
}

// The registered reader of a kind.
struct TKindReader {
    TZevRefReader reader;
    std::uint32_t kind;
};
const TKindReader KindReaders[] = {
    {TZevPhscs2RigidBody_LoadFunction, ZevSavedRigidBody}, {TZevRigidLink_LoadFunction, ZevSavedRigidLink},
    {TZevJoint_LoadFunction, ZevSavedJoint},               {TZevFrame_LoadFunction, ZevSavedFrame},
    {TZevPolygonMesh_LoadFunction, ZevSavedMesh},          {TZevGameChara_LoadFunction, ZevSavedGameChara},
    {TZevGameCharaCFuncListItem_LoadFunction, ZevSavedCFuncItem},
};

// Readers of derived callback items.
TZevRefReader ItemReaders[16] = {};

std::uint32_t KindOfReader(TZevNameValue value)
{
    for (const TKindReader& k : KindReaders) {
        if (reinterpret_cast<TZevNameValue>(k.reader) == value)
            return k.kind;
    }
    for (TZevRefReader reader : ItemReaders) {
        if (reader != nullptr && reinterpret_cast<TZevNameValue>(reader) == value)
            return ZevSavedCFuncItem;
    }
    return 0;
}

// A kind (or the first of several) as the log names it.
const char* KindName(std::uint32_t kinds)
{
    const std::pair<std::uint32_t, const char*> names[] = {
        {ZevSavedGameChara, "a body"},  {ZevSavedRigidBody, "a rigid part"}, {ZevSavedRigidLink, "a rigid link"},
        {ZevSavedJoint, "a joint"},     {ZevSavedFrame, "a frame"},          {ZevSavedMesh, "a mesh"},
        {ZevSavedCFuncItem, "a callback item"}};
    for (const auto& [kind, name] : names) {
        if ((kinds & kind) != 0)
            return name;
    }
    return "an object of no physics kind";
}

} // namespace

void ZevRegisterCFuncItemReader(TZevRefReader reader)
{
    for (TZevRefReader& slot : ItemReaders) {
        if (slot == reader)
            return;
        if (slot == nullptr) {
            slot = reader;
            return;
        }
    }
    ZevDebugLog("ZevRegisterCFuncItemReader: no room for another item reader\n");
}

void ZevNoteLoaded(TZevObjectIdTable* table, void* object, std::uint32_t kind)
{
    BindSession(table);
    TLoadedRecord record;
    record.object = object;
    record.kind = kind;
    if (object != nullptr && !Session.records.Push(record))
        ZevDebugLog("physics load: no memory for the load records\n");
}

bool ZevPhysicsLoadActive(const TZevObjectIdTable* table)
{
    return table != nullptr && Session.table == table && Session.records.count > 0;
}

bool ZevPhysicsReaderRunning()
{
    return ReadersRunning > 0;
}

bool ZevIsLoadedObject(const void* object)
{
    return FindLoaded(object) != nullptr;
}

bool ZevClaimLoaded(void* object)
{
    TLoadedRecord* record = FindLoaded(object);
    if (record == nullptr || record->claimed != 0) {
        LoadFailure(record == nullptr ? "an object that this load did not make" : "an object owned twice");
        return false;
    }
    record->claimed = 1;
    return true;
}

void ZevNoteListedLink(void* body, void* item, void* node, bool joint)
{
    if (!Session.listed.Push(TListedLink{body, item, static_cast<TZevListNode*>(node), joint})) {
        // Without a record the node could never be put right: it leaves the list again.
        TZevList::RemoveNode(static_cast<TZevListNode*>(node));
    }
}

void ZevNoteSavedMainPart(TZevGameChara* chara, void* mainPart)
{
    if (TLoadedRecord* record = FindLoaded(chara))
        record->savedMainPart = mainPart;
}

void ZevNoteSavedScriptValue(TZevGameChara* chara, const void* value)
{
    if (TLoadedRecord* record = FindLoaded(chara))
        record->savedScriptValue = value;
}

const void* ZevSavedScriptValue(const void* chara)
{
    const TLoadedRecord* record = FindLoaded(chara);
    return record != nullptr ? record->savedScriptValue : nullptr;
}

std::int64_t ZevRecordEnd(TZevStream* stream)
{
    return RecordBody >= 0 && stream->Tell() == RecordBody ? RecordEnd : -1;
}

void ZevNoteSavedRanks(const void* object, std::int32_t rank, std::int32_t groupRank)
{
    if (TLoadedRecord* record = FindLoaded(object)) {
        record->rank = rank;
        record->groupRank = groupRank;
    }
}

void ZevLoadFailure(const char* what, std::int64_t at)
{
    std::string text = what != nullptr ? what : "";
    if (at >= 0)
        text += " at byte " + std::to_string(at);
    if (FirstFailure.empty())
        FirstFailure = text;
    const std::string line = "physics load: " + text + "\n";
    ZevDebugLog(line.c_str());
}

std::string ZevTakeLoadFailure()
{
    std::string first;
    first.swap(FirstFailure);
    return first;
}

void ZevLogUnreadText(TZevStream* stream, std::int64_t at, const char* what)
{
    const std::int32_t back = stream->Tell();
    stream->Seek(static_cast<std::int32_t>(at));
    std::int32_t n = 0;
    std::string why;
    if (!ReadInt32(stream, &n))
        why = " (the stream ends inside its length)";
    else if (n < 0 || n > StreamBytesLeft(stream))
        why = " (its length " + std::to_string(n) + " is more than the " + std::to_string(StreamBytesLeft(stream)) +
              " bytes the stream holds after it)";
    else
        why = " (it holds a zero byte: the line before says where)";
    stream->Seek(back);
    LoadFailure((std::string(what) + " cannot be read" + why).c_str(), at);
}

bool ZevReadCount(TZevStream* stream, std::int32_t itemBytes, std::int32_t* count, const char* what)
{
    const std::int32_t at = stream->Tell();
    std::int32_t n = 0;
    if (!ReadInt32(stream, &n)) {
        LoadFailure((std::string("the stream ends inside the count of ") + what).c_str(), at);
        return false;
    }
    if (n < 0 || n > StreamBytesLeft(stream) / (itemBytes > 0 ? itemBytes : 1)) {
        LoadFailure(("absurd count " + std::to_string(n) + " of " + what).c_str(), at);
        return false;
    }
    *count = n;
    return true;
}

bool ZevReadRefOfKind(TZevObjectIdTable* table, TZevStream* stream, std::uint32_t kinds, void** out)
{
    *out = nullptr;
    const std::int32_t start = stream->Tell();
    std::uint32_t size = 0;
    std::uint32_t id = 0;
    if (!ReadUInt32(stream, &size) || !ReadUInt32(stream, &id)) {
        LoadFailure("the stream ends inside a reference", start);
        return false;
    }
    const std::int64_t held = StreamBytesLeft(stream) + 8;
    if (size < 8 || size > held) {
        // Cut short, or a size no record has: named by the reader it gives, when that can be read.
        TZevNameValue value = 0;
        const bool named = size > 8 && id != 0 && table->Find(id) == nullptr && ReadStreamFunctionName(stream, &value);
        stream->Seek(start);
        const std::string at = " that begins at byte " + std::to_string(start);
        if (size < 8)
            LoadFailure(("a reference" + at + " gives its record " + std::to_string(size) +
                         " bytes, less than a reference's own 8")
                            .c_str());
        else
            LoadFailure(("the stream ends inside the record of " +
                         std::string(named ? KindName(KindOfReader(value)) : "an object") + at + ": it holds " +
                         std::to_string(held) + " of the record's " + std::to_string(size) + " bytes")
                            .c_str());
        return false;
    }
    if (id == 0) {
        stream->Seek(start);
        table->ReadRef(stream);
        return true;
    }
    if (TZevObjectIdRecord* known = table->Find(id)) {
        stream->Seek(start);
        void* object = table->ReadRef(stream);
        // A particle or plain dynamic object reads back as nothing; a reference to it again is null too.
        if (known->object == nullptr && object == nullptr && size == 8 && (kinds & ZevSavedRigidBody) != 0)
            return true;
        TLoadedRecord* record = Session.table == table ? FindLoaded(object) : nullptr;
        if (object == nullptr || object != known->object || record == nullptr || (record->kind & kinds) == 0) {
            LoadFailure("a reference names an object of another kind", start);
            return false;
        }
        *out = object;
        return true;
    }
    // A first occurrence: the reader it names decides the kind of what comes.
    TZevNameValue value = 0;
    if (!ReadStreamFunctionName(stream, &value)) {
        stream->Seek(start + 8);
        TZevString name;
        if (ReadString(stream, &name)) {
            // At most 60 bytes of the name, control characters as '?'.
            std::string shown = name.CStr() != nullptr ? std::string(name.CStr()).substr(0, 60) : std::string();
            for (char& ch : shown)
                ch = static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F ? '?' : ch;
            LoadFailure(("a reference names \"" + shown + "\", no registered reader,").c_str(), start);
        } else {
            ZevLogUnreadText(stream, start + 8, "the reader's name of a reference");
        }
        stream->Seek(start);
        return false;
    }
    const std::int64_t body = stream->Tell();
    if (value == reinterpret_cast<TZevNameValue>(TZevPhscs2Obj_LoadFunction) && (kinds & ZevSavedRigidBody) != 0) {
        stream->Seek(start);
        table->ReadRef(stream);
        return true;
    }
    if ((KindOfReader(value) & kinds) == 0) {
        LoadFailure((std::string("a reference names the reader of ") + KindName(KindOfReader(value)) + " where " +
                     KindName(kinds) + " belongs")
                        .c_str(),
                    start);
        stream->Seek(start);
        return false;
    }
    stream->Seek(start);
    struct TRunning {
        std::int64_t outerBody = RecordBody;
        std::int64_t outerEnd = RecordEnd;
        TRunning(std::int64_t body, std::int64_t end)
        {
            ++ReadersRunning;
            RecordBody = body;
            RecordEnd = end;
        }
        ~TRunning()
        {
            --ReadersRunning;
            RecordBody = outerBody;
            RecordEnd = outerEnd;
        }
    };
    void* object = nullptr;
    {
        const TRunning running(body, static_cast<std::int64_t>(start) + size);
        object = table->ReadRef(stream);
    }
    TLoadedRecord* record = FindLoaded(object);
    if (object == nullptr || record == nullptr || (record->kind & kinds) == 0) {
        LoadFailure(("the record of " + std::string(KindName(KindOfReader(value))) + " cannot be read").c_str(),
                    start);
        return false;
    }
    *out = object;
    return true;
}

namespace {

// Puts each listed link's node on the side of the body that listed it, now that both objects are known.
void ResolveListedLinks()
{
    for (int i = 0; i < Session.listed.count; ++i) {
        TListedLink& e = Session.listed.items[i];
        TZevPhscs2Obj* a = nullptr;
        TZevPhscs2Obj* b = nullptr;
        TZevListNode** nodeA = nullptr;
        TZevListNode** nodeB = nullptr;
        if (e.joint) {
            TZevJoint* joint = static_cast<TZevJoint*>(static_cast<TZevReleasableLink*>(e.item));
            a = joint->ObjectA();
            b = joint->ObjectB();
            nodeA = &joint->NodeA;
            nodeB = &joint->NodeB;
        } else {
            TZevRigidLink* link = static_cast<TZevRigidLink*>(static_cast<TZevReleasableLink*>(e.item));
            a = link->ObjectA;
            b = link->ObjectB;
            nodeA = &link->NodeA;
            nodeB = &link->NodeB;
        }
        if (a == e.body && *nodeA == nullptr) {
            *nodeA = e.node;
        } else if (b == e.body && *nodeB == nullptr) {
            *nodeB = e.node;
        } else {
            LoadNote("a body lists a link that does not name it; it is dropped");
            TZevList::RemoveNode(e.node);
        }
    }
}

bool IsLoadedKind(const void* object, std::uint32_t kind)
{
    const TLoadedRecord* record = FindLoaded(object);
    return record != nullptr && (record->kind & kind) != 0;
}

// Parts placed exactly as a stream held them, until they enter a world (ZevAddToWorldAsRead). Told by their
// serials too, which no later part takes again at the same address; all are forgotten when very many were never
// added.
struct TPoseAsRead {
    std::uint32_t serial;
    TZevMatrix pose;
};
std::mutex PosesAsReadLock;
std::unordered_map<const TZevPhscs2RigidBody*, TPoseAsRead> PosesAsRead;
constexpr std::size_t MaxPosesAsRead = 1u << 16;

void NotePoseAsRead(const TZevPhscs2RigidBody* part)
{
    const std::lock_guard<std::mutex> hold(PosesAsReadLock);
    if (PosesAsRead.size() >= MaxPosesAsRead)
        PosesAsRead.clear();
    PosesAsRead[part] = TPoseAsRead{part->Serial, part->Matrix};
}

// A part's pose from a stream: finite numbers and axes that span a volume.
bool UsablePose(const TZevMatrix& m)
{
    for (float f : m.m) {
        if (!std::isfinite(f))
            return false;
    }
    TZevMatrix inverse;
    return ZevMatInverse(inverse, m);
}

// The characters of a tree, the top first, depth first in child order.
std::vector<TZevGameChara*> CharasOfTree(TZevGameChara* top)
{
    std::vector<TZevGameChara*> charas;
    std::vector<TZevGameChara*> stack{top};
    while (!stack.empty()) {
        TZevGameChara* c = stack.back();
        stack.pop_back();
        charas.push_back(c);
        std::vector<TZevGameChara*> children;
        for (TZevCTree* child = c->FirstChildTree(); child != nullptr; child = child->NextSiblingTree()) {
            if (TZevGameChara* chara = dynamic_cast<TZevGameChara*>(child))
                children.push_back(chara);
        }
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
    return charas;
}

TZevGameChara* TopOfTree(TZevGameChara* c)
{
    while (TZevGameChara* up = dynamic_cast<TZevGameChara*>(c->ParentTree()))
        c = up;
    return c;
}

// Gives the objects the serials of the same objects in the saved tree, in their order: pairs are ordered and
// hashed by serial, and a copy whose bodies were made in another order (read in the order of the file) summed its
// forces in another order. The loaded objects keep the serials they were given, among themselves.
template <class T, class S> void RestoreSerialOrder(std::vector<std::pair<std::int32_t, T*>>& ranked, S serial)
{
    std::vector<std::int64_t> serials;
    for (const auto& [rank, object] : ranked)
        serials.push_back(static_cast<std::int64_t>(serial(object)));
    std::sort(serials.begin(), serials.end());
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < ranked.size(); ++i)
        serial(ranked[i].second) = static_cast<std::remove_reference_t<decltype(serial(ranked[i].second))>>(serials[i]);
}

void RestoreTreeSerials(TZevGameChara* root)
{
    const std::vector<TZevGameChara*> charas = CharasOfTree(root);
    std::vector<std::pair<std::int32_t, TZevPhscs2RigidBody*>> parts;
    std::vector<std::pair<std::int32_t, TZevGameChara*>> trees;
    for (TZevGameChara* c : charas) {
        const TLoadedRecord* part = FindLoaded(c->RigidPart);
        if (part != nullptr && part->rank >= 0)
            parts.emplace_back(part->rank, c->RigidPart);
        const TLoadedRecord* tree = FindLoaded(c);
        if (tree != nullptr && tree->rank >= 0)
            trees.emplace_back(tree->rank, c);
    }
    RestoreSerialOrder(parts, [](TZevPhscs2RigidBody* p) -> std::uint32_t& { return p->Serial; });
    // A tree's own group is its serial; a group copied from another body of the tree follows that body.
    for (TZevGameChara* c : charas) {
        if (c->group == c->serial)
            c->group = -1;
    }
    RestoreSerialOrder(trees, [](TZevGameChara* c) -> std::int32_t& { return c->serial; });
    for (TZevGameChara* c : charas) {
        const TLoadedRecord* record = FindLoaded(c);
        const std::int32_t groupRank = record != nullptr ? record->groupRank : -1;
        if (groupRank >= 0 && groupRank < static_cast<std::int32_t>(trees.size()))
            c->group = trees[static_cast<std::size_t>(groupRank)].second->serial;
        else if (c->group == -1)
            c->group = c->serial;
    }
}

// Attachments, shared parts, joints and placement of a loaded character tree, parents first.
void CompleteCharaTree(TZevGameChara* root)
{
    TZevList stack;
    stack.PushFront(root);
    while (TZevGameChara* c = ZevPopItem<TZevGameChara>(stack)) {
        TZevGameChara* parent = c == root ? nullptr : static_cast<TZevGameChara*>(static_cast<TZevBoxNode*>(c->Parent()));
        c->AttachList.Clear();
        c->AttachParent = parent;
        if (parent != nullptr)
            c->AttachList.Add(parent);
        for (TZevCTree* child = c->FirstChildTree(); child != nullptr; child = child->NextSiblingTree())
            c->AttachList.Add(static_cast<TZevGameChara*>(child));
        const TLoadedRecord* record = FindLoaded(c);
        void* saved = record != nullptr ? record->savedMainPart : nullptr;
        c->MainPart = parent != nullptr && saved != nullptr && saved == parent->MainPart ? parent->MainPart : c->RigidPart;
        if (TZevJoint* joint = c->ParentJoint) {
            TZevPhscs2Obj* parentPart = parent != nullptr ? parent->MainPart : nullptr;
            const bool joins = (joint->ObjectA() == parentPart && joint->ObjectB() == c->MainPart) ||
                               (joint->ObjectB() == parentPart && joint->ObjectA() == c->MainPart);
            if (!IsLoadedKind(joint, ZevSavedJoint) || parentPart == nullptr || !joins || joint->NodeA == nullptr ||
                joint->NodeB == nullptr)
                c->ParentJoint = nullptr;
        }
        if (c->primitiveRoot != nullptr)
            AssignBoxObject(c->primitiveRoot, c->MainPart);
        c->MainPart->Flags = c->Dynamic;
        c->MainPart->Fixed = c->Fixed;
        if (c->MainPart == c->RigidPart) {
            const TLoadedRecord* part = FindLoaded(c->RigidPart);
            TZevMatrix pose;
            if (part != nullptr && part->posed && UsablePose(part->pose)) {
                pose = part->pose;
            } else {
                if (part != nullptr && part->posed)
                    LoadNote("a rigid part's pose is no rotation; it is placed by its body's matrix");
                TZevMatrix world = c->matrix;
                if (parent != nullptr)
                    ZevMatMultiply(world, c->matrix, parent->worldMatrix);
                TZevMatrix inverseOffset;
                if (!ZevMatInverse(inverseOffset, c->PartOffset))
                    inverseOffset = TZevMatrix();
                ZevMatMultiply(pose, inverseOffset, world);
            }
            c->RigidPart->SetMatrix(pose);
            c->HoldPose(); // the matrix as read: placing the body again must not round it
        } else if (const TLoadedRecord* part = FindLoaded(c->RigidPart);
                   part != nullptr && part->posed && UsablePose(part->pose)) {
            c->RigidPart->SetMatrix(part->pose); // a fixed child's own part waits where it was
        }
        // Both vertex arrays at the loaded pose, without a step of the part.
        for (int k = 0; k < 2; ++k) {
            c->previousMatrix = c->matrix;
            c->SwapVertexArrays();
            c->level = 2;
            c->TZevCollisionMeshObj::UpdateWorldMatrix(0.0f);
        }
        c->level = 2;
        c->UpdateBox();
        ZevPushChildren<TZevGameChara>(stack, c);
    }
    // Once every part is placed, a link read without its points (from an older file) takes them there, now and for
    // the step before, as a link made between placed parts does: left at the origin, the dampers took the first step
    // for a pull from there.
    stack.PushFront(root);
    while (TZevGameChara* c = ZevPopItem<TZevGameChara>(stack)) {
        for (TZevReleasableLink* item : ZevItems<TZevReleasableLink>(c->RigidPart->RigidLinks)) {
            TZevRigidLink* link = static_cast<TZevRigidLink*>(item);
            const TLoadedRecord* record = FindLoaded(item);
            if (record != nullptr && record->posed)
                continue; // its points as saved
            link->Advance();
            link->Advance();
        }
        ZevPushChildren<TZevGameChara>(stack, c);
    }
    RestoreTreeSerials(root);
    for (TZevGameChara* c : CharasOfTree(root)) {
        const TLoadedRecord* part = FindLoaded(c->RigidPart);
        if (c->MainPart == c->RigidPart && part != nullptr && part->posed && UsablePose(part->pose))
            NotePoseAsRead(c->RigidPart);
    }
}

// The end of every load: destroys what no holder claimed (with everything it owns) and forgets the session.
void DestroyUnclaimed()
{
    TLoadedRecord* r = Session.records.items;
    const int n = Session.records.count;
    // Links and joints that no body lists, then the unowned characters (with everything they own), rigid bodies,
    // frames and callback items; the load's own mesh references last.
    for (int i = 0; i < n; ++i) {
        if (r[i].kind == ZevSavedJoint) {
            TZevJoint* joint = static_cast<TZevJoint*>(static_cast<TZevReleasableLink*>(r[i].object));
            if (joint->InPool == 0 && joint->NodeA == nullptr && joint->NodeB == nullptr && r[i].claimed == 0)
                joint->Release();
        }
    }
    for (int i = 0; i < n; ++i) {
        if (r[i].kind == ZevSavedRigidLink && r[i].claimed == 0) {
            TZevRigidLink* link = static_cast<TZevRigidLink*>(static_cast<TZevReleasableLink*>(r[i].object));
            if (link->InPool == 0 && link->NodeA == nullptr && link->NodeB == nullptr)
                link->Release();
        }
    }
    for (int i = 0; i < n; ++i) {
        if (r[i].kind == ZevSavedGameChara && r[i].claimed == 0)
            delete static_cast<TZevGameChara*>(r[i].object);
    }
    for (int i = 0; i < n; ++i) {
        if (r[i].kind == ZevSavedRigidBody && r[i].claimed == 0)
            delete static_cast<TZevPhscs2RigidBody*>(r[i].object);
    }
    for (int i = 0; i < n; ++i) {
        if (r[i].kind == ZevSavedFrame && r[i].claimed == 0)
            delete static_cast<TZevFrame*>(r[i].object);
        else if (r[i].kind == ZevSavedCFuncItem && r[i].claimed == 0)
            delete static_cast<TZevGameCharaCFuncListItem*>(r[i].object);
    }
    for (int i = 0; i < n; ++i) {
        if (r[i].kind == ZevSavedMesh)
            static_cast<TZevPolygonMesh*>(r[i].object)->Release();
    }
    ForgetSession();
}

// The top of the loaded tree a character hangs in (a loaded character's parent is one the load made); null when
// a character on the way up was not read whole (a damaged record whose failure a reader passed over).
TZevGameChara* WholeLoadedTop(TZevObjectIdTable* table, TZevGameChara* c)
{
    for (int steps = 0; steps <= Session.records.count; ++steps) {
        if (!table->Holds(c))
            return nullptr;
        TZevCollisionNode* up = c->Parent();
        TZevGameChara* parent = up != nullptr ? static_cast<TZevGameChara*>(static_cast<TZevBoxNode*>(up)) : nullptr;
        if (parent == nullptr || !IsLoadedKind(parent, ZevSavedGameChara))
            return c;
        c = parent;
    }
    return nullptr;
}

} // namespace

void* ZevEndPhysicsLoad(TZevObjectIdTable* table, void* result, std::uint32_t kinds)
{
    if (Session.table != table) {
        // Nothing of this load was recorded: it cannot have made a physics object.
        return nullptr;
    }
    ResolveListedLinks();
    TLoadedRecord* kept = FindLoaded(result);
    if (result != nullptr && (kept == nullptr || (kept->kind & kinds) == 0 || kept->claimed != 0)) {
        LoadFailure("the result is not an object of the kind asked for");
        result = nullptr;
        kept = nullptr;
    }
    if (kept != nullptr) {
        kept->claimed = 1;
        if (kept->kind == ZevSavedGameChara)
            CompleteCharaTree(static_cast<TZevGameChara*>(result));
    }
    DestroyUnclaimed();
    return result;
}

bool ZevKeepLoaded(TZevObjectIdTable* table, void* object, std::uint32_t kinds)
{
    TLoadedRecord* record = Session.table == table ? FindLoaded(object) : nullptr;
    if (record == nullptr || (record->kind & kinds) == 0 ||
        (record->kind != ZevSavedGameChara && record->kind != ZevSavedJoint)) {
        LoadFailure("a script value holds an object that is no body or joint of this load");
        return false;
    }
    record->kept = 1;
    return true;
}

void ZevEndKeptPhysicsLoad(TZevObjectIdTable* table, bool keep, void** bodies, int bodyCount, void** joints,
                           int jointCount)
{
    const auto drop = [](void** entries, int count, const void* object) {
        for (int i = 0; i < count; ++i) {
            if (entries[i] == object)
                entries[i] = nullptr;
        }
    };
    const auto marked = [](const void* object, std::uint32_t kind) {
        const TLoadedRecord* r = FindLoaded(object);
        return r != nullptr && r->kind == kind && r->kept != 0;
    };
    const bool ours = Session.table == table;
    for (int i = 0; i < bodyCount; ++i) {
        if (!keep || !ours || !marked(bodies[i], ZevSavedGameChara))
            bodies[i] = nullptr;
    }
    for (int i = 0; i < jointCount; ++i) {
        if (!keep || !ours || !marked(joints[i], ZevSavedJoint))
            joints[i] = nullptr;
    }
    if (!ours)
        return;
    ResolveListedLinks();
    // Each kept body keeps the tree it hangs in: the top of it is completed once, and owned by the caller.
    for (int i = 0; i < bodyCount; ++i) {
        if (bodies[i] == nullptr)
            continue;
        TZevGameChara* top = WholeLoadedTop(table, static_cast<TZevGameChara*>(bodies[i]));
        TLoadedRecord* topRecord = FindLoaded(top);
        if (topRecord == nullptr) {
            LoadNote("a body hangs from one that was not read whole; it is dropped");
            drop(bodies, bodyCount, bodies[i]);
        } else if (topRecord->claimed == 0) {
            topRecord->claimed = 1;
            CompleteCharaTree(top);
        }
    }
    // A kept joint stays while the bodies that list it do. Marked as pooled meanwhile, it is only detached (not
    // given back or freed) when one of them goes; one left detached goes back to its pool afterwards.
    TGrowArray<TZevJoint*> pinned;
    for (int i = 0; i < jointCount; ++i) {
        if (joints[i] == nullptr)
            continue;
        TZevJoint* joint = static_cast<TZevJoint*>(static_cast<TZevReleasableLink*>(joints[i]));
        bool seen = false;
        for (int k = 0; k < pinned.count; ++k)
            seen = seen || pinned.items[k] == joint;
        if (seen)
            continue;
        if (joint->InPool == 0 && pinned.Push(joint))
            joint->InPool = 1;
        else
            drop(joints, jointCount, joints[i]);
    }
    DestroyUnclaimed();
    for (int i = 0; i < pinned.count; ++i) {
        TZevJoint* joint = pinned.items[i];
        joint->InPool = 0;
        if (joint->NodeA == nullptr && joint->NodeB == nullptr) {
            drop(joints, jointCount, static_cast<TZevReleasableLink*>(joint));
            joint->Release();
        }
    }
    pinned.Free();
}

// ---- Body callbacks

namespace {

// A callback with the class of the items it is called for: its user word is what such an item keeps there.
struct TBodyCallback {
    std::uintptr_t function;
    const char* itemClass;
};

TGrowArray<TBodyCallback> BodyCallbacks;

void FreeBodyCallbacks()
{
    BodyCallbacks.Free();
}

bool IsRegisteredCallback(std::uintptr_t function, const char* itemClass)
{
    for (int i = 0; i < BodyCallbacks.count; ++i) {
        const TBodyCallback& c = BodyCallbacks.items[i];
        if (c.function == function && std::strcmp(c.itemClass, itemClass) == 0)
            return true;
    }
    return false;
}

} // namespace

void ZevRegisterBodyCallback(const char* name, void (*function)(TZevGameChara*, void*), const char* itemClass)
{
    if (name == nullptr || function == nullptr || itemClass == nullptr)
        return;
    const std::uintptr_t value = reinterpret_cast<std::uintptr_t>(function);
    if (!IsRegisteredCallback(value, itemClass)) {
        if (BodyCallbacks.count == 0)
            std::atexit(FreeBodyCallbacks);
        BodyCallbacks.Push(TBodyCallback{value, itemClass});
    }
    if (GetFunctionDictionary()->Find(name) == nullptr)
        GetFunctionDictionary()->Add(name, function);
}

bool ZevIsBodyCallback(std::uintptr_t function, const TZevGameCharaCFuncListItem* item)
{
    const char* itemClass = item != nullptr ? item->GetClassRecordName() : nullptr;
    return itemClass != nullptr && IsRegisteredCallback(function, itemClass);
}

// ---- World entry of a loaded tree

void ZevAddToWorldAsRead(TZevCollisionSpace* world, TZevCollisionMeshObj* body)
{
    TZevGameChara* top = ZevAsGameChara(body);
    std::vector<std::pair<TZevGameChara*, TZevMatrix>> kept;
    if (top != nullptr) {
        const std::lock_guard<std::mutex> hold(PosesAsReadLock);
        for (TZevGameChara* c : CharasOfTree(top)) {
            const auto it = PosesAsRead.find(c->RigidPart);
            if (it == PosesAsRead.end())
                continue;
            // Only a body's own part that nothing moved since it was read.
            const TZevMatrix& pose = it->second.pose;
            if (c->MainPart == c->RigidPart && it->second.serial == c->RigidPart->Serial &&
                std::memcmp(c->RigidPart->Matrix.m, pose.m, sizeof pose.m) == 0 &&
                std::memcmp(c->RigidPart->PrevMatrix.m, pose.m, sizeof pose.m) == 0)
                kept.emplace_back(c, pose);
            PosesAsRead.erase(it);
        }
    }
    world->AddBody(body);
    // Entering takes two steps of no time, which make each part's rotation orthonormal again: a pose that the
    // rounding of the body's history left a little off would come out another, and the copy step apart from the
    // body it was saved from.
    for (const auto& [c, pose] : kept) {
        c->RigidPart->Matrix = pose;
        c->RigidPart->PrevMatrix = pose;
        c->HoldPose();
    }
}

// ---- Serial order of a saved tree

std::int32_t ZevSerialRank(const TZevPhscs2RigidBody* part)
{
    TZevGameChara* owner = part->Owner != nullptr ? dynamic_cast<TZevGameChara*>(part->Owner) : nullptr;
    if (owner == nullptr)
        return -1;
    std::int32_t rank = 0;
    for (const TZevGameChara* c : CharasOfTree(TopOfTree(owner)))
        rank += c->RigidPart != nullptr && c->RigidPart->Serial < part->Serial ? 1 : 0;
    return rank;
}

std::int32_t ZevTreeSerialRank(TZevGameChara* chara)
{
    std::int32_t rank = 0;
    for (const TZevGameChara* c : CharasOfTree(TopOfTree(chara)))
        rank += c->serial < chara->serial ? 1 : 0;
    return rank;
}

std::int32_t ZevGroupRank(TZevGameChara* chara)
{
    for (TZevGameChara* c : CharasOfTree(TopOfTree(chara))) {
        if (c->serial == chara->group)
            return ZevTreeSerialRank(c);
    }
    return -1;
}

// ---- Hooks of the dynamic objects, links and joints

namespace {

bool WriteFloats(TZevStream* stream, const float* values, int n)
{
    for (int i = 0; i < n; ++i) {
        if (!WriteFloat(stream, &values[i]))
            return false;
    }
    return true;
}

bool ReadFloats(TZevStream* stream, float* values, int n)
{
    for (int i = 0; i < n; ++i) {
        const std::int32_t at = stream->Tell();
        if (!ReadFloat(stream, &values[i])) {
            // A float is a text ended by a zero byte: without one the stream ended inside it.
            stream->Seek(at);
            char c = 1;
            bool ended = true;
            for (int k = 0; k <= ZevMaxStreamName && stream->Read(&c, 1) == 1; ++k) {
                if (c == 0) {
                    ended = false;
                    break;
                }
            }
            stream->Seek(at);
            LoadFailure(ended ? "the stream ends inside a float" : "a float's text is no number", at);
            return false;
        }
    }
    return true;
}

bool WriteVector(TZevStream* stream, const TZevVector& v)
{
    const float f[3] = {v.x, v.y, v.z};
    return WriteFloats(stream, f, 3);
}

bool ReadVector(TZevStream* stream, TZevVector& v)
{
    float f[3];
    if (!ReadFloats(stream, f, 3))
        return false;
    v = TZevVector(f[0], f[1], f[2]);
    return true;
}

bool ReadRawInt(TZevStream* stream, std::int32_t* value)
{
    const std::int32_t at = stream->Tell();
    if (!ReadInt32(stream, value)) {
        LoadFailure("the stream ends inside an integer", at);
        return false;
    }
    return true;
}

int Fail(void** slot)
{
    *slot = nullptr;
    return 0;
}

bool WriteObjectRef(TZevObjectIdTable* table, TZevStream* stream, TZevPhscs2Obj* object)
{
    if (object == nullptr)
        return table->WriteRef(stream, nullptr, nullptr, nullptr) != 0;
    return table->WriteRef(stream, object->ClassInfo->save, object->ClassInfo->load, object) != 0;
}

} // namespace

int TZevPhscs2RigidBody_SaveFunction(TZevObjectIdTable* table, TZevStream* stream, void* object)
{
    TZevPhscs2RigidBody* body = static_cast<TZevPhscs2RigidBody*>(object);
    bool ok = WriteInt32(stream, body->RigidLinks.GetCount());
    for (TZevReleasableLink* link : ZevItems<TZevReleasableLink>(body->RigidLinks))
        ok = table->WriteRef(stream, TZevRigidLink_SaveFunction, TZevRigidLink_LoadFunction, link) != 0 && ok;
    ok = WriteInt32(stream, body->Joints.GetCount()) && ok;
    for (TZevReleasableLink* link : ZevItems<TZevReleasableLink>(body->Joints))
        ok = table->WriteRef(stream, TZevJoint_SaveFunction, TZevJoint_LoadFunction, link) != 0 && ok;
    ok = WriteFloats(stream, body->Inertia.m, 9) && ok;
    ok = WriteFloat(stream, &body->Mass) && ok;
    // After the fields older readers know, which skip it: the part's pose as it is (recomposed from the body's
    // matrix it came back rounded, and the copy stepped apart), and the place of its serial in its tree.
    ok = WriteMatrix4(stream, body->Matrix) && ok;
    ok = WriteInt32(stream, ZevSerialRank(body)) && ok;
    return ok ? 1 : 0;
}

int TZevPhscs2RigidBody_LoadFunction(TZevObjectIdTable* table, TZevStream* stream, void** slot)
{
    const std::int64_t end = ZevRecordEnd(stream);
    TZevPhscs2RigidBody* body = new TZevPhscs2RigidBody;
    *slot = body; // first, so that links read below find their way back to it
    ZevNoteLoaded(table, body, ZevSavedRigidBody);
    const auto note = [body](void* item, TZevList& list, bool joint) {
        if (item != nullptr)
            ZevNoteListedLink(body, item, list.Add(item), joint);
        return true;
    };
    if (!ZevReadRefList(table, stream, ZevSavedRigidLink, "rigid links",
                        [&](void* link) { return note(link, body->RigidLinks, false); }) ||
        !ZevReadRefList(table, stream, ZevSavedJoint, "joints",
                        [&](void* joint) { return note(joint, body->Joints, true); }))
        return Fail(slot);
    if (!ReadFloats(stream, body->Inertia.m, 9) || !ReadFloats(stream, &body->Mass, 1))
        return Fail(slot);
    if (end > stream->Tell()) {
        TZevMatrix pose;
        std::int32_t rank = -1;
        if (!ReadMatrix4(stream, pose) || !ReadRawInt(stream, &rank)) {
            LoadFailure("the stream ends inside a rigid part's pose", stream->Tell());
            return Fail(slot);
        }
        TLoadedRecord* record = FindLoaded(body);
        record->rank = rank;
        record->posed = true;
        record->pose = pose;
    }
    return 1;
}

int TZevRigidLink_SaveFunction(TZevObjectIdTable* table, TZevStream* stream, void* object)
{
    TZevRigidLink* link = static_cast<TZevRigidLink*>(static_cast<TZevReleasableLink*>(object));
    const float values[5] = {link->Tolerance, link->Spring, link->Damper, link->StaticFriction,
                             link->DynamicFriction};
    bool ok = WriteInt32(stream, link->State);
    ok = WriteFloats(stream, values, 5) && ok;
    ok = WriteVector(stream, link->AttachA) && WriteVector(stream, link->AttachB) && ok;
    ok = WriteInt32(stream, link->Active) && ok;
    ok = WriteObjectRef(table, stream, link->ObjectA) && ok;
    ok = WriteObjectRef(table, stream, link->ObjectB) && ok;
    // After the fields older readers know: its points now and at the step before, as they are. Computed again
    // from the parts they differed by the parts' own rounding since the link was made, and the copy's first step
    // took that for a motion.
    for (const TZevVector* v : {&link->PointA, &link->PointB, &link->PrevPointA, &link->PrevPointB})
        ok = WriteVector(stream, *v) && ok;
    return ok ? 1 : 0;
}

int TZevRigidLink_LoadFunction(TZevObjectIdTable* table, TZevStream* stream, void** slot)
{
    const std::int64_t end = ZevRecordEnd(stream);
    TZevRigidLink* link = NewRigidLink();
    *slot = static_cast<TZevReleasableLink*>(link);
    ZevNoteLoaded(table, *slot, ZevSavedRigidLink);
    float values[5];
    if (!ReadRawInt(stream, &link->State) || !ReadFloats(stream, values, 5) || !ReadVector(stream, link->AttachA) ||
        !ReadVector(stream, link->AttachB) || !ReadRawInt(stream, &link->Active))
        return Fail(slot);
    link->Tolerance = values[0];
    link->Spring = values[1];
    link->Damper = values[2];
    link->StaticFriction = values[3];
    link->DynamicFriction = values[4];
    link->RestLength = 0.0f;
    void* a = nullptr;
    void* b = nullptr;
    if (!ZevReadRefOfKind(table, stream, ZevSavedRigidBody, &a))
        return Fail(slot);
    link->ObjectA = static_cast<TZevPhscs2RigidBody*>(a);
    if (!ZevReadRefOfKind(table, stream, ZevSavedRigidBody, &b))
        return Fail(slot);
    link->ObjectB = static_cast<TZevPhscs2RigidBody*>(b);
    if (end > stream->Tell()) {
        bool finite = true;
        for (TZevVector* v : {&link->PointA, &link->PointB, &link->PrevPointA, &link->PrevPointB}) {
            if (!ReadVector(stream, *v))
                return Fail(slot);
            finite = finite && std::isfinite(v->x) && std::isfinite(v->y) && std::isfinite(v->z);
        }
        // Points that are no numbers are taken from the parts instead.
        FindLoaded(*slot)->posed = finite;
    }
    return 1;
}

namespace {

// The 34 floats of a joint after its limit flag, in stream order.
void JointFloats(TZevJoint* j, float* out[34])
{
    TZevVector* vectors[8] = {&j->PivotA, &j->PivotB, &j->AxisA, &j->AxisB, &j->RefA, &j->RefB, &j->CurRefA,
                              &j->CurAxisA};
    int k = 0;
    for (TZevVector* v : vectors) {
        out[k++] = &v->x;
        out[k++] = &v->y;
        out[k++] = &v->z;
    }
    float* rest[10] = {&j->Size,   &j->Torque,         &j->RotationalDamper, &j->StaticFrictionCoeff,
                       &j->DynamicFrictionCoeff,        &j->Brake,            &j->SpringReserved,
                       &j->LinkSpring, &j->LinkDamper, &j->GuessValue};
    for (float* f : rest)
        out[k++] = f;
}

void JointAxis2Floats(TZevJoint* j, float* out[8])
{
    float* f[8] = {&j->Torque2, &j->RotationalDamper2, &j->StaticFrictionCoeff2, &j->DynamicFrictionCoeff2,
                   &j->Brake2,  &j->Theta2,            &j->MaxTheta2,            &j->MinTheta2};
    for (int i = 0; i < 8; ++i)
        out[i] = f[i];
}

} // namespace

int TZevJoint_SaveFunction(TZevObjectIdTable* table, TZevStream* stream, void* object)
{
    TZevJoint* joint = static_cast<TZevJoint*>(static_cast<TZevReleasableLink*>(object));
    bool ok = WriteInt32(stream, joint->LimitFlag);
    float* f[34];
    JointFloats(joint, f);
    for (float* p : f)
        ok = WriteFloat(stream, p) && ok;
    const float angles[3] = {joint->Theta, joint->MaxTheta, joint->MinTheta};
    ok = WriteFloats(stream, angles, 3) && ok;
    ok = WriteInt32(stream, joint->AxisCount) && WriteInt32(stream, joint->State2) &&
         WriteInt32(stream, joint->LimitFlag2) && ok;
    float* g[8];
    JointAxis2Floats(joint, g);
    for (float* p : g)
        ok = WriteFloat(stream, p) && ok;
    for (TZevRigidLink* link : joint->Links) {
        ok = table->WriteRef(stream, TZevRigidLink_SaveFunction, TZevRigidLink_LoadFunction,
                             link != nullptr ? static_cast<TZevReleasableLink*>(link) : nullptr) != 0 &&
             ok;
    }
    return ok ? 1 : 0;
}

int TZevJoint_LoadFunction(TZevObjectIdTable* table, TZevStream* stream, void** slot)
{
    TZevJoint* joint = NewJoint();
    *slot = static_cast<TZevReleasableLink*>(joint);
    ZevNoteLoaded(table, *slot, ZevSavedJoint);
    if (!ReadRawInt(stream, &joint->LimitFlag))
        return Fail(slot);
    float* f[34];
    JointFloats(joint, f);
    for (float* p : f) {
        if (!ReadFloats(stream, p, 1))
            return Fail(slot);
    }
    if (!ReadFloats(stream, &joint->Theta, 1) || !ReadFloats(stream, &joint->MaxTheta, 1) ||
        !ReadFloats(stream, &joint->MinTheta, 1) || !ReadRawInt(stream, &joint->AxisCount) ||
        !ReadRawInt(stream, &joint->State2) || !ReadRawInt(stream, &joint->LimitFlag2))
        return Fail(slot);
    float* g[8];
    JointAxis2Floats(joint, g);
    for (float* p : g) {
        if (!ReadFloats(stream, p, 1))
            return Fail(slot);
    }
    for (TZevRigidLink*& link : joint->Links) {
        void* read = nullptr;
        if (!ZevReadRefOfKind(table, stream, ZevSavedRigidLink, &read))
            return Fail(slot);
        if (read != nullptr && !ZevClaimLoaded(read))
            return Fail(slot);
        link = static_cast<TZevRigidLink*>(static_cast<TZevReleasableLink*>(read));
    }
    return 1;
}

int TZevFrame_SaveFunction(TZevObjectIdTable* table, TZevStream* stream, void* object)
{
    (void)table;
    return WriteMatrix4(stream, static_cast<TZevFrame*>(static_cast<TZevLSObj*>(object))->LocalMatrix);
}

int TZevFrame_LoadFunction(TZevObjectIdTable* table, TZevStream* stream, void** slot)
{
    TZevLSObj* made = CreateObjectByName("TZevFrame");
    TZevFrame* frame = dynamic_cast<TZevFrame*>(made);
    if (frame == nullptr) {
        delete made;
        return Fail(slot);
    }
    *slot = static_cast<TZevLSObj*>(frame);
    ZevNoteLoaded(table, *slot, ZevSavedFrame);
    const std::int32_t at = stream->Tell();
    if (!ReadMatrix4(stream, frame->LocalMatrix)) {
        LoadFailure("the stream ends inside a frame matrix", at);
        return Fail(slot);
    }
    return 1;
}

int TZevPolygonMesh_SaveFunction(TZevObjectIdTable* table, TZevStream* stream, void* object)
{
    (void)table;
    return static_cast<TZevPolygonMesh*>(static_cast<TZevLSObj*>(object))->Save(stream) ? 1 : 0;
}

int TZevPolygonMesh_LoadFunction(TZevObjectIdTable* table, TZevStream* stream, void** slot)
{
    const std::int32_t at = stream->Tell();
    TZevLSObj* read = ReadObject(stream);
    TZevPolygonMesh* mesh = dynamic_cast<TZevPolygonMesh*>(read);
    if (mesh == nullptr) {
        if (read != nullptr) {
            LoadFailure("a mesh slot holds an object of another class", at);
            read->Release();
        } else {
            LoadFailure("a mesh cannot be read", at);
        }
        return Fail(slot);
    }
    *slot = static_cast<TZevLSObj*>(mesh);
    ZevNoteLoaded(table, *slot, ZevSavedMesh);
    return 1;
}

int TZevPhscs2Obj_SaveFunction(TZevObjectIdTable*, TZevStream*, void*)
{
    return 1;
}

int TZevPhscs2Obj_LoadFunction(TZevObjectIdTable*, TZevStream*, void** slot)
{
    *slot = nullptr;
    return 1;
}

void ZevPhysicsSaveLoadInit()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    // The objects of these readers belong to the load of a body; a script value never holds one.
    LispWrapperReaderRefused = [](std::uintptr_t reader) { return KindOfReader(reader) != 0; };
    ZevPhscs2Init();
    ZevRigidLinkInit();
    ZevJointInit();
    TZevNameTable* d = GetSaveLoadFunctionDictionary();
    d->Add("TZevJoint_LoadFunction", TZevJoint_LoadFunction);
    d->Add("TZevJoint_SaveFunction", TZevJoint_SaveFunction);
    d->Add("TZevPhscs2Obj_LoadFunction", TZevPhscs2Obj_LoadFunction);
    d->Add("TZevPhscs2Obj_SaveFunction", TZevPhscs2Obj_SaveFunction);
    d->Add("TZevRigidLink_LoadFunction", TZevRigidLink_LoadFunction);
    d->Add("TZevRigidLink_SaveFunction", TZevRigidLink_SaveFunction);
    d->Add("TZevPhscs2RigidBody_LoadFunction", TZevPhscs2RigidBody_LoadFunction);
    d->Add("TZevPhscs2RigidBody_SaveFunction", TZevPhscs2RigidBody_SaveFunction);
    // Particles share the empty functions of the plain object.
    d->Add("TZevPhscs2Particle_LoadFunction", TZevPhscs2Obj_LoadFunction);
    d->Add("TZevPhscs2Particle_SaveFunction", TZevPhscs2Obj_SaveFunction);
    d->Add("TZevFrame_LoadFunction", TZevFrame_LoadFunction);
    d->Add("TZevFrame_SaveFunction", TZevFrame_SaveFunction);
    d->Add("TZevPolygonMesh_LoadFunction", TZevPolygonMesh_LoadFunction);
    d->Add("TZevPolygonMesh_SaveFunction", TZevPolygonMesh_SaveFunction);
    ZevSetPhscs2ClassHooks(ZevPhscs2ObjClassInfo(), TZevPhscs2Obj_LoadFunction, TZevPhscs2Obj_SaveFunction);
    ZevSetPhscs2ClassHooks(ZevPhscs2ParticleClassInfo(), TZevPhscs2Obj_LoadFunction, TZevPhscs2Obj_SaveFunction);
    ZevSetPhscs2ClassHooks(ZevPhscs2RigidBodyClassInfo(), TZevPhscs2RigidBody_LoadFunction,
                           TZevPhscs2RigidBody_SaveFunction);
}
