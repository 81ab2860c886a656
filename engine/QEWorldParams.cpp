/*
 * Exposes the physics world's tuning values to scripts and to the host through two tables, one of
 * floats and one of 32-bit integers. Each row pairs builtin names with a function that returns the
 * value's address under the current globals, or null when the world is not ready. Script builtins
 * are generated once per row by index and registered once. The C exports reach the same rows by
 * fixed index and wrap each access in QEGuard with 0 as its fallback. No pointer is kept between
 * calls, so each access asks the row's function again.
 */
#include "QEWorldParams.h"

#include "LispArgs.h"
#include "QEContext.h"
#include "ZevLispInterpreter.h"
#include "ZevLispSymbols.h"
#include "ZevPhscs2World.h"

#include <cstdint>
#include <iterator>
#include <utility>

namespace {

// A parameter: where it lives under the current globals (null when nothing is published there).
template <class T> struct TQEParam {
    // A null setter marks a read-only row: RegisterRows then registers only its getter.
    const char* setter; // builtin names
    const char* getter;
    T* (*field)();
};

// The common guard, then the field.
template <class T, T TZevPhscs2World::*Member> T* WorldField()
{
    // CurrentWorld is touched only after QEWorldReady, and the address is used at once by every
    // caller, never stored.
    return QEWorldReady() ? &(CurrentWorld->*Member) : nullptr;
}
// Gravity sits in the world's pairs member, and step and repeat size behind published pointers, so
// these need their own functions with the same guard.
float* GravityField() { return QEWorldReady() ? &CurrentWorld->pairs.Gravity : nullptr; }
float* StepSizeField() { return QEWorldReady() ? StepSizePtr : nullptr; }
std::int32_t* RepeatSizeField() { return QEWorldReady() ? RepeatSizePtr : nullptr; }

using W = TZevPhscs2World;

// The order is fixed by the exports below, which name rows by number (Gravity is index 7):
// inserting a row shifts every later export onto another field.
const TQEParam<float> FloatParams[] = {
    {"SetCollisionReboundCoeff", "GetCollisionReboundCoeff", WorldField<float, &W::CollisionReboundCoeff>},
    {"SetCollisionSpringCoeff", "GetCollisionSpringCoeff", WorldField<float, &W::CollisionSpringCoeff>},
    {"SetCollisionStaticFrictionCoeff", "GetCollisionStaticFrictionCoeff",
     WorldField<float, &W::CollisionStaticFrictionCoeff>},
    {"SetCollisionDynamicFrictionCoeff", "GetCollisionDynamicFrictionCoeff",
     WorldField<float, &W::CollisionDynamicFrictionCoeff>},
    {"SetCollisionVerticalDamperCoeff", "GetCollisionVerticalDamperCoeff",
     WorldField<float, &W::CollisionVerticalDamperCoeff>},
    {"SetCollisionHorizontalDamperCoeff", "GetCollisionHorizontalDamperCoeff",
     WorldField<float, &W::CollisionHorizontalDamperCoeff>},
    {"SetInterferencePermitDistance", "GetInterferencePermitDistance",
     WorldField<float, &W::InterferencePermitDistance>},
    {"SetGravity", "GetGravity", GravityField},
    {"SetCollisionSatisfyCoefficientScale", "GetCollisionSatisfyCoefficientScale",
     WorldField<float, &W::CollisionSatisfyCoefficientScale>},
    {"SetSimulationStepSize", "GetSimulationStepSize", StepSizeField},
};

// The exports below start at index 1; row 0 is reached only through its builtins.
const TQEParam<std::int32_t> IntParams[] = {
    {"SetCollisionSatisfyMode", "GetCollisionSatisfyMode", WorldField<std::int32_t, &W::CollisionSatisfyMode>},
    {"SetCollisionSatisfyRepeatMax", "GetCollisionSatisfyRepeatMax",
     WorldField<std::int32_t, &W::CollisionSatisfyRepeatMax>},
    {"SetLinkSatisfyRepeatMax", "GetLinkSatisfyRepeatMax", WorldField<std::int32_t, &W::LinkSatisfyRepeatMax>},
    {"SetRetryCollisionMax", "GetRetryCollisionMax", WorldField<std::int32_t, &W::RetryCollisionMax>},
    {"SetSimulationRepeatSize", "GetSimulationRepeatSize", RepeatSizeField},
    // Read only: statistics of the last step.
    {nullptr, "GetSatisfyRepeatCount", WorldField<std::int32_t, &W::SatisfyRepeatCount>},
    {nullptr, "GetRetryCollisionCount", WorldField<std::int32_t, &W::RetryCollisionCount>},
};

// The value is written as given, with no range check; returns 1 when written, 0 without a world.
template <class T> int SetParam(T* (*field)(), T value)
{
    return QEGuard(0, [&] {
        T* p = field();
        if (!p)
            return 0;
        *p = value;
        return 1;
    });
}

template <class T> int GetParam(T* (*field)(), T* out)
{
    return QEGuard(0, [&] {
        T* p = field();
        if (!p || !out)
            return 0;
        *out = *p;
        return 1;
    });
}

// Builtins: one instance per table row.
template <class V> constexpr const char* ArgFormat = "f";
// The format letter drives both LispParseArgs and LispMakeResult: "i" for the integer rows, "f"
// for every other type.
template <> constexpr const char* ArgFormat<std::int32_t> = "i";

template <class V> const TQEParam<V>& Row(int i);
template <> const TQEParam<float>& Row<float>(int i) { return FloatParams[i]; }
template <> const TQEParam<std::int32_t>& Row<std::int32_t>(int i) { return IntParams[i]; }

// A bad argument yields the interpreter's ArgError, no world yields Nil, and a write yields T.
template <class V, int I> void SetBuiltin(TZevLispRef& result, TZevLispInterpreter* interp, TZevLispRef args)
{
    V value{};
    if (!LispParseArgs(interp, &args, ArgFormat<V>, &value)) {
        result = interp->ArgError;
        return;
    }
    V* p = Row<V>(I).field();
    if (!p) {
        result = Nil;
        return;
    }
    *p = value;
    result = ::T;
}

template <class V, int I> void GetBuiltin(TZevLispRef& result, TZevLispInterpreter* interp, TZevLispRef)
{
    const V* p = Row<V>(I).field();
    if (!p) {
        result = Nil;
        return;
    }
    result = LispMakeResult(interp, ArgFormat<V>, *p);
}

// Two folds over the indices: FloatParams' 10 rows give 10 setters and 10 getters, IntParams' 7
// rows give 5 setters and 7 getters.
template <class V, int... I> void RegisterRows(std::integer_sequence<int, I...>)
{
    ((Row<V>(I).setter ? LispRegisterBuiltin(SetBuiltin<V, I>, Row<V>(I).setter) : void()), ...);
    (LispRegisterBuiltin(GetBuiltin<V, I>, Row<V>(I).getter), ...);
}

bool WorldParamsRegistered = false;

} // namespace

// The flag keeps a second call from registering every builtin again.
void ZevEngineRegisterWorldParams()
{
    if (WorldParamsRegistered)
        return;
    WorldParamsRegistered = true;
    RegisterRows<float>(std::make_integer_sequence<int, std::size(FloatParams)>());
    RegisterRows<std::int32_t>(std::make_integer_sequence<int, std::size(IntParams)>());
}

// ---- Exports: one pair per parameter, in the order of the tables ------------------------------------------------

#define QE_PARAM_EXPORTS(Name, V, Index, Table)                                                                   \
    extern "C" QE_API int QE_Set##Name(V value) { return SetParam<V>(Table[Index].field, value); }              \
    extern "C" QE_API int QE_Get##Name(V* value) { return GetParam<V>(Table[Index].field, value); }

// Each index must be the row of the field in the export's name; the integer exports pass int,
// which must be std::int32_t for the rows' field functions to fit.
QE_PARAM_EXPORTS(CollisionReboundCoeff, float, 0, FloatParams)
QE_PARAM_EXPORTS(CollisionSpringCoeff, float, 1, FloatParams)
QE_PARAM_EXPORTS(CollisionStaticFrictionCoeff, float, 2, FloatParams)
QE_PARAM_EXPORTS(CollisionDynamicFrictionCoeff, float, 3, FloatParams)
QE_PARAM_EXPORTS(CollisionVerticalDamperCoeff, float, 4, FloatParams)
QE_PARAM_EXPORTS(CollisionHorizontalDamperCoeff, float, 5, FloatParams)
QE_PARAM_EXPORTS(InterferencePermitDistance, float, 6, FloatParams)
QE_PARAM_EXPORTS(Gravity, float, 7, FloatParams)
QE_PARAM_EXPORTS(CollisionSatisfyCoefficientScale, float, 8, FloatParams)
QE_PARAM_EXPORTS(SimulationStepSize, float, 9, FloatParams)
QE_PARAM_EXPORTS(CollisionSatisfyRepeatMax, int, 1, IntParams)
QE_PARAM_EXPORTS(LinkSatisfyRepeatMax, int, 2, IntParams)
QE_PARAM_EXPORTS(RetryCollisionMax, int, 3, IntParams)
QE_PARAM_EXPORTS(SimulationRepeatSize, int, 4, IntParams)
