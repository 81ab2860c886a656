/*
 * Implements a discrete PID controller and exposes it to Lisp scripts as a wrapped object. A
 * script makes one with XPhPIDMake, sets band, Ti, Td and the output range, feeds State and
 * Target, then calls XPhPIDStep each tick. Step derives the error, Compute forms the clamped
 * output, and Step then commits the error and, for an unclamped output, the integral. Saving
 * writes only the five parameters, and loading rebuilds a fresh controller from them.
 * ZevEngineRegisterPID registers the class, its save and load pair and the builtins.
 */
#include "QEPIDController.h"

#include "LispArgs.h"
#include "LispLSObj.h"
#include "ZevLispInterpreter.h"
#include "ZevLispSymbols.h"
#include "ZevNameTable.h"

#include <cmath>

TZevPIDController::TZevPIDController() = default;

// Band is a proportional band in percent: Gain is 100/band, so a band of 50 gives a gain of 2. A
// band within 1e-11 of zero gives gain 0, so the output is 0 before clamping. A Ti of zero gives
// InvTi 0, which drops the integral term.
void TZevPIDController::SetParam(float band, float ti, float td)
{
    Band = band;
    Ti = ti;
    Td = td;
    Gain = std::fabs(band) <= 1e-11f ? 0.0f : 100.0f / band;
    InvTi = ti == 0.0f ? 0.0f : 1.0f / ti;
}

float TZevPIDController::Compute()
{
    IntegralIncrement = StepSize * Error;
    // Worked example: band 50, Ti 2, Td 0, step 0.1, Error 1, Integral 0. The increment is 0.1,
    // the integral term is (0.1 + 0) * 0.5 = 0.05, and u = (0 + 0.05 + 1) * 2 = 2.1.
    float u = ((Error - PrevError) * InvStep * Td + (IntegralIncrement + Integral) * InvTi + Error) * Gain;
    // The upper clamp runs before the lower one, so if OutputMin exceeds OutputMax the output ends
    // at OutputMin. Saturated tells Step not to integrate this step.
    if (u > OutputMax) {
        u = OutputMax;
        Saturated = 1;
    }
    if (u < OutputMin) {
        u = OutputMin;
        Saturated = 1;
    }
    Output = u;
    return u;
}

float TZevPIDController::Step(float step)
{
    Error = Target - State;
    StepSize = step;
    // A zero step keeps the InvStep of the last nonzero step for the derivative term.
    if (step != 0.0f)
        InvStep = 1.0f / step;
    const float out = Compute();
    PrevError = Error;
    // The integral grows only on unclamped steps, so it does not wind up while the output is
    // pinned at a limit.
    if (!Saturated)
        Integral = Integral + IntegralIncrement;
    PrevOutput = out;
    // Cleared so that the next step starts unsaturated.
    Saturated = 0;
    return out;
}

TZevClassRecord TZevLispPIDObjClassRecord;

TZevLSObj* CreateTZevLispPIDObj()
{
    return ZevCreateRegistered<TZevLispPIDObj>(&TZevLispPIDObjClassRecord);
}

TZevLispPIDObj::~TZevLispPIDObj()
{
    PID = TZevPIDController();
}

int TZevLispPIDObj_SaveFunction(TZevObjectIdTable*, TZevStream* stream, void* object)
{
    const TZevPIDController& pid = static_cast<TZevLispPIDObj*>(static_cast<TZevLSObj*>(object))->PID;
    // Written in this order and read back in the same order by the loader. Target, State, Integral
    // and the other run values are not written.
    const float values[5] = {pid.Band, pid.Ti, pid.Td, pid.OutputMax, pid.OutputMin};
    for (const float& v : values) {
        if (!WriteFloat(stream, &v))
            return 0;
    }
    return 1;
}

int TZevLispPIDObj_LoadFunction(TZevObjectIdTable*, TZevStream* stream, void** slot)
{
    *slot = nullptr;
    float values[5];
    for (float& v : values) {
        if (!ReadFloat(stream, &v))
            return 0;
    }
    // The object is made by name through the class registry and checked against the class record,
    // so an object of another class is released rather than cast.
    TZevLSObj* made = CreateObjectByName("TZevLispPIDObj");
    if (!made)
        return 0;
    if (made->GetClassRecord() != &TZevLispPIDObjClassRecord) {
        made->Release();
        return 0;
    }
    TZevPIDController& pid = static_cast<TZevLispPIDObj*>(made)->PID;
    // SetParam derives Gain and InvTi again from the loaded parameters.
    pid.SetParam(values[0], values[1], values[2]);
    pid.OutputMax = values[3];
    pid.OutputMin = values[4];
    *slot = made;
    return 1;
}

namespace {

// The controller of a wrapped PID object; null for any other object (the builtins then answer nil).
TZevPIDController* AsPID(TZevLSObj* object)
{
    if (!object || object->GetClassRecord() != &TZevLispPIDObjClassRecord)
        return nullptr;
    return &static_cast<TZevLispPIDObj*>(object)->PID;
}

// Parses (object ...) for the PID builtins: the controller, or null with the result set (the interpreter's error
// for bad arguments, nil for an object that is no PID controller).
template <class... Outs>
TZevPIDController* ParsePID(TZevLispRef& result, TZevLispInterpreter* interp, TZevLispRef args, const char* format,
                            Outs... outs)
{
    TZevLSObj* object = nullptr;
    if (!LispParseArgs(interp, &args, format, &object, outs...)) {
        result = interp->ArgError;
        return nullptr;
    }
    TZevPIDController* pid = AsPID(object);
    if (!pid)
        result = Nil;
    return pid;
}

void XPhPIDMake(TZevLispRef& result, TZevLispInterpreter*, TZevLispRef)
{
    TZevLSObj* made = CreateObjectByName("TZevLispPIDObj");
    if (!made) {
        result = Nil;
        return;
    }
    LispMakeLSObj(result, made, TZevLispPIDObj_LoadFunction, TZevLispPIDObj_SaveFunction);
    // The creation reference is dropped once the Lisp value wraps the object.
    made->Release();
}

void XPhPIDSetParam(TZevLispRef& result, TZevLispInterpreter* interp, TZevLispRef args)
{
    double band = 0, ti = 0, td = 0;
    // In "offf", the object comes first and then three numbers, read as doubles and narrowed to
    // float.
    TZevPIDController* pid = ParsePID(result, interp, args, "offf", &band, &ti, &td);
    if (!pid)
        return;
    pid->SetParam(static_cast<float>(band), static_cast<float>(ti), static_cast<float>(td));
    result = T;
}

// The (object value) builtins: ArgError for bad arguments, Nil for an object that is no PID controller, else
// what `apply` answers.
template <class F> void WithPIDValue(TZevLispRef& result, TZevLispInterpreter* interp, TZevLispRef args, F&& apply)
{
    double value = 0;
    TZevPIDController* pid = ParsePID(result, interp, args, "of", &value);
    if (!pid)
        return;
    result = apply(pid, static_cast<float>(value));
}

void XPhPIDSetState(TZevLispRef& result, TZevLispInterpreter* interp, TZevLispRef args)
{
    WithPIDValue(result, interp, args, [](TZevPIDController* pid, float value) {
        // The previous state is kept before the new one is stored.
        pid->PrevState = pid->State;
        pid->State = value;
        return T;
    });
}

void XPhPIDSetTarget(TZevLispRef& result, TZevLispInterpreter* interp, TZevLispRef args)
{
    WithPIDValue(result, interp, args, [](TZevPIDController* pid, float value) {
        pid->Target = value;
        // Error is refreshed at once, although Step computes it again from Target and State.
        pid->Error = pid->Target - pid->State;
        return T;
    });
}

void XPhPIDStep(TZevLispRef& result, TZevLispInterpreter* interp, TZevLispRef args)
{
    WithPIDValue(result, interp, args, [interp](TZevPIDController* pid, float step) {
        // The controller's output is answered as a Lisp float.
        return LispMakeResult(interp, "f", pid->Step(step));
    });
}

void XPhPIDSetOutPutRange(TZevLispRef& result, TZevLispInterpreter* interp, TZevLispRef args)
{
    double minimum = 0, maximum = 0;
    TZevPIDController* pid = ParsePID(result, interp, args, "off", &minimum, &maximum);
    if (!pid)
        return;
    // No order is checked between the two values: a minimum above the maximum pins every output to
    // the minimum.
    pid->OutputMin = static_cast<float>(minimum);
    pid->OutputMax = static_cast<float>(maximum);
    result = T;
}

bool PIDControllerRegistered = false;

} // namespace

void ZevEngineRegisterPID()
{
    // Guarded so that repeated calls register the class, the save and load pair and the builtins
    // only once.
    if (PIDControllerRegistered)
        return;
    PIDControllerRegistered = true;
    RegisterClassRecord(&TZevLispPIDObjClassRecord, "TZevLispPIDObj", "TZevStringTree", CreateTZevLispPIDObj);
    TZevNameTable* d = GetSaveLoadFunctionDictionary();
    d->Add("TZevLispPIDObj_LoadFunction", TZevLispPIDObj_LoadFunction);
    d->Add("TZevLispPIDObj_SaveFunction", TZevLispPIDObj_SaveFunction);
    LispRegisterBuiltin(XPhPIDMake, "XPhPIDMake");
    LispRegisterBuiltin(XPhPIDSetParam, "XPhPIDSetParam");
    LispRegisterBuiltin(XPhPIDSetState, "XPhPIDSetState");
    LispRegisterBuiltin(XPhPIDSetTarget, "XPhPIDSetTarget");
    LispRegisterBuiltin(XPhPIDStep, "XPhPIDStep");
    LispRegisterBuiltin(XPhPIDSetOutPutRange, "XPhPIDSetOutPutRange");
}
