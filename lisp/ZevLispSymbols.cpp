/*
 * Keeps a symbol table of 256 buckets of reference lists, chosen by the low byte of ByteSumHash,
 * holding atoms and builtins found by a linear name search within the bucket. Atoms are appended
 * at the back and builtins pushed at the front. So LispIntern returns a builtin ahead of an atom
 * of the same name, while LispInternAtom looks at atoms only. The global atoms are made by
 * LispMakeGlobalAtoms after the table exists and are released at shutdown before the buckets.
 * Builtins use the argument routines at the end to take their arguments one by one.
 */
#include "ZevLispSymbols.h"

#include <cstring>

// Nil is a string value, distinct from NilAtom, which holds Nil as its value.
TZevLispRef Nil;
TZevLispRef NilAtom;
TZevLispRef T;
TZevLispRef DotAtom;
TZevLispRef CloseAtom;
TZevLispRef LambdaAtom;
TZevLispRef CondAtom;
TZevLispRef LispQuoteFunc;
TZevLispRef LispDefFunc;
TZevLispRef LispDefunFunc;
TZevLispRef LispIfFunc;

namespace {

// The bucket array stays null until LispSymbolTableInit.
TZevLispRefList* gBuckets = nullptr; // 256 buckets

TZevLispRefList& BucketOf(const char* name)
{
    // Masking with 0xFF keeps the index in 0..255 whatever the hash: a sum of 0x1234 lands in
    // bucket 0x34, that is 52.
    return gBuckets[ByteSumHash(name) & 0xFF];
}

// Other kinds yield null, so Find passes over them.
const char* NameOf(TZevLispObj* v)
{
    if (v->GetClassRecord() == TZevAtom::TypeId)
        return static_cast<TZevAtom*>(v)->Name.CStr();
    if (v->GetClassRecord() == TZevLispFunc::TypeId)
        return static_cast<TZevLispFunc*>(v)->Name.CStr();
    return nullptr;
}

// The first atom or builtin of the bucket with that name.
TZevLispObj* Find(TZevLispRefList& bucket, const char* name)
{
    for (auto* n = bucket.First(); n != bucket.End(); n = n->next) {
        const char* s = NameOf(n->value.Get());
        if (s && std::strcmp(s, name) == 0)
            return n->value.Get();
    }
    return nullptr;
}

void NewAtom(TZevLispRef& out, TZevLispRefList& bucket, const char* name)
{
    TZevLispRef a;
    TZevAtom::New(a);
    LispAtom(a)->SetName(TZevString(name));
    LispAtom(a)->ClearValues();
    // Being appended, a new atom sits behind every builtin of its bucket.
    bucket.PushBack(a);
    out = std::move(a);
}

// The atom of a name, made when there is none yet; true when it was made now.
bool InternAtom(TZevLispRef& out, const char* name)
{
    TZevLispRefList& bucket = BucketOf(name);
    // A builtin found here is returned as it is, and no atom is made.
    if (TZevLispObj* v = Find(bucket, name)) {
        out.Reset(v);
        return false;
    }
    NewAtom(out, bucket, name);
    return true;
}

} // namespace

void LispSymbolTableInit()
{
    if (!gBuckets)
        gBuckets = new TZevLispRefList[256];
}

void LispSymbolTableFree()
{
    // The global references are dropped before the buckets, and Nil after them, once every binding
    // that could hold it is emptied.
    for (TZevLispRef* r : {&LispIfFunc, &LispDefunFunc, &LispDefFunc, &LispQuoteFunc, &CondAtom, &LambdaAtom,
                           &CloseAtom, &DotAtom, &T, &NilAtom})
        r->Clear();
    if (gBuckets) {
        // Empty every atom's bindings first: atoms and their values may refer to each other.
        for (int b = 0; b < 256; ++b)
            for (auto* n = gBuckets[b].First(); n != gBuckets[b].End(); n = n->next)
                if (n->value.Is(TZevAtom::TypeId))
                    LispAtom(n->value)->ClearValues();
        for (int b = 0; b < 256; ++b)
            gBuckets[b].Clear();
        delete[] gBuckets;
        gBuckets = nullptr;
    }
    Nil.Clear();
}

void LispIntern(TZevLispRef& out, const char* name)
{
    // A null name is interned as the empty name.
    InternAtom(out, name ? name : "");
}

void LispIntern(TZevLispRef& out, const TZevString& name)
{
    LispIntern(out, name.CStr());
}

void LispInternAtom(TZevLispRef& out, const char* name)
{
    if (!name)
        name = "";
    TZevLispRefList& bucket = BucketOf(name);
    for (auto* n = bucket.First(); n != bucket.End(); n = n->next) {
        // Only atoms match here, so a builtin of this name gets an atom of its own appended after
        // it.
        const char* s = n->value.Is(TZevAtom::TypeId) ? LispAtom(n->value)->Name.CStr() : nullptr;
        if (s && std::strcmp(s, name) == 0) {
            out = n->value;
            return;
        }
    }
    NewAtom(out, bucket, name);
}

void LispInternWithSelfValue(TZevLispRef& out, const char* name)
{
    if (!name)
        name = "";
    // Only an atom made now gets its name as its value. An existing atom or builtin is left as it
    // is.
    if (!InternAtom(out, name))
        return;
    TZevLispRef self;
    LispMakeString(self, name, 0);
    LispAtom(out)->PushValue(self);
}

// A builtin goes ahead of an atom of its name: a host may register builtins after a script read the name (the demo's
// after a physics-only scene loaded the library, which quotes them), and the atom found first hid the builtin from
// every text read later. What was read before keeps the atom it read.
void LispRegisterBuiltin(TZevLispBuiltin native, const char* name)
{
    // The table is made here, so builtins may be registered before any interpreter exists.
    LispSymbolTableInit();
    TZevLispRef f;
    TZevLispFunc::New(f);
    auto* fn = static_cast<TZevLispFunc*>(f.Get());
    fn->Name = name;
    fn->Native = native;
    // Pushed at the front, a second registration of the same name hides the first one.
    BucketOf(name).PushFront(f);
}

void LispFindBuiltin(TZevLispRef& out, const char* name)
{
    TZevLispRefList& bucket = BucketOf(name);
    for (auto* n = bucket.First(); n != bucket.End(); n = n->next)
        if (n->value.Is(TZevLispFunc::TypeId) &&
            std::strcmp(static_cast<TZevLispFunc*>(n->value.Get())->Name.CStr(), name) == 0) {
            out = n->value;
            return;
        }
    // Nil when no builtin has that name, even if an atom does.
    out = Nil;
}

void LispForEachBuiltin(void (*visit)(const char* name, void* user), void* user)
{
    if (!gBuckets)
        return;
    // Builtins are visited bucket by bucket and front to back, so the last one registered under a
    // name comes first, and hidden duplicates are visited too.
    for (int b = 0; b < 256; ++b)
        for (auto* n = gBuckets[b].First(); n != gBuckets[b].End(); n = n->next)
            if (n->value.Is(TZevLispFunc::TypeId))
                visit(static_cast<TZevLispFunc*>(n->value.Get())->Name.CStr(), user);
}

void LispMakeGlobalAtoms()
{
    // Each global is made only while it is still empty. NilAtom gets Nil as its value only when it
    // has none.
    if (Nil.IsNull())
        LispMakeString(Nil, "nil", 0);
    if (NilAtom.IsNull()) {
        InternAtom(NilAtom, "nil");
        if (NilAtom.Is(TZevAtom::TypeId) && !LispAtom(NilAtom)->HasValue())
            LispAtom(NilAtom)->PushValue(Nil);
    }
    if (T.IsNull())
        LispInternWithSelfValue(T, "t");
    if (DotAtom.IsNull())
        LispInternWithSelfValue(DotAtom, ".");
    if (CloseAtom.IsNull())
        LispInternWithSelfValue(CloseAtom, ")");
    if (LambdaAtom.IsNull())
        LispInternWithSelfValue(LambdaAtom, "lambda");
    if (CondAtom.IsNull())
        LispInternWithSelfValue(CondAtom, "cond");
}

void LispPushValue(TZevAtom* atom, const TZevLispRef& v)
{
    atom->PushValue(v);
}

void LispPopValue(TZevAtom* atom, TZevLispRef& out)
{
    atom->PopValue(out);
}

// ---- Argument routines ------------------------------------------------------------------------------------------

void LispFirstArg(TZevLispRef& out, const TZevLispRef& list)
{
    if (LispIsPair(list))
        out = LispPair(list)->Car;
    else
        LispMakeError(out, "Too Few Arguments!");
}

void LispPopArg(TZevLispRef& out, TZevLispRef& list)
{
    // For the list (a b), the list becomes (b) and out becomes b. A list that is not a pair stays
    // as it is and gives the error.
    if (LispIsPair(list)) {
        TZevLispRef rest = LispPair(list)->Cdr;
        list = std::move(rest);
    }
    LispFirstArg(out, list);
}

void LispCheckNoMoreArgs(TZevLispRef& out, const TZevLispRef& list)
{
    // An argument list that is not a pair counts as having nothing more.
    if (!LispIsPair(list) || LispPair(list)->Cdr == Nil)
        out = Nil;
    else
        LispMakeError(out, "Too Many Arguments!");
}

void LispCheckNoArgs(TZevLispRef& out, const TZevLispRef& list)
{
    if (list == Nil)
        out = Nil;
    else
        LispMakeError(out, "Too Many Arguments!");
}
