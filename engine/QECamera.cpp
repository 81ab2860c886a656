/*
 * Exposes the camera frame's matrix, the current view's projection and view-plane scale, a
 * simulation flag and a whole-tree vertex transform to the host as C exports and to scripts as
 * Lisp builtins. Each export except the simulation flag runs inside QEGuard and returns 0 when the
 * camera frame, current view, world or a pointer argument is missing, and 1 on success. The
 * builtins answer the interpreter's ArgError when their arguments do not parse and Nil when the
 * world or target is missing. The view-plane builtins forward to the exports, and
 * ZevEngineRegisterCamera registers every builtin once.
 */
#include "QECamera.h"

#include "LispArgs.h"
#include "QEBodyState.h"
#include "QEContext.h"
#include "QEJoints.h"
#include "Zev3DRenderer.h"
#include "ZevFrame.h"
#include "ZevGameChara.h"
#include "ZevLispInterpreter.h"
#include "ZevLispSymbols.h"
#include "QEBodies.h"

// ---- Exports ---------------------------------------------------------------------------------------------------

extern "C" QE_API int QE_SetXPhCameraMat(const float* matrix16)
{
    return QEGuard(0, [&] {
        if (!CameraFrame || !matrix16)
            return 0;
        CameraFrame->LocalMatrix = TZevMatrix(matrix16);
        return 1;
    });
}

extern "C" QE_API int QE_GetXPhCameraMat(float* matrix16)
{
    return QEGuard(0, [&] {
        if (!CameraFrame || !matrix16)
            return 0;
        const float* m = CameraFrame->LocalMatrix.m;
        // Indices 3, 7, 11 and 15 (where i & 3 is 3) are written as 0, 0, 0 and 1 whatever
        // LocalMatrix holds there, so the host always receives an affine matrix; for example,
        // element 7 reads 0 and element 15 reads 1.
        for (int i = 0; i < 16; ++i)
            matrix16[i] = (i & 3) == 3 ? (i == 15 ? 1.0f : 0.0f) : m[i];
        return 1;
    });
}

extern "C" QE_API int QE_SetXPhProjection(const float* matrix16)
{
    return QEGuard(0, [&] {
        if (!CurrentView || !matrix16)
            return 0;
        CurrentView->SetProjectionMatrix(matrix16);
        return 1;
    });
}

// All sixteen elements as the view holds them: a perspective projection keeps its w terms in elements 11 and 15,
// and a host that copied the matrix back would lose them if they were zeroed.
extern "C" QE_API int QE_GetXPhProjection(float* matrix16)
{
    return QEGuard(0, [&] {
        if (!CurrentView || !matrix16)
            return 0;
        for (int i = 0; i < 16; ++i)
            matrix16[i] = CurrentView->ProjectionMatrix.m[i];
        return 1;
    });
}

extern "C" QE_API int QE_SetViewPlaneDistance(float distance)
{
    return QEGuard(0, [&] {
        if (!QEWorldReady() || !CurrentView)
            return 0;
        CurrentView->ViewPlaneScale = distance;
        return 1;
    });
}

extern "C" QE_API int QE_GetViewPlaneDistance(float* distance)
{
    return QEGuard(0, [&] {
        if (!QEWorldReady() || !CurrentView || !distance)
            return 0;
        *distance = CurrentView->ViewPlaneScale;
        return 1;
    });
}

extern "C" QE_API int QE_SetXPhSimulationFlag(int flag)
{
    // Neither guarded nor checked against the world, and it stores the host's int as given, while
    // the script builtin stores only 0 or 1.
    SimulationFlag = flag;
    return 1;
}

namespace {

// The body's tree out of the world (attachments kept), the meshes moved, the boxes recomputed, back in.
void TransformBodyVertices(TZevGameChara* body, const TZevMatrix& m)
{
    // The tree is reseated from its top body, but the lambda ignores the body it is handed and
    // works on `body`, the one passed in.
    QEReseatBody(QETopBody(body), [&](TZevGameChara*) {
        body->TransformVertices(m);
        body->AdvanceStep(0.0f);
        body->AdvanceStep(0.0f);
        // The boxes are stale whatever level the tree had: refit them all.
        body->SetRebuildFlag();
        body->Refit();
    });
}

} // namespace

extern "C" QE_API int QE_SetXPhVertexTransformMat(QE_XPhBody* handle, const float* matrix16)
{
    return QEGuard(0, [&] {
        TZevGameChara* body = QEBody(handle);
        // The matrix is checked before anything changes, so a rejected matrix leaves the body
        // untouched and returns 0.
        if (!QEWorldReady() || !body || !matrix16 ||
            !QEPlaceableMatrix(TZevMatrix(matrix16), "QE_SetXPhVertexTransformMat"))
            return 0;
        TransformBodyVertices(body, TZevMatrix(matrix16));
        return 1;
    });
}

// ---- Builtins --------------------------------------------------------------------------------------------------

namespace {

// Set on the first registration so that later calls register nothing twice.
bool CameraRegistered = false;

void SetXPhCameraMat(TZevLispRef& result, TZevLispInterpreter* interp, TZevLispRef args)
{
    float r[12];
    // Four lists of three floats fill r row by row; for example, the fourth list lands in
    // r[9..11]. Arguments are parsed before the world check, so malformed input gives ArgError
    // even when no world exists.
    if (!LispParseArgs(interp, &args, "((fff)(fff)(fff)(fff))", &r[0], &r[1], &r[2], &r[3], &r[4], &r[5], &r[6],
                       &r[7], &r[8], &r[9], &r[10], &r[11])) {
        result = interp->ArgError;
        return;
    }
    if (!QEWorldReady() || !CameraFrame) {
        result = Nil;
        return;
    }
    CameraFrame->LocalMatrix = QEMatrixFromRows(r);
    result = T;
}

void GetXPhCameraMat(TZevLispRef& result, TZevLispInterpreter* interp, TZevLispRef)
{
    if (!QEWorldReady() || !CameraFrame) {
        result = Nil;
        return;
    }
    result = QEMatrixResult(interp, CameraFrame->LocalMatrix);
}

void SetViewPlaneDistance(TZevLispRef& result, TZevLispInterpreter* interp, TZevLispRef args)
{
    // The world is checked before parsing, so without a world even malformed arguments give Nil
    // rather than ArgError.
    if (!QEWorldReady()) {
        result = Nil;
        return;
    }
    double d = 0;
    if (!LispParseArgs(interp, &args, "f", &d)) {
        result = interp->ArgError;
        return;
    }
    // The export checks the world and current view again and reports failure as 0, which becomes
    // Nil here.
    result = QE_SetViewPlaneDistance(static_cast<float>(d)) ? T : Nil;
}

void GetViewPlaneDistance(TZevLispRef& result, TZevLispInterpreter* interp, TZevLispRef)
{
    float d = 0.0f;
    // Fails, and gives Nil, when there is no world or current view.
    if (!QE_GetViewPlaneDistance(&d)) {
        result = Nil;
        return;
    }
    result = LispMakeResult(interp, "f", d);
}

void SetXPhSimulationFlag(TZevLispRef& result, TZevLispInterpreter* interp, TZevLispRef args)
{
    TZevLispRef value;
    if (!QEParseWorldArgs(result, interp, args, "l", &value))
        return;
    // Any true Lisp value stores 1 and any false one stores 0.
    SimulationFlag = LispIsTrue(value) ? 1 : 0;
    result = T;
}

void SetXPhVertexTransformMat(TZevLispRef& result, TZevLispInterpreter* interp, TZevLispRef args)
{
    TZevLSObj* o = nullptr;
    TZevMatrix m;
    // On a parse failure this returns at once and does not touch result itself.
    if (!QEParseObjectMatrix(result, interp, args, &o, &m))
        return;
    TZevGameChara* body = QEScriptBody(o);
    // QEScriptBody may yield no body for the object, and that case answers Nil just as a missing
    // world does.
    if (!QEWorldReady() || !body || !QEPlaceableMatrix(m, "SetXPhVertexTransformMat")) {
        result = Nil;
        return;
    }
    TransformBodyVertices(body, m);
    result = T;
}

} // namespace

void ZevEngineRegisterCamera()
{
    if (CameraRegistered)
        return;
    CameraRegistered = true;
    LispRegisterBuiltin(SetXPhCameraMat, "SetXPhCameraMat");
    LispRegisterBuiltin(GetXPhCameraMat, "GetXPhCameraMat");
    LispRegisterBuiltin(SetViewPlaneDistance, "SetViewPlaneDistance");
    LispRegisterBuiltin(GetViewPlaneDistance, "GetViewPlaneDistance");
    LispRegisterBuiltin(SetXPhSimulationFlag, "SetXPhSimulationFlag");
    LispRegisterBuiltin(SetXPhVertexTransformMat, "SetXPhVertexTransformMat");
}
