/* Host functions that call back into the engine: for each kind of host function the engine calls (a body's step,
   release, save and load functions, an enumeration function, a named call, the mouse release function) and each
   call that deletes or ends something (the body it was called for, that body's parent, another body, every body,
   the run, a new run), writes or reads a body file or changes a body, the engine finishes what it was doing, the
   call takes effect by the time the engine call that ran the host function returns, and every release function
   runs exactly once. Only qe.h: the same table runs
   in the engine's test program (under the sanitizers in their build) and in a C host on libqe.so (under valgrind). */
#include "HostReentry.h"

#include "qe.h"

#include <stdio.h>
#include <string.h>

enum Kind {
    Step,
    Release,           /* QE_DeleteXPhBody of the body */
    ReleaseWithParent, /* QE_DeleteXPhBody of its parent */
    ReleaseAtDeleteAll,
    ReleaseAtEnd,      /* QE_PhOnlyFinal */
    Save,              /* of the parent, the body's carrier saved within it */
    Load,
    Enumeration,
    NamedCall,
    MouseRelease, /* QE_SetMouseFunction replacing the one whose release acts */
    KindCount
};
static const char* const KindNames[KindCount] = {"step", "release", "release with its parent", "release at delete-all",
                                                 "release at the run's end", "save", "load", "enumeration",
                                                 "named call", "mouse release"};

enum Action {
    DeleteOwn,
    DeleteParent,
    DeleteOther,
    DeleteAll,
    EndRun,
    StartRun,
    SaveFile,
    ReadFile,
    Detach,
    Reshape,
    ActionCount
};
static const char* const ActionNames[ActionCount] = {"deletes its body",
                                                     "deletes the parent",
                                                     "deletes another body",
                                                     "deletes every body",
                                                     "ends the run",
                                                     "starts a new run",
                                                     "saves another body",
                                                     "reads a body file (and deletes it)",
                                                     "takes the body off its parent",
                                                     "gives the parent a new collision mesh"};

/* The bodies: a parent, the body whose host functions act (a fixed child of the parent), another body; the copies
   that loads make come fourth. */
enum { Parent, Body, Other, Copy, Slots };
static int Slot[Slots] = {Parent, Body, Other, Copy};

static struct {
    enum Kind kind;
    enum Action action;
    QE_XPhBody* bodies[3];
    int acted;
    int result;        /* what the call answered */
    int goneAtOnce;    /* the bodies it deleted were stale right after it */
    int released[Slots];
    int loads;         /* carriers read by loads */
    int staleCalls;    /* step or enumeration functions called for a body the host cannot reach */
} S;

static void (*Report)(const char* message);
static int Failures;

static void Fail(const char* what, int line)
{
    char text[512];
    snprintf(text, sizeof text, "%s %s (line %d): %s", KindNames[S.kind], ActionNames[S.action], line, what);
    ++Failures;
    Report(text);
}
#define CHECK(cond)                                                                                                 \
    do {                                                                                                            \
        if (!(cond))                                                                                                \
            Fail(#cond, __LINE__);                                                                                  \
    } while (0)

static int Reachable(QE_XPhBody* body)
{
    float m[16];
    return QE_GetXPhBodyMat(body, m);
}

/* What the action answers: 0 where there is nothing to act on. */
static int ExpectedResult(void)
{
    const int releasing = S.kind >= Release && S.kind <= ReleaseAtEnd;
    if (S.action == ReadFile)
        return S.kind != Load; /* one body file is read at a time */
    if (S.action == Detach) /* the body must be live */
        return !releasing;
    if (S.action == Reshape) /* the parent must be live */
        return S.kind != ReleaseWithParent && S.kind != ReleaseAtDeleteAll && S.kind != ReleaseAtEnd;
    if (S.kind == ReleaseAtEnd)
        return S.action == StartRun; /* no run is published any more */
    switch (S.action) {
    case DeleteOwn:
        return !releasing && S.kind != Load; /* the body is going, or not in the world yet */
    case DeleteParent:
        return S.kind != ReleaseWithParent && S.kind != ReleaseAtDeleteAll; /* the parent is going */
    default:
        return 1;
    }
}

/* The bodies among parent, body and other that the action removes (bit per slot). */
static int ActionGone(void)
{
    if (!ExpectedResult())
        return 0;
    switch (S.action) {
    case DeleteOwn:
        return 1 << Body;
    case DeleteParent:
        return 1 << Parent | 1 << Body;
    case DeleteOther:
        return 1 << Other;
    case SaveFile:
    case ReadFile:
    case Detach:
    case Reshape:
        return 0;
    default:
        return 7;
    }
}

/* The bodies that the outer call removes by itself. */
static int TriggerGone(void)
{
    switch (S.kind) {
    case Release:
        return 1 << Body;
    case ReleaseWithParent:
        return 1 << Parent | 1 << Body;
    case ReleaseAtDeleteAll:
    case ReleaseAtEnd:
        return 7;
    default:
        return 0;
    }
}

static QE_Vertex Triangle[3] = {{0, 0, 0, 0, 0, 1, 0, 0}, {1, 0, 0, 0, 0, 1, 0, 0}, {0, 1, 0, 0, 0, 1, 0, 0}};
static unsigned short TriangleIndices[3] = {0, 1, 2};
static QE_Face TriangleFace = {3, TriangleIndices};

static void Act(QE_XPhBody* own)
{
    QE_XPhBody* copy;
    int i;
    S.acted = 1;
    switch (S.action) {
    case DeleteOwn:
        S.result = QE_DeleteXPhBody(own);
        break;
    case DeleteParent:
        S.result = QE_DeleteXPhBody(S.bodies[Parent]);
        break;
    case DeleteOther:
        S.result = QE_DeleteXPhBody(S.bodies[Other]);
        break;
    case DeleteAll:
        S.result = QE_DeleteAllXPhBody();
        break;
    case EndRun:
        S.result = QE_PhOnlyFinal();
        break;
    case StartRun:
        S.result = QE_PhOnlyInit();
        break;
    case SaveFile:
        S.result = QE_XPhBodySaveToFile(S.bodies[Other], "reentry-saved.body");
        break;
    case ReadFile:
        copy = QE_XPhBodyLoadFromFile("reentry-other.body");
        S.result = copy != 0 && QE_DeleteXPhBody(copy) == 1;
        break;
    case Detach:
        S.result = QE_XPhBodyRemoveChild(S.bodies[Body]);
        break;
    case Reshape:
        S.result = QE_SetCollisionVertices(S.bodies[Parent], 3, Triangle, 1, &TriangleFace);
        break;
    default:
        break;
    }
    /* What went is stale at once, though it may be destroyed later. */
    S.goneAtOnce = 1;
    for (i = 0; i < 3; ++i) {
        if ((ActionGone() >> i & 1) && Reachable(S.bodies[i]))
            S.goneAtOnce = 0;
    }
}

static int Acting(enum Kind kind, void* user)
{
    return S.kind == kind && user == &Slot[Body] && !S.acted;
}

static int ReentryStep(QE_XPhBody* body, void* user)
{
    if (!Reachable(body))
        ++S.staleCalls;
    if (Acting(Step, user))
        Act(body);
    return 1;
}

static int ReentryRelease(QE_XPhBody* body, void* user)
{
    ++S.released[*(int*)user];
    if (S.kind >= Release && S.kind <= ReleaseAtEnd && Acting(S.kind, user))
        Act(body);
    return 1;
}

static int ReentrySave(QE_XPhBody* body, QE_StreamHandle* stream, void* user)
{
    const int ok = QE_WriteToStream(stream, user, sizeof(int));
    if (Acting(Save, user))
        Act(body);
    return ok;
}

static void* ReentryLoad(QE_XPhBody* body, QE_StreamHandle* stream)
{
    int saved = -1;
    CHECK(QE_ReadFromStream(stream, &saved, sizeof saved) == 1 && saved >= 0 && saved < 3);
    ++S.loads;
    if (S.kind == Load && !S.acted)
        Act(body);
    return &Slot[Copy];
}

static int ReentryEnumerate(QE_XPhBody* body, void* user)
{
    (void)user;
    if (!Reachable(body))
        ++S.staleCalls;
    if (S.kind == Enumeration && body == S.bodies[Body] && !S.acted)
        Act(body);
    return 1;
}

static int ReentryCall(void* argument)
{
    if (S.kind == NamedCall && !S.acted)
        Act((QE_XPhBody*)argument);
    return 1;
}

static int ReentryMouseRelease(void* user)
{
    if (S.kind == MouseRelease && user == &Slot[Body] && !S.acted)
        Act(S.bodies[Body]);
    return 1;
}

static int NoMouseRelease(void* user)
{
    (void)user;
    return 1;
}

static void Register(void)
{
    QE_RegisterFunction("ReentryStep", (QE_Function)ReentryStep);
    QE_RegisterFunction("ReentryRelease", (QE_Function)ReentryRelease);
    QE_RegisterFunction("ReentrySave", (QE_Function)ReentrySave);
    QE_RegisterFunction("ReentryLoad", (QE_Function)ReentryLoad);
    QE_RegisterFunction("ReentryCall", (QE_Function)ReentryCall);
    QE_RegisterFunction("ReentryMouseRelease", (QE_Function)ReentryMouseRelease);
    QE_RegisterFunction("NoMouseRelease", (QE_Function)NoMouseRelease);
}

static QE_XPhBody* NewBody(int slot)
{
    QE_CFunctionDesc desc = {"ReentryStep", "ReentryRelease", "ReentryLoad", "ReentrySave", 0};
    QE_XPhBody* body = QE_MakeEmptyXPhBody();
    desc.userData = &Slot[slot];
    CHECK(body != 0 && QE_XPhBodySetCFunction(body, &desc) != 0);
    return body;
}

/* The outer call that runs the acting host function; its result. */
static int Trigger(void)
{
    QE_BodyEnumDesc enumeration = {0, ReentryEnumerate};
    QE_MouseFunctionDesc mouse = {0, 0, 0, "ReentryMouseRelease", &Slot[Body]};
    QE_XPhBody* copy;
    switch (S.kind) {
    case Step:
        return QE_PhOnlyStep();
    case Release:
        return QE_DeleteXPhBody(S.bodies[Body]);
    case ReleaseWithParent:
        return QE_DeleteXPhBody(S.bodies[Parent]);
    case ReleaseAtDeleteAll:
        return QE_DeleteAllXPhBody();
    case ReleaseAtEnd:
        return QE_PhOnlyFinal();
    case Save:
        return QE_XPhBodySaveToFile(S.bodies[Parent], "reentry.body");
    case Load:
        copy = QE_XPhBodyLoadFromFile("reentry.body");
        /* Read, it lies outside every world: deleted here whatever happened meanwhile. */
        return copy != 0 && QE_DeleteXPhBody(copy) == 1;
    case Enumeration:
        return QE_GetXPhBodyEnume(&enumeration);
    case NamedCall:
        return QE_QLPlugInXPhBodyCall("ReentryCall", S.bodies[Body]);
    case MouseRelease:
        CHECK(QE_SetMouseFunction(&mouse) == 1);
        mouse.release = "NoMouseRelease";
        mouse.userData = 0;
        return QE_SetMouseFunction(&mouse);
    default:
        return 0;
    }
}

static void RunCase(enum Kind kind, enum Action action)
{
    int i, gone, world;
    QE_XPhBody* made;
    memset(&S, 0, sizeof S);
    S.kind = kind;
    S.action = action;
    CHECK(QE_PhOnlyInit() == 1);
    S.bodies[Parent] = NewBody(Parent);
    S.bodies[Body] = NewBody(Body);
    S.bodies[Other] = NewBody(Other);
    CHECK(QE_XPhBodySaveToFile(S.bodies[Other], "reentry-other.body") == 1);
    if (kind == Load)
        CHECK(QE_XPhBodySaveToFile(S.bodies[Body], "reentry.body") == 1); /* the body alone */
    CHECK(QE_XPhBodyAddFixedChild(S.bodies[Parent], S.bodies[Body]) == 1);
    /* Several world steps in one call: one that ends the run is the last. */
    CHECK(QE_SetSimulationRepeatSize(3000) == 1);

    CHECK(Trigger() == 1);
    CHECK(S.acted);
    CHECK(S.result == ExpectedResult());
    CHECK(S.goneAtOnce);
    CHECK(S.staleCalls == 0);
    /* By the time the outer call has returned, what went has been destroyed (its release functions ran) and
       nothing else has. */
    gone = TriggerGone() | ActionGone();
    for (i = 0; i < 3; ++i) {
        CHECK(Reachable(S.bodies[i]) == !(gone >> i & 1));
        CHECK(S.released[i] == (gone >> i & 1));
    }
    CHECK(S.released[Copy] == S.loads);
    world = S.kind != ReleaseAtEnd && !(S.action == EndRun && S.result);
    if (S.action == StartRun && S.result)
        world = 1;
    made = QE_MakeEmptyXPhBody();
    CHECK((made != 0) == world);
    if (S.action == Detach && S.result)
        CHECK(QE_XPhBodyGetParent(S.bodies[Body]) == 0);
    /* The files were written whole. */
    if (S.kind == Save) {
        made = QE_XPhBodyLoadFromFile("reentry.body");
        CHECK(made != 0 && QE_DeleteXPhBody(made) == 1);
    }
    if (S.action == SaveFile && S.result) {
        made = QE_XPhBodyLoadFromFile("reentry-saved.body");
        CHECK(made != 0 && QE_DeleteXPhBody(made) == 1);
    }

    /* Whatever is left goes with the run: every release function has run once. */
    QE_PhOnlyFinal();
    for (i = 0; i < 3; ++i)
        CHECK(S.released[i] == 1);
    CHECK(S.released[Copy] == S.loads);
    CHECK(QE_PhOnlyStep() == 0);
}

int QETestHostReentry(void (*report)(const char* message))
{
    int kind, action;
    Report = report;
    Failures = 0;
    Register();
    for (kind = 0; kind < KindCount; ++kind) {
        for (action = 0; action < ActionCount; ++action)
            RunCase((enum Kind)kind, (enum Action)action);
    }
    return Failures;
}
