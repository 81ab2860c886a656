/*
 * Converts between a builtin's argument forms and C++ variables, and builds script results from
 * C++ values, both driven by a format string and the tagged tables that the header's templates
 * fill. The parser walks the argument list one letter at a time, evaluating a top-level form only
 * when its letter is reached. It enters a nested list on "(" by saving the outer position in a
 * chain and resumes after it on ")". The builder conses each element onto a reversed accumulator,
 * saves that accumulator on "(" and on ")" reverses the inner list and conses it onto the saved
 * one; a final reverse restores format order. The file helpers build on the parser, and the test
 * builtins at the end share one static integer.
 */
#include "LispArgs.h"

#include "LispLSObj.h"
#include "ZevLispInterpreter.h"
#include "ZevLispSymbols.h"
#include "ZevSaveFile.h"

#include <cstdio>

namespace {

// Stores the reason where callers of the parser read it and returns 0, so every failure path can
// be a single return statement.
int Fail(TZevLispInterpreter* interp, const TZevLispRef& error)
{
    interp->ArgError = error;
    return 0;
}

// Gives every type or shape mismatch caused by the script the same error value.
int BadArgument(TZevLispInterpreter* interp)
{
    TZevLispRef e;
    LispMakeError(e, "Bad Argument!");
    return Fail(interp, e);
}

// A format whose letters and variables disagree is a fault of the builtin, not of the script: say so in the log.
int FormatMismatch(TZevLispInterpreter* interp, const char* format)
{
    ZevDebugLog("LispParseArgs: the variables do not match the format \"");
    ZevDebugLog(format);
    ZevDebugLog("\"\n");
    return BadArgument(interp);
}

// A new list of the elements of `list` in reverse order.
void Reverse(TZevLispRef& out, const TZevLispRef& list)
{
    TZevLispRef r = Nil;
    // Stops at the first non-pair, so an improper tail is dropped; (1 2 3) gives (3 2 1).
    for (TZevLispRef p = list; LispIsPair(p); p = LispPair(p)->Cdr) {
        TZevLispRef cell;
        LispCons(cell, LispPair(p)->Car, r);
        r = cell;
    }
    out = r;
}

TZevLispRef UnknownFormat()
{
    TZevLispRef e;
    LispMakeError(e, "Unknown Format!");
    return e;
}

bool OpenNamedFile(TZevLispRef& result, TZevFile& file, const TZevString& name, const char* mode)
{
    // A name without text is treated as unopenable, and Open is never called with it.
    if (name.CStr() && file.Open(name.CStr(), mode))
        return true;
    LispMakeError(result, "Cannot Open File!");
    return false;
}

} // namespace

bool LispOpenArgFile(TZevLispRef& result, TZevLispInterpreter* interp, TZevLispRef args, TZevFile& file,
                     const char* mode, TZevString* nameOut)
{
    TZevString name;
    if (!LispParseArgs(interp, &args, "s", &name)) {
        result = interp->ArgError;
        return false;
    }
    // The name is handed out even when opening then fails, so a caller can log which file it was.
    if (nameOut)
        *nameOut = name;
    return OpenNamedFile(result, file, name, mode);
}

void LispSaveArgToFile(TZevLispRef& result, TZevLispInterpreter* interp, TZevLispRef args, const char* mode,
                       int (*write)(TZevFile& file, TZevLispRef& value))
{
    TZevString name;
    TZevLispRef value;
    if (!LispParseArgs(interp, &args, "sl", &name, &value)) {
        result = interp->ArgError;
        return;
    }
    // Written beside the old file, which is replaced only when the whole value was written.
    TZevSaveFile file;
    if (!OpenNamedFile(result, file, name, mode))
        return;
    // Because of the short-circuit, Commit runs only after write returned nonzero; a failure of
    // either gives the same error.
    const int ok = write(file, value) && file.Commit();
    if (!ok) {
        LispMakeError(result, "Cannot Write File!");
        return;
    }
    result = T;
}

int LispParseArgsV(TZevLispInterpreter* interp, const TZevLispRef* args, const char* format,
                   const TZevLispArgOut* outs, int count)
{
    if (!interp || !format)
        return 0;
    // A null `args` acts as an empty list, so only an empty format succeeds with it.
    TZevLispRef position = args ? *args : Nil;
    // Each cell's Car is the pair whose element was the nested list entered; popping resumes at
    // that pair's Cdr.
    TZevLispRef saved = Nil; // chain of the outer positions of the nested lists we are in
    TZevLispRef element;
    int next = 0;
    for (const char* f = format; *f; ++f) {
        const char letter = *f;
        // An error value reached as the rest of the list fails the whole parse with that error
        // instead of "Bad Argument!".
        if (LispIsError(position))
            return Fail(interp, position);
        if (!LispIsPair(position)) {
            // This level is used up: only a ")" may follow.
            if (letter != ')' || !LispIsPair(saved))
                return BadArgument(interp);
            TZevLispRef outer = LispPair(saved)->Car;
            TZevLispRef rest = LispPair(saved)->Cdr;
            saved = rest;
            position = LispPair(outer)->Cdr;
            continue;
        }
        element = LispPair(position)->Car;
        // Nested elements were already evaluated as part of their top-level list's value, so they
        // are used as they are.
        if (!LispIsPair(saved)) {
            // Top level: an argument form, evaluated now (and only when its letter is reached).
            TZevLispRef value;
            interp->Eval(value, element);
            if (LispIsError(value))
                return Fail(interp, value);
            element = value;
        }
        if (element.IsNull())
            return BadArgument(interp);

        // No variable is consumed here: the element becomes the new position, and the outer
        // position advances only at the matching ")".
        if (letter == '(') {
            TZevLispRef pushed;
            LispCons(pushed, position, saved);
            saved = pushed;
            position = element;
            continue;
        }
        // A stray ")" while this level still has elements also ends up here.
        if (letter != 'i' && letter != 'f' && letter != 's' && letter != 'o' && letter != 'l')
            return BadArgument(interp);
        // More value letters than variables is a fault of the builtin, logged as such.
        if (next >= count)
            return FormatMismatch(interp, format);
        const TZevLispArgOut& out = outs[next++];
        switch (letter) {
        case 'i': {
            if (out.Letter != 'i')
                return FormatMismatch(interp, format);
            // A float argument is converted with LispFloatToInt, so "i" accepts any number.
            auto* p = static_cast<std::int32_t*>(out.Ptr);
            if (LispIsInteger(element))
                *p = static_cast<TZevLispInteger*>(element.Get())->Value;
            else if (LispIsFloat(element))
                *p = LispFloatToInt(static_cast<TZevLispFloat*>(element.Get())->Value);
            else
                return BadArgument(interp);
            break;
        }
        case 'f': {
            // A float* variable is tagged 'g' by the header: it takes an "f" and the value is
            // narrowed on store.
            if (out.Letter != 'f' && out.Letter != 'g')
                return FormatMismatch(interp, format);
            double v;
            if (LispIsInteger(element))
                v = static_cast<TZevLispInteger*>(element.Get())->Value;
            else if (LispIsFloat(element))
                v = static_cast<TZevLispFloat*>(element.Get())->Value;
            else
                return BadArgument(interp);
            if (out.Letter == 'f')
                *static_cast<double*>(out.Ptr) = v;
            else
                *static_cast<float*>(out.Ptr) = static_cast<float>(v);
            break;
        }
        case 's':
            if (out.Letter != 's')
                return FormatMismatch(interp, format);
            if (!LispIsString(element))
                return BadArgument(interp);
            *static_cast<TZevString*>(out.Ptr) = static_cast<TZevLispString*>(element.Get())->Text;
            break;
        case 'o':
            if (out.Letter != 'o')
                return FormatMismatch(interp, format);
            if (!LispIsLSObj(element))
                return BadArgument(interp);
            // The builtin gets the bare object: the wrapper stays held until the builtin returns.
            interp->HeldValues.PushFront(element);
            ++interp->HeldDepth;
            *static_cast<TZevLSObj**>(out.Ptr) = LispLSObj(element)->Object;
            break;
        case 'l':
            if (out.Letter != 'l')
                return FormatMismatch(interp, format);
            *static_cast<TZevLispRef*>(out.Ptr) = element;
            break;
        }
        // The position advances only after a value was stored; a failure above leaves earlier
        // variables already written.
        position = LispPair(position)->Cdr;
    }
    return 1;
}

TZevLispRef LispMakeResultV(TZevLispInterpreter*, const char* format, const TZevLispResultArg* args, int count)
{
    if (!format)
        return UnknownFormat();
    // `result` holds the elements of the current level in reverse order until ")" or the end
    // reverses them.
    TZevLispRef result = Nil;
    TZevLispRef saved = Nil;
    int next = 0;
    for (const char* f = format; *f; ++f) {
        const char letter = *f;
        TZevLispRef element;
        switch (letter) {
        case '(': {
            TZevLispRef pushed;
            LispCons(pushed, result, saved);
            saved = pushed;
            result = Nil;
            continue;
        }
        // For "if(fif)f" with i1 f1 f2 i2 f3 f4: before ")" result is (f3 i2 f2) and saved holds
        // (f1 i1); afterwards result is ((f2 i2 f3) f1 i1), and the final reverse gives (i1 f1 (f2
        // i2 f3) f4).
        case ')': {
            if (!LispIsPair(saved))
                return UnknownFormat();
            TZevLispRef inner;
            Reverse(inner, result);
            TZevLispRef outer = LispPair(saved)->Car;
            TZevLispRef rest = LispPair(saved)->Cdr;
            LispCons(result, inner, outer);
            saved = rest;
            continue;
        }
        case 'i':
        case 'f':
        case 's':
        case 'o':
        case 'l':
            break;
        default:
            return UnknownFormat();
        }
        if (next >= count)
            return UnknownFormat();
        const TZevLispResultArg& a = args[next++];
        switch (letter) {
        case 'i':
            // Only the low 32 bits of a 64-bit value are kept: 4294967301 (2^32 + 5) becomes 5.
            if (a.Kind == 'i')
                LispMakeInteger(element, static_cast<std::int32_t>(static_cast<std::uint32_t>(a.I)));
            else if (a.Kind == 'f')
                LispMakeInteger(element, LispFloatToInt(a.F));
            else
                return UnknownFormat();
            break;
        case 'f':
            if (a.Kind != 'i' && a.Kind != 'f')
                return UnknownFormat();
            // Integer values carry their double in F as well (set in LispResultArg), so one read
            // serves both kinds.
            LispMakeFloat(element, a.F);
            break;
        case 's':
            if (a.Kind != 's' && a.Kind != 'n')
                return UnknownFormat();
            // A null pointer, or a TZevString without text, becomes the empty string.
            LispMakeString(element, a.P ? static_cast<const char*>(a.P) : "");
            break;
        case 'o':
            if (a.Kind != 'o' && a.Kind != 'n')
                return UnknownFormat();
            LispMakeLSObj(element, const_cast<TZevLSObj*>(static_cast<const TZevLSObj*>(a.P)));
            break;
        case 'l':
            if (a.Kind != 'l' && a.Kind != 'n')
                return UnknownFormat();
            // A null value pointer passed for "l" gives a null reference, not Nil.
            element = TZevLispRef(const_cast<TZevLispObj*>(static_cast<const TZevLispObj*>(a.P)));
            break;
        }
        TZevLispRef cell;
        LispCons(cell, element, result);
        result = cell;
    }
    // Values left over mean the format and the values disagree.
    if (next != count || LispIsPair(saved))
        return UnknownFormat();
    // A single top-level element is returned bare, so "(fff)" gives the list of three floats
    // rather than a list holding it; an empty format gives Nil.
    if (LispIsPair(result) && LispPair(result)->Cdr == Nil)
        return LispPair(result)->Car;
    TZevLispRef ordered;
    Reverse(ordered, result);
    return ordered;
}

// ---- Test builtins of the two functions ------------------------------------------------------------------------

namespace {

// Written by SetIntTest and read by GetIntTest under both of their registered names.
std::int32_t TestInteger = 0;

void BadArgumentResult(TZevLispRef& result)
{
    LispMakeError(result, "Bad Argument!");
}

void ArgParseReadFuncTest(TZevLispRef& result, TZevLispInterpreter* interp, TZevLispRef args)
{
    std::int32_t i = 0;
    double f = 0;
    if (!LispParseArgs(interp, &args, "if", &i, &f))
        return BadArgumentResult(result);
    std::printf("i = %d\n", i);
    std::printf("f = %lf\n", f);
    result = LispMakeResult(interp, "if", i, f);
}

void ArgParseReadFuncTest2(TZevLispRef& result, TZevLispInterpreter* interp, TZevLispRef args)
{
    TZevString s;
    if (!LispParseArgs(interp, &args, "s", &s))
        return BadArgumentResult(result);
    std::printf("i = %s\n", s.CStr() ? s.CStr() : "");
    result = LispMakeResult(interp, "s", s);
}

void ArgParseReadFuncTest3(TZevLispRef& result, TZevLispInterpreter* interp, TZevLispRef args)
{
    std::int32_t i1 = 0, i2 = 0;
    double f1 = 0, f2 = 0, f3 = 0, f4 = 0;
    // The nested list must hold exactly two floats and an integer; fewer or more elements fail the
    // parse.
    if (!LispParseArgs(interp, &args, "i(ffi)ff", &i1, &f1, &f2, &i2, &f3, &f4)) {
        result = interp->ArgError;
        return;
    }
    std::printf("i = %d\n", i1);
    std::printf("f = %lf\n", f1);
    result = LispMakeResult(interp, "if(fif)f", i1, f1, f2, i2, f3, f4);
}

void ArgParseReadFuncTest4(TZevLispRef& result, TZevLispInterpreter* interp, TZevLispRef args)
{
    TZevLispRef a, b;
    if (!LispParseArgs(interp, &args, "ll", &a, &b)) {
        result = interp->ArgError;
        return;
    }
    // The same two values appear twice in one four-element list, which is returned bare because it
    // is the format's only element.
    result = LispMakeResult(interp, "(llll)", a, b, a, b);
}

void SetIntTest(TZevLispRef& result, TZevLispInterpreter* interp, TZevLispRef args)
{
    std::int32_t i = 0;
    if (!LispParseArgs(interp, &args, "i", &i)) {
        result = interp->ArgError;
        return;
    }
    TestInteger = i;
    result = T;
}

void GetIntTest(TZevLispRef& result, TZevLispInterpreter* interp, TZevLispRef)
{
    result = LispMakeResult(interp, "i", TestInteger);
}

} // namespace

void LispArgsInit()
{
    LispRegisterBuiltin(ArgParseReadFuncTest, "ArgParseReadFuncTest");
    LispRegisterBuiltin(ArgParseReadFuncTest2, "ArgParseReadFuncTest2");
    LispRegisterBuiltin(ArgParseReadFuncTest3, "ArgParseReadFuncTest3");
    LispRegisterBuiltin(ArgParseReadFuncTest4, "ArgParseReadFuncTest4");
    LispRegisterBuiltin(SetIntTest, "SetIntTest");
    // The same functions are registered under a second name each, so both names read and write the
    // same TestInteger.
    LispRegisterBuiltin(SetIntTest, "SetIntTest2");
    LispRegisterBuiltin(GetIntTest, "GetIntTest");
    LispRegisterBuiltin(GetIntTest, "GetIntTest2");
}
