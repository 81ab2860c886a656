// Body callbacks: host functions attached by name, their order, release and description; named calls (host
// functions and library procedures); script functions and data of bodies.
#include "EngineTestHost.h"
#include "LispPlugIn.h"
#include "QECallbacks.h"
#include "QEContext.h"
#include "QEPhOnly.h"
#include "ZevLispSymbols.h"
#include "ZevLispValues.h"
#include "../common/TestFiles.h"
#include "ZevNameTable.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const std::string TestLib = QE_ENGINE_TESTLIB;

struct Record {
    std::vector<std::string> calls;
    std::vector<QE_XPhBody*> bodies;
    std::vector<void*> data;
};
Record* Log = nullptr;

int StepA(QE_XPhBody* body, void* user)
{
    Log->calls.push_back("A");
    Log->bodies.push_back(body);
    Log->data.push_back(user);
    return 1;
}
int StepB(QE_XPhBody*, void*)
{
    Log->calls.push_back("B");
    return 1;
}
int Release(QE_XPhBody* body, void* user)
{
    Log->calls.push_back("release");
    Log->bodies.push_back(body);
    Log->data.push_back(user);
    return 1;
}
int DeleteSelf(QE_XPhBody* body, void*)
{
    Log->calls.push_back("delete");
    QE_DeleteXPhBody(body);
    return 1;
}
int SaveNothing(QE_XPhBody*, QE_StreamHandle*, void*) { return 1; }
void* LoadNothing(QE_XPhBody*, QE_StreamHandle*) { return nullptr; }
int Call(void* argument)
{
    Log->calls.push_back("call");
    Log->data.push_back(argument);
    return 1;
}

// A host that keeps five bytes and a number with its carrier.
int HostValue = 0;
int SaveHello(QE_XPhBody*, QE_StreamHandle* stream, void* user)
{
    Log->calls.push_back("save");
    const int value = *static_cast<int*>(user);
    return QE_WriteToStream(stream, "hello", 5) && QE_WriteToStream(stream, &value, 4);
}
void* LoadHello(QE_XPhBody* body, QE_StreamHandle* stream)
{
    Log->calls.push_back("load");
    Log->bodies.push_back(body);
    char text[6] = {};
    int value = 0;
    const int ok = QE_ReadFromStream(stream, text, 5) && QE_ReadFromStream(stream, &value, 4);
    char more = 0;
    // Exactly the saved bytes: nothing more to read.
    Log->calls.push_back(ok && std::string(text) == "hello" && !QE_ReadFromStream(stream, &more, 1)
                             ? "bytes " + std::to_string(value)
                             : "bad bytes");
    HostValue = value;
    return &HostValue;
}

void* LoadHelloAgain(QE_XPhBody* body, QE_StreamHandle* stream) { return LoadHello(body, stream); }

template <class F> QE_Function Fn(F f) { return reinterpret_cast<QE_Function>(f); }

class CallbacksTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        Log = &record;
        QE_RegisterFunction("TestStepA", Fn(StepA));
        QE_RegisterFunction("TestStepB", Fn(StepB));
        QE_RegisterFunction("TestRelease", Fn(Release));
        QE_RegisterFunction("TestDeleteSelf", Fn(DeleteSelf));
        QE_RegisterFunction("TestSave", Fn(SaveNothing));
        QE_RegisterFunction("TestLoad", Fn(LoadNothing));
        QE_RegisterFunction("TestCall", Fn(Call));
        QE_RegisterFunction("TestSaveHello", Fn(SaveHello));
        QE_RegisterFunction("TestLoadHello", Fn(LoadHello));
        ASSERT_EQ(QE_PhOnlyInit(), 1);
        body = QE_MakeEmptyXPhBody();
        ASSERT_NE(body, nullptr);
    }
    void TearDown() override
    {
        EngineTest::TearDown();
        Log = nullptr;
    }

    QE_CFuncCarrier* Attach(const char* step, const char* release = nullptr, void* user = nullptr)
    {
        QE_CFunctionDesc desc = {step, release, nullptr, nullptr, user};
        return QE_XPhBodySetCFunction(body, &desc);
    }

    Record record;
    QE_XPhBody* body = nullptr;
};

TEST_F(CallbacksTest, RegistrationRefusesNullNamesAndFunctions)
{
    EXPECT_EQ(QE_RegisterFunction(nullptr, Fn(StepA)), 0);
    EXPECT_EQ(QE_RegisterFunction("", Fn(StepA)), 0);
    EXPECT_EQ(QE_RegisterFunction("x", nullptr), 0);
}

TEST_F(CallbacksTest, CarriersRunAfterEveryStepInTheOrderAttached)
{
    int user = 0;
    QE_CFunctionDesc noStep = {nullptr, "TestRelease", nullptr, nullptr, &user};
    EXPECT_EQ(QE_XPhBodySetCFunction(body, &noStep), nullptr);
    EXPECT_EQ(QE_XPhBodySetCFunction(body, nullptr), nullptr);
    EXPECT_EQ(QE_XPhBodySetCFunction(nullptr, &noStep), nullptr);
    EXPECT_EQ(QE_XPhBodyGetCFunction(body, 1, &noStep), nullptr); // nothing attached

    ASSERT_NE(Attach("TestStepA", nullptr, &user), nullptr);
    ASSERT_NE(Attach("TestStepB"), nullptr);
    ASSERT_NE(Attach("NoSuchFunction"), nullptr); // attached, and skipped at every step
    ASSERT_EQ(QE_PhOnlyStep(), 1);
    ASSERT_EQ(QE_PhOnlyStep(), 1);
    EXPECT_EQ(record.calls, (std::vector<std::string>{"A", "B", "A", "B"}));
    EXPECT_EQ(record.bodies[0], body);
    EXPECT_EQ(record.data[0], &user);
}

TEST_F(CallbacksTest, DescriptionsOfCarriers)
{
    int user = 0;
    QE_CFuncCarrier* first = Attach("TestStepA", "TestRelease", &user);
    QE_CFunctionDesc withSave = {"TestStepB", nullptr, "TestLoad", "TestSave", nullptr};
    QE_CFuncCarrier* second = QE_XPhBodySetCFunction(body, &withSave);
    ASSERT_TRUE(first && second);

    const char* untouched = "untouched";
    QE_CFunctionDesc out = {untouched, untouched, untouched, untouched, nullptr};
    EXPECT_EQ(QE_XPhBodyGetCFunction(body, 0, &out), nullptr);
    EXPECT_EQ(QE_XPhBodyGetCFunction(body, 1, nullptr), nullptr);
    EXPECT_EQ(QE_XPhBodyGetCFunction(body, 1, &out), first);
    EXPECT_STREQ(out.stepFunction, "TestStepA");
    EXPECT_STREQ(out.releaseFunction, "TestRelease");
    EXPECT_EQ(out.loadFunction, untouched); // no function: the word is left as it was
    EXPECT_EQ(out.saveFunction, untouched);
    EXPECT_EQ(out.userData, &user);

    out = {untouched, untouched, untouched, untouched, nullptr};
    EXPECT_EQ(QE_XPhBodyGetCFunctionFromCarrierHandle(second, &out), second);
    EXPECT_STREQ(out.stepFunction, "TestStepB");
    EXPECT_EQ(out.releaseFunction, untouched);
    EXPECT_STREQ(out.loadFunction, "TestLoad");
    EXPECT_STREQ(out.saveFunction, "TestSave");

    // Names that resolve to nothing read back as they were given.
    QE_CFuncCarrier* unresolved = Attach("NoSuchFunction", "NoSuchRelease");
    out = {untouched, untouched, untouched, untouched, nullptr};
    EXPECT_EQ(QE_XPhBodyGetCFunctionFromCarrierHandle(unresolved, &out), unresolved);
    EXPECT_STREQ(out.stepFunction, "NoSuchFunction");
    EXPECT_STREQ(out.releaseFunction, "NoSuchRelease");
    EXPECT_EQ(out.loadFunction, untouched);
    QE_XPhBody* other = QE_MakeEmptyXPhBody();
    QE_CFunctionDesc missing = {"NoSuchFunction", nullptr, nullptr, nullptr, nullptr};
    QE_CFuncCarrier* lone = QE_XPhBodySetCFunction(other, &missing);
    out = {untouched, untouched, untouched, untouched, nullptr};
    EXPECT_EQ(QE_XPhBodyGetCFunction(other, 1, &out), lone);
    EXPECT_STREQ(out.stepFunction, "NoSuchFunction");
    EXPECT_EQ(out.releaseFunction, untouched);
    EXPECT_EQ(QE_XPhBodyGetCFunctionFromCarrierHandle(nullptr, &out), nullptr);
    EXPECT_EQ(QE_XPhBodyGetCFunctionFromCarrierHandle(reinterpret_cast<QE_CFuncCarrier*>(&user), &out), nullptr);
    // Carriers go with their body; a handle kept after that is refused.
    QE_DeleteXPhBody(body);
    EXPECT_EQ(QE_XPhBodyGetCFunctionFromCarrierHandle(second, &out), nullptr);
}

TEST_F(CallbacksTest, ReleaseRunsWhenTheBodyGoes)
{
    int user = 0;
    Attach("TestStepA", "TestRelease", &user);
    QE_DeleteXPhBody(body);
    ASSERT_EQ(record.calls, (std::vector<std::string>{"release"}));
    EXPECT_EQ(record.bodies[0], body);
    EXPECT_EQ(record.data[0], &user);
}

TEST_F(CallbacksTest, ABodyDeletedByItsOwnCallbackEndsItsWalk)
{
    Attach("TestDeleteSelf");
    Attach("TestStepB");
    EXPECT_EQ(QE_PhOnlyStep(), 1);
    EXPECT_EQ(record.calls, (std::vector<std::string>{"delete"}));
    EXPECT_EQ(QE_PhOnlyStep(), 1);
    EXPECT_EQ(record.calls.size(), 1u);
}

TEST_F(CallbacksTest, CarriersAreSavedAndLoadedWithTheirBody)
{
    int user = 42;
    QE_CFunctionDesc desc = {"TestStepA", "TestRelease", "TestLoadHello", "TestSaveHello", &user};
    ASSERT_NE(QE_XPhBodySetCFunction(body, &desc), nullptr);
    ASSERT_EQ(QE_XPhBodySaveToFile(body, "carrier.body"), 1);
    EXPECT_EQ(record.calls, (std::vector<std::string>{"save"}));
    record = {};

    QE_XPhBody* back = QE_XPhBodyLoadFromFile("carrier.body");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(record.calls, (std::vector<std::string>{"load", "bytes 42"}));
    EXPECT_EQ(record.bodies[0], back);
    QE_CFunctionDesc out = {};
    EXPECT_NE(QE_XPhBodyGetCFunction(back, 1, &out), nullptr);
    EXPECT_STREQ(out.stepFunction, "TestStepA");
    EXPECT_STREQ(out.releaseFunction, "TestRelease");
    EXPECT_STREQ(out.saveFunction, "TestSaveHello");
    EXPECT_EQ(out.userData, &HostValue); // what the load function returned

    // The loaded carrier runs with the loaded body, and is released with it.
    ASSERT_EQ(QE_XPhBodyAddToWorld(back), 1);
    record = {};
    QE_DeleteXPhBody(body);
    record = {};
    QE_PhOnlyStep();
    EXPECT_EQ(record.calls, (std::vector<std::string>{"A"}));
    EXPECT_EQ(record.bodies[0], back);
    record = {};
    QE_DeleteXPhBody(back);
    EXPECT_EQ(record.calls, (std::vector<std::string>{"release"}));
}

TEST_F(CallbacksTest, AHostFunctionThatIsGoneIsSkippedBySaveAndLoad)
{
    int user = 7;
    // Saved without a save function (its name is not registered): nothing of the host's is written, and the
    // load function finds no bytes.
    QE_CFunctionDesc noSave = {"TestStepA", nullptr, "TestLoadHello", "NotRegisteredSave", &user};
    ASSERT_NE(QE_XPhBodySetCFunction(body, &noSave), nullptr);
    ASSERT_EQ(QE_XPhBodySaveToFile(body, "nosave.body"), 1);
    QE_XPhBody* back = QE_XPhBodyLoadFromFile("nosave.body");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(record.calls, (std::vector<std::string>{"load", "bad bytes"}));
    QE_DeleteXPhBody(back);

    // Saved with both, loaded by a program that no longer has the load function: the bytes are skipped and
    // the rest of the body reads on.
    QE_XPhBody* other = QE_MakeEmptyXPhBody();
    QE_CFunctionDesc both = {"TestStepB", nullptr, "LaterGoneLoad", "TestSaveHello", &user};
    QE_RegisterFunction("LaterGoneLoad", Fn(LoadHelloAgain));
    ASSERT_NE(QE_XPhBodySetCFunction(other, &both), nullptr);
    ASSERT_EQ(QE_XPhBodySaveToFile(other, "gone.body"), 1);
    record = {};
    // Rewrite the name in the file so that it names a function that is not registered.
    {
        std::FILE* f = std::fopen("gone.body", "r+b");
        ASSERT_NE(f, nullptr);
        std::string data;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            data.append(buf, n);
        const auto at = data.find("LaterGoneLoad");
        ASSERT_NE(at, std::string::npos);
        data.replace(at, 13, "LaterGoneLoaX");
        std::fseek(f, 0, SEEK_SET);
        std::fwrite(data.data(), 1, data.size(), f);
        std::fclose(f);
    }
    QE_XPhBody* reread = QE_XPhBodyLoadFromFile("gone.body");
    ASSERT_NE(reread, nullptr);
    EXPECT_TRUE(record.calls.empty());
    QE_CFunctionDesc out = {};
    ASSERT_NE(QE_XPhBodyGetCFunction(reread, 1, &out), nullptr);
    EXPECT_STREQ(out.stepFunction, "TestStepB");
    EXPECT_STREQ(out.loadFunction, "LaterGoneLoaX"); // as stored, though it resolves to nothing
    QE_DeleteXPhBody(reread);
}

TEST_F(CallbacksTest, LibraryProceduresByName)
{
    int count = 0;
    const std::string step = TestLib + " CountStep";
    QE_CFunctionDesc desc = {step.c_str(), nullptr, nullptr, nullptr, &count};
    ASSERT_NE(QE_XPhBodySetCFunction(body, &desc), nullptr);
    QE_PhOnlyStep();
    QE_PhOnlyStep();
    EXPECT_EQ(count, 2);

    int argument = 0;
    EXPECT_EQ(QE_QLPlugInXPhBodyCall((TestLib + " RecordArgument").c_str(), &argument), 1);
    using Last = void* (*)();
    Last last = GetFunctionDictionary()->GetFunction<Last>((TestLib + " LastArgument").c_str());
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last(), &argument);
}

TEST_F(CallbacksTest, NamedCallsOfTheExport)
{
    int argument = 0;
    struct Case {
        const char* name;
        void* argument;
        int result;
        size_t calls;
    } cases[] = {
        {"TestCall", &argument, 1, 1},
        {"TestCall", nullptr, 0, 1},           // no argument
        {"NoSuchFunction", &argument, 0, 1},   // nothing to call
        {nullptr, &argument, 0, 1},
        {"nosuchlibrary.so Proc", &argument, 0, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QE_QLPlugInXPhBodyCall(c.name, c.argument), c.result) << (c.name ? c.name : "null");
    EXPECT_EQ(record.calls.size(), 1u);
    EXPECT_EQ(record.data[0], &argument);
    // Refused without an argument or a name, and the log says so; a long name is cut in the log.
    const std::string log = ReadFile("ZevDebug.txt");
    EXPECT_NE(log.find("QE_QLPlugInXPhBodyCall: \"TestCall\": no argument is given; not called\n"), std::string::npos);
    EXPECT_NE(log.find("QE_QLPlugInXPhBodyCall: no name is given; not called\n"), std::string::npos);
    const std::string longName = "long.so " + std::string(10000, 'n');
    EXPECT_EQ(QE_QLPlugInXPhBodyCall(longName.c_str(), &argument), 0);
    const std::string after = ReadFile("ZevDebug.txt").substr(log.size());
    const std::size_t line = after.find("QE_QLPlugInXPhBodyCall: \"long.so nnn");
    ASSERT_NE(line, std::string::npos);
    EXPECT_LT(after.find('\n', line) - line, 400u);
}

// Host functions: one that steps the world, a release function that attaches its going body by a joint, a load
// function that deletes the body being read. Each call is refused with 0, and the log says why.
int StepThatSteps(QE_XPhBody*, void*)
{
    Log->calls.push_back("step " + std::to_string(QE_PhOnlyStep()));
    return 1;
}
QE_XPhBody* JoinedTo = nullptr;
int ReleaseThatJoins(QE_XPhBody* body, void*)
{
    const float anchor[3] = {0, 0, 0}, axis1[3] = {0, 0, 1}, axis2[3] = {1, 0, 0};
    const bool made = QE_XPhBodyAddJointChild(JoinedTo, body, anchor, axis1, axis2, 0.5f) != nullptr;
    Log->calls.push_back(std::string("joint ") + (made ? "made" : "refused"));
    return 1;
}
void* LoadThatDeletes(QE_XPhBody* body, QE_StreamHandle*)
{
    Log->calls.push_back("delete " + std::to_string(QE_DeleteXPhBody(body)));
    return nullptr;
}

TEST_F(CallbacksTest, CallsRefusedInHostFunctionsSayWhy)
{
    QE_RegisterFunction("TestStepThatSteps", Fn(StepThatSteps));
    QE_RegisterFunction("TestReleaseThatJoins", Fn(ReleaseThatJoins));
    QE_RegisterFunction("TestLoadThatDeletes", Fn(LoadThatDeletes));
    ASSERT_NE(Attach("TestStepThatSteps"), nullptr);
    ASSERT_EQ(QE_PhOnlyStep(), 1);
    ASSERT_EQ(QE_DeleteXPhBody(body), 1);

    QE_XPhBody* released = QE_MakeEmptyXPhBody();
    JoinedTo = QE_MakeEmptyXPhBody();
    QE_CFunctionDesc releasing = {"TestStepB", "TestReleaseThatJoins", nullptr, nullptr, nullptr};
    ASSERT_NE(QE_XPhBodySetCFunction(released, &releasing), nullptr);
    ASSERT_EQ(QE_DeleteXPhBody(released), 1);

    QE_XPhBody* saved = QE_MakeEmptyXPhBody();
    QE_CFunctionDesc loading = {"TestStepB", nullptr, "TestLoadThatDeletes", "TestSave", nullptr};
    ASSERT_NE(QE_XPhBodySetCFunction(saved, &loading), nullptr);
    ASSERT_EQ(QE_XPhBodySaveToFile(saved, "deleting.body"), 1);
    EXPECT_NE(QE_XPhBodyLoadFromFile("deleting.body"), nullptr);

    EXPECT_EQ(record.calls, (std::vector<std::string>{"step 0", "joint refused", "delete 0"}));
    const std::string log = ReadFile("ZevDebug.txt");
    for (const char* why : {"QE_PhOnlyStep: refused inside a host function (the world may be in the middle of a step, "
                            "or of destroying or saving a body); answers 0\n",
                            " is being deleted (its release functions run, or its deletion waits for the engine "
                            "call in progress); the call answers 0\n",
                            " is being read (its load functions run): no live body yet; the call answers 0\n"})
        EXPECT_NE(log.find(why), std::string::npos) << why;
}

TEST_F(CallbacksTest, ScriptFunctionsDataAndTheirResults)
{
    EXPECT_EQ(Run("(def b (MakeEmptyXPhBody)) (def n 0) (defun onstep (x) (setq n (+ n 1)) (list 'seen n))"),
              "b\nn\nonstep\n");
    EXPECT_EQ(Run("(XPhBodyGetFunction b) (XPhBodyGetData b) (XPhBodyGetFuncResult b)"), "nil\nnil\nnil\n");
    EXPECT_EQ(Run("(XPhBodySetFunction b 'onstep) (XPhBodyGetFunction b)"), "t\nonstep\n");
    QE_PhOnlyStep();
    QE_PhOnlyStep();
    EXPECT_EQ(Run("n"), "2\n");
    EXPECT_EQ(Run("(XPhBodySetData b '(1 2)) (XPhBodyGetData b) (XPhBodySetData b nil) (XPhBodyGetData b)"),
              "t\n(1 2)\nt\nnil\n");
    EXPECT_EQ(Run("(XPhBodySetFunction b nil) (XPhBodyGetFunction b)"), "t\nnil\n");
    QE_PhOnlyStep();
    EXPECT_EQ(Run("n"), "2\n");
    // Other objects and missing worlds answer nil; no wrapper at all is a bad argument.
    EXPECT_EQ(Run("(def f (CreateZevLispObj \"TZevFrame\")) (XPhBodySetFunction f 'onstep) (XPhBodyGetData f)"),
              "f\nnil\nnil\n");
    EXPECT_NE(Run("(XPhBodySetFunction 3 'onstep)").find("Bad Argument!"), std::string::npos);
}

TEST_F(CallbacksTest, TheScriptFunctionsResultIsKept)
{
    EXPECT_EQ(Run("(def b (MakeEmptyXPhBody)) (def k 0) (defun onstep (x) (setq k (+ k 1)) (list 'stepped k))"),
              "b\nk\nonstep\n");
    EXPECT_EQ(Run("(XPhBodySetFunction b 'onstep) (XPhBodyGetFunction b) (XPhBodyGetFuncResult b)"),
              "t\nonstep\nnil\n");
    QE_PhOnlyStep();
    QE_PhOnlyStep();
    EXPECT_EQ(Run("(XPhBodyGetFuncResult b)"), "(stepped 2)\n");
    // A lambda list works as well, and the body keeps its result across a save and load.
    EXPECT_EQ(Run("(XPhBodySetFunction b '(lambda (me) (XPhBodyGetEAirRegistance me))) (XPhBodyGetFunction b)"),
              "t\n(lambda (me) (XPhBodyGetEAirRegistance me))\n");
    QE_PhOnlyStep();
    EXPECT_EQ(Run("(XPhBodyGetFuncResult b)"), "0.500000\n");
    EXPECT_EQ(Run("(def c (XPhObjSaveLoadTest b \"kept.body\")) (XPhBodyGetFunction c)"),
              "c\n(lambda (me) (XPhBodyGetEAirRegistance me))\n");
    QE_PhOnlyStep();
    EXPECT_EQ(Run("(XPhBodyGetFuncResult c)"), "0.500000\n");
}

// Saved callbacks that are not of their slot's kind: an emitter's item naming a carrier's per-step call (which would
// take the emitter for a carrier), and script functions that are no script procedure (a loop that never ends among
// them). Each body loads, steps without the call, says why in the log and saves as the same bytes.
TEST_F(CallbacksTest, SavedItemsAndScriptFunctionsOfAnotherKindStayUncalled)
{
    const auto reload = [this](QE_XPhBody* writer, const char* why) -> TZevGameChara* {
        EXPECT_EQ(QE_XPhBodySaveToFile(writer, "other.body"), 1);
        const std::string bytes = ReadFile("other.body");
        QE_XPhBody* loaded = QE_XPhBodyLoadFromFile("other.body");
        EXPECT_NE(loaded, nullptr);
        if (!loaded)
            return nullptr;
        EXPECT_NE(ReadFile("ZevDebug.txt").find(why), std::string::npos) << why;
        EXPECT_EQ(QE_XPhBodySaveToFile(loaded, "other-again.body"), 1);
        EXPECT_EQ(ReadFile("other-again.body"), bytes);
        return QEBody(loaded);
    };
    const auto stepWith = [](TZevGameChara* loaded) {
        ASSERT_EQ(QE_XPhBodyAddToWorld(QEBodyHandle(loaded)), 1);
        ASSERT_EQ(QE_PhOnlyStep(), 1);
        ASSERT_EQ(QE_DeleteXPhBody(QEBodyHandle(loaded)), 1);
    };

    EXPECT_EQ(Run("(def pb (LoadXPhBody \"" QE_DATA_DIR "/lbox.x\"))"
                  "(def pe (XPhBodySetParticle pb \"smoke\" \"blue.BMP\" 4)) (QLPlugInXPhBodyCall \"TestCall\" pb)"),
              "pb\npe\nt\n");
    ASSERT_FALSE(record.data.empty());
    QE_XPhBody* emitting = static_cast<QE_XPhBody*>(record.data.back());
    TZevGameCharaCFuncListItem* item = QEBody(emitting)->FindCFuncItem("smoke");
    ASSERT_NE(item, nullptr);
    const TZevGameCharaCFunc own = item->Function;
    item->Function = ZevExternGCFuncCFunc;
    TZevGameChara* loaded = reload(emitting, "a callback item names no function registered for items of its class");
    item->Function = own;
    ASSERT_NE(loaded, nullptr);
    ASSERT_NE(loaded->FindCFuncItem("smoke"), nullptr);
    EXPECT_EQ(loaded->FindCFuncItem("smoke")->Function, nullptr);
    stepWith(loaded);

    for (const char* value : {"'while", "'(while t)", "5"}) {
        SCOPED_TRACE(value);
        Run(std::string("(def crafted ") + value + ")");
        TZevLispRef atom, function;
        LispIntern(atom, "crafted");
        LispAtom(atom)->GetValue(function);
        QE_XPhBody* writer = QE_MakeEmptyXPhBody();
        // As a script would have set it; the writer never steps with it.
        QEBody(writer)->ScriptFunction = function;
        QEBody(writer)->ScriptFunctionSet = 1;
        loaded = reload(writer, "a character's script function is no script procedure; it is not called");
        QE_DeleteXPhBody(writer);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->ScriptFunctionSet, 0);
        stepWith(loaded);
    }
}

TEST_F(CallbacksTest, NamedCallsOfTheBuiltin)
{
    Run("(def b (MakeEmptyXPhBody))");
    EXPECT_EQ(Run("(QLPlugInXPhBodyCall \"TestCall\" b)"), "t\n");
    EXPECT_EQ(Run("(QLPlugInXPhBodyCall \"TestCall\" nil)"), "nil\n");
    EXPECT_EQ(Run("(QLPlugInXPhBodyCall \"NoSuchFunction\" b)"), "nil\n");
    EXPECT_EQ(Run("(QLPlugInXPhBodyCall \"TestCall\" (CreateZevLispObj \"TZevFrame\"))"), "nil\n");
    QE_PhOnlyFinal();
    EXPECT_EQ(Run("(QLPlugInXPhBodyCall \"TestCall\" b)"), "nil\n");
    ASSERT_EQ(record.calls.size(), 1u);
}

// The plug-in of tests/engine/lib, copied into the working folder and named without a folder, as scripts name
// it for LoadQLPlugIn: every library name is searched alike.
class PlugInProcedureTest : public CallbacksTest {
protected:
    void SetUp() override
    {
        CallbacksTest::SetUp();
        CopyPlugIn("EnginePlugIn.so");
    }
    // A copy made once: a library stays loaded for the rest of the process, and rewriting its file under it
    // would undo its relocations.
    static void CopyPlugIn(const char* name)
    {
        std::filesystem::copy_file(QE_ENGINE_PLUGIN, name, std::filesystem::copy_options::update_existing);
    }
    void TearDown() override
    {
        Run("(def p nil)");
        UnloadAllQLPlugIns();
        CallbacksTest::TearDown();
    }

    static size_t Count(const std::string& text, const std::string& what)
    {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }
    static std::string Pointer(const void* p)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%p", p);
        return text;
    }
    // The body of the script value b, as host functions receive it.
    QE_XPhBody* ScriptBody()
    {
        EXPECT_EQ(Run("(def b (MakeEmptyXPhBody)) (QLPlugInXPhBodyCall \"TestCall\" b)"), "b\nt\n");
        return record.data.empty() ? nullptr : static_cast<QE_XPhBody*>(record.data.back());
    }
};

TEST_F(PlugInProcedureTest, APlugInsProceduresAreCalledByScriptsHostsAndSteps)
{
    std::filesystem::remove("EnginePlugInLog.txt"); // the plug-in appends to it, run after run
    EXPECT_EQ(Run("(def p (LoadQLPlugIn \"EnginePlugIn.so\")) (QLPlugInCall p \"hi\")"), "p\n\"re:hi\"\n");
    QE_XPhBody* scripted = ScriptBody();
    ASSERT_NE(scripted, nullptr);
    EXPECT_EQ(Run("(QLPlugInXPhBodyCall \"EnginePlugIn.so BodyCall\" b)"), "t\n");
    EXPECT_EQ(QE_QLPlugInXPhBodyCall("EnginePlugIn.so BodyCall", scripted), 1);

    // Step callbacks of the library, once spelled with its folder: each name reads back as it was given.
    QE_CFunctionDesc desc = {"EnginePlugIn.so BodyStep", nullptr, nullptr, nullptr, nullptr};
    QE_CFuncCarrier* plain = QE_XPhBodySetCFunction(scripted, &desc);
    desc.stepFunction = "./EnginePlugIn.so BodyStep";
    QE_CFuncCarrier* withFolder = QE_XPhBodySetCFunction(body, &desc);
    ASSERT_TRUE(plain && withFolder);
    ASSERT_EQ(QE_PhOnlyStep(), 1);
    QE_CFunctionDesc out = {};
    EXPECT_EQ(QE_XPhBodyGetCFunction(scripted, 1, &out), plain);
    EXPECT_STREQ(out.stepFunction, "EnginePlugIn.so BodyStep");
    EXPECT_EQ(QE_XPhBodyGetCFunctionFromCarrierHandle(withFolder, &out), withFolder);
    EXPECT_STREQ(out.stepFunction, "./EnginePlugIn.so BodyStep");

    // Released when the scene ends: its Final runs once, and releasing the script's wrapper adds nothing.
    UnloadAllQLPlugIns();
    Run("(def p nil)");
    const std::string log = ReadFile("EnginePlugInLog.txt");
    const std::string called = "BodyCall " + Pointer(scripted) + "\n";
    EXPECT_EQ(log.rfind("Init PomuLisp.exe\nCall hi\n" + called + called, 0), 0u) << log;
    EXPECT_EQ(Count(log, "BodyStep " + Pointer(scripted) + "\n"), 1u) << log;
    EXPECT_EQ(Count(log, "BodyStep " + Pointer(body) + "\n"), 1u) << log;
    EXPECT_EQ(Count(log, "Final"), 1u) << log;
    EXPECT_EQ(log.substr(log.size() - 8), "Final -\n");
}

TEST_F(PlugInProcedureTest, ASavedBodyKeepsALibraryProcedureButLoadsNoLibrary)
{
    // The plug-in under a name of this run's own, which no other test (nor an earlier run of this one: a library
    // stays loaded, its procedures named, for the rest of the process) names.
    static int runs = 0;
    const std::string library = "SavedPlugIn" + std::to_string(runs++) + ".so";
    const std::string step = library + " BodyStep";
    CopyPlugIn(library.c_str());
    // A body file whose carrier names the plug-in's step procedure: written under a registered name of the same
    // length, then renamed in the file.
    const std::string standIn = "X" + step.substr(1);
    QE_RegisterFunction(standIn.c_str(), Fn(StepB));
    QE_CFunctionDesc desc = {standIn.c_str(), nullptr, nullptr, nullptr, nullptr};
    ASSERT_NE(QE_XPhBodySetCFunction(body, &desc), nullptr);
    ASSERT_EQ(QE_XPhBodySaveToFile(body, "registered.body"), 1);
    std::string data = ReadFile("registered.body");
    for (size_t at = data.find(standIn); at != std::string::npos; at = data.find(standIn, at))
        data.replace(at, standIn.size(), step);
    WriteFile("library.body", data);

    // Not named by the host or a script in this run: the library is not loaded, the step is not resolved (and
    // says so in the log), the name reads back as stored, and saving the body again keeps it, in the item and as
    // its step function.
    QE_XPhBody* unresolved = QE_XPhBodyLoadFromFile("library.body");
    ASSERT_NE(unresolved, nullptr);
    EXPECT_EQ(GetDllTable()->FindModule(library.c_str()), nullptr);
    QE_CFunctionDesc out = {};
    ASSERT_NE(QE_XPhBodyGetCFunction(unresolved, 1, &out), nullptr);
    EXPECT_STREQ(out.stepFunction, step.c_str());
    EXPECT_NE(ReadFile("ZevDebug.txt")
                  .find("\"" + step +
                        "\" resolves to no function (no host or script call has named this library procedure as a step "
                        "function in this run, and a saved body loads no library)"),
              std::string::npos);
    ASSERT_EQ(QE_XPhBodySaveToFile(unresolved, "again.body"), 1);
    EXPECT_EQ(Count(ReadFile("again.body"), step), 2u);
    QE_DeleteXPhBody(unresolved);

    // Once the host has named the procedure, the saved body finds it and steps with it.
    QE_XPhBody* other = QE_MakeEmptyXPhBody();
    desc.stepFunction = step.c_str();
    ASSERT_NE(QE_XPhBodySetCFunction(other, &desc), nullptr);
    QE_XPhBody* resolved = QE_XPhBodyLoadFromFile("again.body");
    ASSERT_NE(resolved, nullptr);
    ASSERT_NE(QE_XPhBodyGetCFunction(resolved, 1, &out), nullptr);
    EXPECT_STREQ(out.stepFunction, step.c_str());
    ASSERT_EQ(QE_XPhBodyAddToWorld(resolved), 1);
    ASSERT_EQ(QE_PhOnlyStep(), 1);
    EXPECT_EQ(Count(ReadFile("EnginePlugInLog.txt"), "BodyStep " + Pointer(resolved) + "\n"), 1u);
}

TEST_F(PlugInProcedureTest, NamesThatResolveToNothingCallNothingAndSaySoInTheLog)
{
    QE_XPhBody* scripted = ScriptBody();
    record = {};
    int argument = 0;
    enum Path { Script, Host, Attach, Mouse };
    const struct Case {
        Path path;
        const char* name;
        const char* why;
    } cases[] = {
        {Script, " puts", "no library file is named"}, // nothing of the program itself answers for it
        {Script, "NoSuchPlugIn.so BodyCall", "the library \"NoSuchPlugIn.so\" cannot be loaded: "},
        {Host, "EnginePlugIn.so NoSuchProc", "the library \"EnginePlugIn.so\" exports no procedure \"NoSuchProc\""},
        {Host, "NoSuchFunction", "no function is registered under this name"},
        {Attach, "NoSuchPlugIn.dll BodyStep", "the library \"NoSuchPlugIn.dll\" cannot be loaded: "},
        // The engine's own functions (stream readers and writers, item callbacks) are no host's.
        {Host, "TE_LF", "it names a function of the engine's own, no host named call"},
        {Script, "ZevExternGCFuncCFunc", "it names a function of the engine's own, no host named call"},
        {Attach, "TS_SF", "it names a function of the engine's own, no host step function"},
        {Mouse, "TZevGameChara_LoadFunction", "it names a function of the engine's own, no host mouse function"},
    };
    const char* who[] = {"QLPlugInXPhBodyCall", "QE_QLPlugInXPhBodyCall", "QE_XPhBodySetCFunction",
                         "QE_SetMouseFunction"};
    for (const Case& c : cases) {
        if (c.path == Script) {
            EXPECT_EQ(Run(std::string("(QLPlugInXPhBodyCall \"") + c.name + "\" b)"), "nil\n") << c.name;
        } else if (c.path == Host) {
            EXPECT_EQ(QE_QLPlugInXPhBodyCall(c.name, &argument), 0) << c.name;
        } else if (c.path == Attach) {
            QE_CFunctionDesc desc = {c.name, nullptr, nullptr, nullptr, nullptr};
            EXPECT_NE(QE_XPhBodySetCFunction(scripted, &desc), nullptr) << c.name;
        } else {
            QE_MouseFunctionDesc desc = {c.name, nullptr, nullptr, nullptr, nullptr};
            EXPECT_EQ(QE_SetMouseFunction(&desc), 1) << c.name;
        }
        const std::string line = std::string(who[c.path]) + ": \"" + c.name + "\" resolves to no function (" + c.why;
        EXPECT_NE(ReadFile("ZevDebug.txt").find(line), std::string::npos) << line;
    }
    ASSERT_EQ(QE_PhOnlyStep(), 1);
    EXPECT_TRUE(record.calls.empty());
    ASSERT_NE(GetDllTable()->FindModule(""), nullptr);
    EXPECT_EQ(GetDllTable()->FindModule("")->handle, nullptr);
}

// Body files whose carriers name, for each of their functions, what is no host function of that kind in this run.
// Each file loads, steps and goes without a call, says why in the log, reads its names back as stored and saves
// as the same bytes.
TEST_F(PlugInProcedureTest, SavedNamesResolveOnlyToHostFunctionsOfTheirKind)
{
    CopyPlugIn("CraftedPlugIn.so");
    // Library procedures known in this run, each as one kind: a named call and a step function.
    QE_XPhBody* scripted = ScriptBody();
    ASSERT_EQ(QE_QLPlugInXPhBodyCall("EnginePlugIn.so BodyCall", scripted), 1);
    QE_CFunctionDesc asStep = {"EnginePlugIn.so BodyStep", nullptr, nullptr, nullptr, nullptr};
    ASSERT_NE(QE_XPhBodySetCFunction(QE_MakeEmptyXPhBody(), &asStep), nullptr);
    const std::string engine = "it names a function of the engine's own, no host ";
    const std::string library = "no host or script call has named this library procedure as a ";
    const std::string noLoad = " in this run, and a saved body loads no library";
    const struct Case {
        const char* what;
        const char* names[4]; // step, release, load, save
        std::string why[4];
    } cases[] = {
        {"stream readers and writers",
         {"TE_LF", "TS_SF", "TZevFrame_LoadFunction", "TZevGameChara_SaveFunction"},
         {engine + "step function", engine + "release function", engine + "load function",
          engine + "save function"}},
        {"other kinds",
         {"ZevExternGCFuncCFunc", "EnginePlugIn.so BodyCall", "EnginePlugIn.so BodyStep", "ZevXPhBodyParticleCFunc"},
         {engine + "step function", "it is known in this run as a named call, not as a release function",
          "it is known in this run as a step function, not as a load function", engine + "save function"}},
        {"unknown names and libraries",
         {"NoSuchFunction", "CraftedPlugIn.so BodyStep", "libm.so.6 cos", " puts"},
         {"no host function is registered under this name", library + "release function" + noLoad,
          library + "load function" + noLoad, library + "save function" + noLoad}},
    };
    const char* slots[4] = {"step", "release", "load", "save"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Written under names of the same lengths that resolve to nothing, then renamed in the file.
        std::string placeholders[4];
        for (int i = 0; i < 4; ++i)
            placeholders[i] = std::string(1, char('0' + i)) + std::string(std::strlen(c.names[i]) - 1, '#');
        QE_XPhBody* writer = QE_MakeEmptyXPhBody();
        QE_CFunctionDesc desc = {placeholders[0].c_str(), placeholders[1].c_str(), placeholders[2].c_str(),
                                 placeholders[3].c_str(), nullptr};
        ASSERT_NE(QE_XPhBodySetCFunction(writer, &desc), nullptr);
        ASSERT_EQ(QE_XPhBodySaveToFile(writer, "crafted.body"), 1);
        QE_DeleteXPhBody(writer);
        std::string bytes = ReadFile("crafted.body");
        for (int i = 0; i < 4; ++i) {
            for (size_t at = bytes.find(placeholders[i]); at != std::string::npos; at = bytes.find(placeholders[i]))
                bytes.replace(at, placeholders[i].size(), c.names[i]);
        }
        WriteFile("crafted.body", bytes);

        record = {};
        const size_t pluginLogAt = ReadFile("EnginePlugInLog.txt").size();
        QE_XPhBody* loaded = QE_XPhBodyLoadFromFile("crafted.body");
        ASSERT_NE(loaded, nullptr);
        const std::string log = ReadFile("ZevDebug.txt");
        QE_CFunctionDesc out = {};
        ASSERT_NE(QE_XPhBodyGetCFunction(loaded, 1, &out), nullptr);
        const char* read[4] = {out.stepFunction, out.releaseFunction, out.loadFunction, out.saveFunction};
        for (int i = 0; i < 4; ++i) {
            EXPECT_STREQ(read[i], c.names[i]) << slots[i];
            const std::string line = std::string("TZevGCFuncCFuncLI_LoadFunction: \"") + c.names[i] +
                                     "\" resolves to no function (" + c.why[i] + ")";
            EXPECT_NE(log.find(line), std::string::npos) << line;
        }
        ASSERT_EQ(QE_XPhBodySaveToFile(loaded, "resaved.body"), 1);
        EXPECT_EQ(ReadFile("resaved.body"), bytes);
        ASSERT_EQ(QE_XPhBodyAddToWorld(loaded), 1);
        ASSERT_EQ(QE_PhOnlyStep(), 1);
        ASSERT_EQ(QE_DeleteXPhBody(loaded), 1);
        EXPECT_TRUE(record.calls.empty());
        EXPECT_EQ(Count(ReadFile("EnginePlugInLog.txt").substr(pluginLogAt), Pointer(loaded)), 0u);
    }
    EXPECT_EQ(GetDllTable()->FindModule("CraftedPlugIn.so"), nullptr);
    EXPECT_EQ(GetDllTable()->FindModule("libm.so.6"), nullptr);
}

} // namespace
