/*
 * Runs billboard particle emitters attached to game bodies. XPhBodySetParticle builds a chain of
 * script object, callback item and emitter, and adds the item to the body. Each time the body runs
 * its callbacks, ZevXPhBodyParticleCFunc shows the emitter in the body's visual frame, copies the
 * body's matrix and advances the particles. XPhMakeParticle fills a batch of records round-robin.
 * Saving writes the emitter inside its item and the item inside the script object. Loading reads
 * them back in that order, and sets of live addresses confirm that each reference read is an
 * object of the expected kind.
 */
#include "QEParticles.h"

#include "LispArgs.h"
#include "LispLSObj.h"
#include "QEBodyState.h"
#include "QEContext.h"
#include "ZevFrame.h"
#include "ZevLispInterpreter.h"
#include "ZevLispSymbols.h"
#include "QEBodies.h"
#include "ZevNameTable.h"
#include "ZevPhysicsSaveLoad.h"
#include "ZevTextureName.h"

#include <cmath>
#include <cstdlib>
#include <unordered_set>

// Each record is filled by ZevEngineRegisterParticles and compared by address to confirm an
// object's class before a static_cast.
TZevClassRecord TZevBBParticleClassRecord;
TZevClassRecord TZevGCParticleCFuncLIClassRecord;
TZevClassRecord TZevLispBBParticleClassRecord;

namespace {

// In [-1, 1], clustered round 0: the product of two uniform draws of the standard generator.
float RandomSpread()
{
    // rand() % 255 gives 0 to 254, so each factor lies between -1 and 253/255. For example, a draw
    // of 127 gives about -0.004, and two draws of 0 give (-1) * (-1) = 1.
    const double a = (std::rand() % 255) / 255.0;
    const double b = (std::rand() % 255) / 255.0;
    return static_cast<float>((a * 2.0 - 1.0) * (b * 2.0 - 1.0));
}

float Clamp01(float v)
{
    if (v < 0.0f)
        return 0.0f;
    if (v > 1.0f)
        return 1.0f;
    return v;
}

} // namespace

// ---- Emitter ---------------------------------------------------------------------------------------------------

namespace {

std::unordered_set<const void*>& LiveEmitters()
{
    // The set is allocated once and never destroyed, so emitters destroyed during static teardown
    // still find it.
    static auto* live = new std::unordered_set<const void*>();
    return *live;
}

} // namespace

TZevBBParticle::TZevBBParticle()
{
    // Registered at construction and removed in the destructor, so IsLive tells the loader whether
    // an address read back is a constructed emitter.
    LiveEmitters().insert(this);
}

bool TZevBBParticle::IsLive(const void* p)
{
    return p && LiveEmitters().count(p) != 0;
}

TZevBBParticle::~TZevBBParticle()
{
    LiveEmitters().erase(this);
    delete[] Particles;
    Particles = nullptr;
}

void TZevBBParticle::FreeRecords()
{
    delete[] Particles;
    Particles = nullptr;
    TZevLBillBoard::FreeRecords();
}

// Particles[i] shadows Records[i]. Any call drops the old particles and resets the cursor. A count
// out of range, or a failed base resize, leaves zero records and answers false. On success every
// record starts disabled, so nothing shows until Emit fills one.
bool TZevBBParticle::Resize(int32_t n)
{
    Cursor = 0;
    delete[] Particles;
    Particles = nullptr;
    if (n < 0 || n > ZevMaxBillBoardRecords || !TZevLBillBoard::Resize(n)) {
        TZevLBillBoard::FreeRecords();
        RecordCount = 0;
        return false;
    }
    if (n > 0)
        Particles = new TZevBBParticleItem[static_cast<std::size_t>(n)];
    for (int32_t i = 0; i < RecordCount; ++i)
        Records[i].Enabled = 0;
    return true;
}

void TZevBBParticle::StepParticles(float dt)
{
    if (!Particles)
        return;
    for (int32_t i = 0; i < RecordCount; ++i) {
        if (!Records[i].Enabled)
            continue;
        TZevBBParticleItem& p = Particles[i];
        // Drag opposes velocity in proportion to it: Drag 0.5 on a velocity of (2,0,0) gives a
        // force of (-1,0,0). Disabled records are skipped entirely.
        const TZevVector drag(-p.Drag * p.Velocity.x, -p.Drag * p.Velocity.y, -p.Drag * p.Velocity.z);
        p.AddForceAt(drag, p.Position, dt);
        p.AddForceAt(p.ConstantForce, p.Position, dt);
        p.Integrate(dt);
        p.EndStep();
    }
}

void TZevBBParticle::UpdateRecords(float dt)
{
    if (!Particles)
        return;
    for (int32_t i = 0; i < RecordCount; ++i) {
        TZevLBillBoardRecord& r = Records[i];
        if (!r.Enabled)
            continue;
        TZevBBParticleItem& p = Particles[i];
        r.X = p.Position.x;
        r.Y = p.Position.y;
        r.Z = p.Position.z;
        // Colours move at their rates per unit of time and stay clamped to [0,1]. For example,
        // alpha 0.9 with AlphaRate 0.4 and dt 0.5 gives 1.0.
        r.Alpha = Clamp01(r.Alpha + p.AlphaRate * dt);
        r.Red = Clamp01(r.Red + p.RedRate * dt);
        r.Green = Clamp01(r.Green + p.GreenRate * dt);
        r.Blue = Clamp01(r.Blue + p.BlueRate * dt);
        // Size scales by Growth to the power dt: Growth 2 doubles the size over one unit of time
        // and multiplies it by about 1.414 over 0.5.
        r.Size = r.Size * std::pow(p.Growth, dt);
        p.Life = p.Life - dt;
        // Once Life falls below zero the record is disabled, and only a later Emit reaching that
        // slot reuses it.
        if (p.Life < 0.0f)
            r.Enabled = 0;
    }
}

void TZevBBParticle::Advance(float dt)
{
    // Physics runs first so that UpdateRecords copies the new positions into the records.
    StepParticles(dt);
    UpdateRecords(dt);
}

// The records form a ring: each emission overwrites the slot at the cursor whether it is live or
// not. For example, with 4 records, cursor 3 and count 2, slots 3 and 0 are filled and the cursor
// ends at 1. A count of zero or less emits nothing.
void TZevBBParticle::Emit(const TZevParticleEmission& e, int32_t count)
{
    if (!Particles || RecordCount <= 0)
        return;
    for (int32_t n = 0; n < count; ++n) {
        // Restarts a cursor found outside the records at slot 0.
        if (Cursor < 0 || Cursor >= RecordCount)
            Cursor = 0;
        TZevBBParticleItem& p = Particles[Cursor];
        // A fresh spread for each coordinate, drawn z first.
        const float pz = RandomSpread(), py = RandomSpread(), px = RandomSpread();
        p.Position = TZevVector(e.Centre.x + e.PositionSpread * px, e.Centre.y + e.PositionSpread * py,
                                e.Centre.z + e.PositionSpread * pz);
        // Previous position and velocity equal the new ones, so the first integration starts from
        // rest at the spawn point.
        p.PrevPosition = p.Position;
        const float vz = RandomSpread(), vy = RandomSpread(), vx = RandomSpread();
        p.Velocity = TZevVector(e.Velocity.x + e.VelocitySpread * vx, e.Velocity.y + e.VelocitySpread * vy,
                                e.Velocity.z + e.VelocitySpread * vz);
        p.PrevVelocity = p.Velocity;
        p.Force = p.StepForce = TZevVector();
        p.ConstantForce = e.ConstantForce;
        p.Drag = e.Drag;
        p.AlphaRate = e.AlphaRate;
        p.RedRate = e.RedRate;
        p.GreenRate = e.GreenRate;
        p.BlueRate = e.BlueRate;
        p.Growth = e.Growth;
        p.Life = e.Life;
        TZevLBillBoardRecord& r = Records[Cursor];
        r.X = p.Position.x;
        r.Y = p.Position.y;
        r.Z = p.Position.z;
        // The billboard shows the whole texture, from (0,0) to (1,1).
        r.UA = 0.0f;
        r.VA = 0.0f;
        r.UB = 1.0f;
        r.VB = 1.0f;
        r.Size = e.Size + e.SizeSpread * RandomSpread();
        r.Enabled = 1;
        r.Red = e.Red;
        r.Green = e.Green;
        r.Blue = e.Blue;
        r.Alpha = e.Alpha;
        ++Cursor;
        if (Cursor >= RecordCount)
            Cursor = 0;
    }
}

// ---- Callback item and script object ---------------------------------------------------------------------------

namespace {

// Shows the emitter in `frame` (and nowhere else).
void ShowEmitter(TZevBBParticle* emitter, TZevFrame* frame)
{
    // The reference is released only when the old frame actually removed the emitter from its
    // visuals. A null frame just hides the emitter.
    if (emitter->ShownIn == frame)
        return;
    if (emitter->ShownIn && emitter->ShownIn->Visuals.Remove(emitter))
        emitter->Release();
    emitter->ShownIn = frame;
    if (frame)
        frame->AddVisual(emitter);
}

} // namespace

namespace {

std::unordered_set<const void*>& LiveItems()
{
    static auto* live = new std::unordered_set<const void*>();
    return *live;
}

// Set by the script object's reader just before it reads an item's first occurrence: that item belongs to no body
// being loaded, so the object owns it and the physics load session never hears of it (a session would destroy it
// when some body of the same load ends its session).
bool gItemForScriptObject = false;

// The head of the reference record at the stream's position: size, id and, for a first occurrence in this table,
// the reader it names (0 otherwise). The position is kept.
bool PeekRef(TZevObjectIdTable* table, TZevStream* stream, std::uint32_t* size, std::uint32_t* id,
             TZevNameValue* reader)
{
    const std::int32_t at = stream->Tell();
    *reader = 0;
    bool ok = ReadUInt32(stream, size) && ReadUInt32(stream, id);
    // A record of only 8 bytes holds just size and id. A back reference, or an id already in the
    // table, names no reader.
    if (ok && *size > 8 && *id != 0 && !table->Find(*id))
        ok = ReadRefReaderName(stream, reader);
    stream->Seek(at);
    return ok;
}

// Whether the base part of an item at the stream's position carries the empty user word (the item saves none):
// anything read in its place would be an object nobody owns. The position is kept.
bool UserWordIsEmpty(TZevStream* stream)
{
    const std::int32_t at = stream->Tell();
    TZevString function;
    std::uint32_t size = 0, id = 0;
    const bool ok = ReadString(stream, &function) && ReadUInt32(stream, &size) && ReadUInt32(stream, &id);
    stream->Seek(at);
    // Size 8 with id 0 is the null reference a writer stores for an empty user word.
    return ok && size == 8 && id == 0;
}

void LoadLog(const char* what)
{
    ZevDebugLog((TZevString("particle load: ") + what + "\n").CStr());
}

} // namespace

TZevGCParticleCFuncLI::TZevGCParticleCFuncLI()
{
    LiveItems().insert(this);
}

bool TZevGCParticleCFuncLI::IsLive(const void* p)
{
    return p && LiveItems().count(p) != 0;
}

// The body destroys its items before its frames, and a script object destroys its item while the body lives, so
// the frame that shows the emitter is still there.
TZevGCParticleCFuncLI::~TZevGCParticleCFuncLI()
{
    // The item leaves the live set first, then hides the emitter and drops its own reference to
    // it.
    LiveItems().erase(this);
    if (Emitter) {
        ShowEmitter(Emitter, nullptr);
        Emitter->Release();
        Emitter = nullptr;
    }
}

TZevRefWriter TZevGCParticleCFuncLI::GetSaveFunction() const
{
    return TZevGCParticleCFuncLI_SaveFunction;
}

TZevRefReader TZevGCParticleCFuncLI::GetLoadFunction() const
{
    return TZevGCParticleCFuncLI_LoadFunction;
}

// Writes only the texture name (empty when there is none), the record count and the two saved
// words. Particle and record contents are not written, so a loaded emitter starts with all its
// records disabled.
int TZevBBParticle_SaveFunction(TZevObjectIdTable*, TZevStream* stream, void* object)
{
    auto* emitter = static_cast<TZevBBParticle*>(static_cast<TZevLSObj*>(object));
    const char* texture = emitter->Texture ? emitter->Texture->Name.CStr() : nullptr;
    const bool ok = WriteCString(stream, texture ? texture : "") && WriteInt32(stream, emitter->RecordCount) &&
                    WriteInt32(stream, emitter->SavedWord1) && WriteInt32(stream, emitter->SavedWord2);
    return ok ? 1 : 0;
}

int TZevBBParticle_LoadFunction(TZevObjectIdTable*, TZevStream* stream, void** slot)
{
    *slot = nullptr;
    TZevString texture;
    std::int32_t count = 0, word1 = 0, word2 = 0;
    // The count is range-checked before anything is made, so a bad stream creates no object.
    if (!ReadString(stream, &texture) || !ReadInt32(stream, &count) || !ReadInt32(stream, &word1) ||
        !ReadInt32(stream, &word2) || count < 0 || count > ZevMaxBillBoardRecords)
        return 0;
    TZevLSObj* made = CreateObjectByName("TZevBBParticle");
    if (!made || made->GetClassRecord() != &TZevBBParticleClassRecord) {
        if (made)
            made->Release();
        return 0;
    }
    auto* emitter = static_cast<TZevBBParticle*>(made);
    emitter->SetTextureName(texture.CStr() ? texture.CStr() : "");
    if (!emitter->Resize(count)) {
        emitter->Release();
        return 0;
    }
    // Set as XPhBodySetParticle sets it on a new emitter.
    emitter->BillboardFlag = 1;
    emitter->SavedWord1 = word1;
    emitter->SavedWord2 = word2;
    *slot = emitter;
    return 1;
}

int TZevGCParticleCFuncLI_SaveFunction(TZevObjectIdTable* table, TZevStream* stream, void* object)
{
    auto* item = static_cast<TZevGCParticleCFuncLI*>(static_cast<TZevLSObj*>(object));
    // The base part comes first and the emitter reference after it, in the order the loader reads
    // them. Both must succeed for the save to answer 1.
    const int ok = ZevSaveCFuncItemPart(table, stream, item);
    return table->WriteRef(stream, TZevBBParticle_SaveFunction, TZevBBParticle_LoadFunction,
                           item->Emitter ? static_cast<TZevLSObj*>(item->Emitter) : nullptr) &&
                   ok
               ? 1
               : 0;
}

// The emitter is shown again by the item's first step, once the item's body is known.
int TZevGCParticleCFuncLI_LoadFunction(TZevObjectIdTable* table, TZevStream* stream, void** slot)
{
    *slot = nullptr;
    const bool forScriptObject = gItemForScriptObject;
    // Cleared at once, so the flag covers only this item and not any item read later in the same
    // load.
    gItemForScriptObject = false;
    if (!UserWordIsEmpty(stream)) {
        LoadLog("an emitter's callback item carries a user word");
        return 0;
    }
    TZevLSObj* made = CreateObjectByName("TZevGCParticleCFuncLI");
    if (!made || made->GetClassRecord() != &TZevGCParticleCFuncLIClassRecord) {
        if (made)
            made->Release();
        return 0;
    }
    auto* item = static_cast<TZevGCParticleCFuncLI*>(made);
    *slot = made;
    // An item of a body stays with the load session, which destroys it when the load fails; the script object's
    // own item is freed here.
    if (!forScriptObject)
        ZevNoteLoaded(table, made, ZevSavedCFuncItem);
    // For a session item, a failure only clears the slot: the session still owns the item and
    // destroys it.
    auto fail = [&](const char* what) {
        if (what)
            LoadLog(what);
        *slot = nullptr;
        if (forScriptObject)
            made->Release();
        return 0;
    };
    if (!ZevLoadCFuncItemPart(table, stream, item))
        return fail(nullptr);
    // Reset because the callback takes its emitter from UserData: it stays null unless an emitter
    // is read below, and ZevXPhBodyParticleCFunc ignores a null emitter.
    item->UserData = nullptr;
    // The emitter is written once, inside its item: only its first occurrence, made by the emitter's reader, is
    // taken (with the reader's reference).
    std::uint32_t size = 0, id = 0;
    TZevNameValue reader = 0;
    if (!PeekRef(table, stream, &size, &id, &reader))
        return fail("the stream ends before an item's emitter");
    // Id 0 is a null emitter and is accepted. Any other emitter must be a first occurrence written
    // by the emitter's reader, since a back reference would share an emitter another item already
    // holds.
    if (id != 0 && (size <= 8 || reader != reinterpret_cast<TZevNameValue>(&TZevBBParticle_LoadFunction)))
        return fail("an item's emitter is no emitter of its own");
    void* read = table->ReadRef(stream);
    if (id != 0) {
        // ReadRef answers an address; only one found in the live-emitter set is used as an
        // emitter.
        if (!TZevBBParticle::IsLive(read))
            return fail("an item's emitter cannot be read");
        auto* emitter = static_cast<TZevBBParticle*>(static_cast<TZevLSObj*>(read));
        emitter->Held = 1;
        item->Emitter = emitter;
        item->UserData = emitter;
    }
    return 1;
}

int TZevXPhBodyParticle_SaveFunction(TZevObjectIdTable* table, TZevStream* stream, void* object)
{
    auto* o = static_cast<TZevLSObj*>(object);
    TZevGCParticleCFuncLI* item =
        o && o->GetClassRecord() == &TZevLispBBParticleClassRecord ? static_cast<TZevLispBBParticle*>(o)->Item : nullptr;
    if (!item)
        return table->WriteRef(stream, TZevGCParticleCFuncLI_SaveFunction, TZevGCParticleCFuncLI_LoadFunction,
                               nullptr);
    return table->WriteRef(stream, item->GetSaveFunction(), item->GetLoadFunction(), static_cast<TZevLSObj*>(item));
}

// An object whose body had gone when it was saved reads back without an item. An item met before in the same load
// (read with its body) is taken unless another object holds it already.
int TZevXPhBodyParticle_LoadFunction(TZevObjectIdTable* table, TZevStream* stream, void** slot)
{
    *slot = nullptr;
    TZevLSObj* made = CreateObjectByName("TZevLispBBParticle");
    if (!made || made->GetClassRecord() != &TZevLispBBParticleClassRecord) {
        if (made)
            made->Release();
        return 0;
    }
    auto* object = static_cast<TZevLispBBParticle*>(made);
    auto fail = [&](const char* what) {
        LoadLog(what);
        made->Release();
        return 0;
    };
    std::uint32_t size = 0, id = 0;
    TZevNameValue reader = 0;
    if (!PeekRef(table, stream, &size, &id, &reader))
        return fail("the stream ends before a particle object's item");
    // First is true only for a record that carries a reader name, as PeekRef reports.
    const bool first = size > 8 && id != 0;
    if (first && reader != reinterpret_cast<TZevNameValue>(&TZevGCParticleCFuncLI_LoadFunction))
        return fail("a particle object's item is of another kind");
    // The flag is raised only for a first occurrence. A back reference to an item already read
    // with its body goes through without it and stays with the load session.
    gItemForScriptObject = first;
    void* read = table->ReadRef(stream);
    gItemForScriptObject = false;
    if (id != 0) {
        if (!TZevGCParticleCFuncLI::IsLive(read))
            return fail("a particle object's item cannot be read");
        auto* item = static_cast<TZevGCParticleCFuncLI*>(static_cast<TZevLSObj*>(read));
        // A non-null BackRef means another script object has claimed the item already.
        if (item->BackRef)
            return fail("two particle objects name one item");
        object->Item = item;
        item->BackRef = reinterpret_cast<void**>(&object->Item);
    }
    *slot = made;
    return 1;
}

TZevLispBBParticle::~TZevLispBBParticle()
{
    if (TZevGCParticleCFuncLI* item = Item) {
        // The object's pointer and the item's back link are both cleared before the item is
        // deleted, so its teardown finds no link to this object.
        Item = nullptr;
        item->BackRef = nullptr;
        delete item;
    }
}

void ZevXPhBodyParticleCFunc(TZevGameChara* body, void* emitter)
{
    auto* e = static_cast<TZevBBParticle*>(emitter);
    if (!body || !e)
        return;
    // The emitter follows the body's current visual frame and matrix on every call.
    ShowEmitter(e, body->visualFrame);
    e->Placement = body->GetMatrix();
    // Without a published step size dt is 0: particles neither move nor age, and the sizes keep
    // their values because Growth to the power 0 is 1.
    e->Advance(StepSizePtr ? *StepSizePtr : 0.0f);
}

namespace {

bool ParticlesRegistered = false;

TZevLSObj* CreateBBParticle()
{
    return ZevCreateRegistered<TZevBBParticle>(&TZevBBParticleClassRecord);
}

TZevLSObj* CreateGCParticleItem()
{
    return ZevCreateRegistered<TZevGCParticleCFuncLI>(&TZevGCParticleCFuncLIClassRecord);
}

TZevLSObj* CreateLispBBParticle()
{
    return ZevCreateRegistered<TZevLispBBParticle>(&TZevLispBBParticleClassRecord);
}

// The class-record check rejects a name that the registry maps to another class. Such an object is
// released and null is answered.
template <class T> T* Create(const char* name, const TZevClassRecord* record)
{
    TZevLSObj* made = CreateObjectByName(name);
    if (made && made->GetClassRecord() == record)
        return static_cast<T*>(made);
    if (made)
        made->Release();
    return nullptr;
}

// A count below 1 gives no emitter: an emitter without records could never show a particle.
void XPhBodySetParticle(TZevLispRef& result, TZevLispInterpreter* interp, TZevLispRef args)
{
    TZevString name, texture;
    std::int32_t count = 0;
    TZevGameChara* body = QEParseBody(result, interp, args, "ossi", &name, &texture, &count);
    // A missing visual frame, or a count outside 1 to ZevMaxBillBoardRecords, returns before
    // anything is made.
    if (!body || !body->visualFrame || count < 1 || count > ZevMaxBillBoardRecords)
        return;
    auto* object = Create<TZevLispBBParticle>("TZevLispBBParticle", &TZevLispBBParticleClassRecord);
    auto* item = Create<TZevGCParticleCFuncLI>("TZevGCParticleCFuncLI", &TZevGCParticleCFuncLIClassRecord);
    auto* emitter = Create<TZevBBParticle>("TZevBBParticle", &TZevBBParticleClassRecord);
    // Any failed creation or resize releases every object made so far, and nothing is attached to
    // the body.
    if (!object || !item || !emitter || !emitter->Resize(count)) {
        if (object)
            object->Release();
        if (item)
            item->Release();
        if (emitter)
            emitter->Release();
        return;
    }
    // Wiring: object to item, item to emitter, and the item's back link to the object's pointer.
    // The emitter is marked held, textured and shown in the body's frame. The item runs
    // ZevXPhBodyParticleCFunc with the emitter as user data.
    object->Item = item;
    item->Emitter = emitter;
    emitter->Held = 1;
    emitter->SetTextureName(texture.CStr() ? texture.CStr() : "");
    emitter->BillboardFlag = 1;
    ShowEmitter(emitter, body->visualFrame);
    item->Name = name;
    item->UserData = emitter;
    item->Function = ZevXPhBodyParticleCFunc;
    item->BackRef = reinterpret_cast<void**>(&object->Item);
    body->AddCFuncItem(item);
    LispMakeLSObj(result, object, TZevXPhBodyParticle_LoadFunction, TZevXPhBodyParticle_SaveFunction);
    // The creation reference is dropped once the Lisp value wraps the object.
    object->Release();
}

void XPhMakeParticle(TZevLispRef& result, TZevLispInterpreter* interp, TZevLispRef args)
{
    TZevLSObj* o = nullptr;
    TZevParticleEmission e;
    std::int32_t count = 0;
    // Argument order: object; centre (x y z) and position spread; velocity (x y z) and velocity
    // spread; constant force (x y z) and drag; colour (alpha red green blue); colour rates in the
    // same order; size, size spread, growth, life; then the count.
    if (!LispParseArgs(interp, &args, "o(fff)f(fff)f(fff)f(ffff)(ffff)ffffi", &o, &e.Centre.x, &e.Centre.y,
                       &e.Centre.z, &e.PositionSpread, &e.Velocity.x, &e.Velocity.y, &e.Velocity.z,
                       &e.VelocitySpread, &e.ConstantForce.x, &e.ConstantForce.y, &e.ConstantForce.z, &e.Drag,
                       &e.Alpha, &e.Red, &e.Green, &e.Blue, &e.AlphaRate, &e.RedRate, &e.GreenRate, &e.BlueRate,
                       &e.Size, &e.SizeSpread, &e.Growth, &e.Life, &count)) {
        result = interp->ArgError;
        return;
    }
    TZevLispBBParticle* object =
        o && o->GetClassRecord() == &TZevLispBBParticleClassRecord ? static_cast<TZevLispBBParticle*>(o) : nullptr;
    // With no current view, no script object of this class, or no item or emitter, the answer is
    // nil and nothing is emitted.
    if (!CurrentView || !object || !object->Item || !object->Item->Emitter) {
        result = Nil;
        return;
    }
    object->Item->Emitter->Emit(e, count);
    result = T;
}

} // namespace

void ZevEngineRegisterParticles()
{
    // Guarded so that the classes, the body callback, the save and load functions and the builtins
    // are registered only once.
    if (ParticlesRegistered)
        return;
    ParticlesRegistered = true;
    RegisterClassRecord(&TZevBBParticleClassRecord, "TZevBBParticle", "TZevLBillBoard", CreateBBParticle);
    RegisterClassRecord(&TZevGCParticleCFuncLIClassRecord, "TZevGCParticleCFuncLI", "TZevGameCharaCFuncListItem",
                        CreateGCParticleItem);
    RegisterClassRecord(&TZevLispBBParticleClassRecord, "TZevLispBBParticle", "TZevStringTree", CreateLispBBParticle);
    // A body callback, so that a saved body names it and its loaded items run it.
    ZevRegisterBodyCallback("ZevXPhBodyParticleCFunc", ZevXPhBodyParticleCFunc, "TZevGCParticleCFuncLI");
    TZevNameTable* d = GetSaveLoadFunctionDictionary();
    d->Add("TZevBBParticle_LoadFunction", TZevBBParticle_LoadFunction);
    d->Add("TZevBBParticle_SaveFunction", TZevBBParticle_SaveFunction);
    d->Add("TZevGCParticleCFuncLI_LoadFunction", TZevGCParticleCFuncLI_LoadFunction);
    d->Add("TZevGCParticleCFuncLI_SaveFunction", TZevGCParticleCFuncLI_SaveFunction);
    d->Add("TZevXPhBodyParticle_LoadFunction", TZevXPhBodyParticle_LoadFunction);
    d->Add("TZevXPhBodyParticle_SaveFunction", TZevXPhBodyParticle_SaveFunction);
    // Registered as a callback-item reader, which is how an item saved with a body is read back
    // through TZevGCParticleCFuncLI_LoadFunction.
    ZevRegisterCFuncItemReader(TZevGCParticleCFuncLI_LoadFunction);
    LispRegisterBuiltin(XPhBodySetParticle, "XPhBodySetParticle");
    LispRegisterBuiltin(XPhMakeParticle, "XPhMakeParticle");
}
