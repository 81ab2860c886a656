// Host functions that call back into the engine: the table of reentry/HostReentry.c (every kind of host function
// against every call that deletes or ends something), and what a script that runs a named call sees.
#include "EngineTestHost.h"
#include "QEContext.h"
#include "reentry/HostReentry.h"

#include <string>
#include <vector>

namespace {

TEST(HostReentry, EveryKindOfHostFunctionMayDeleteOrEndWhatItWasCalledFor)
{
    EXPECT_EQ(QETestHostReentry([](const char* message) { ADD_FAILURE() << message; }), 0);
}

int EndTheRun(void*)
{
    return QE_PhOnlyFinal();
}
int DeleteTheBody(void* body)
{
    return QE_DeleteXPhBody(static_cast<QE_XPhBody*>(body));
}

class ScriptReentryTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        QE_RegisterFunction("ReentryEndTheRun", reinterpret_cast<QE_Function>(EndTheRun));
        QE_RegisterFunction("ReentryDeleteTheBody", reinterpret_cast<QE_Function>(DeleteTheBody));
        ASSERT_EQ(QE_PhOnlyInit(), 1);
    }
    std::string Send(const char* command)
    {
        EXPECT_EQ(QE_SendLispCommand(command), 1);
        const char* answer = QE_GetLispAnswer();
        return answer ? answer : "";
    }
};

// The script goes on with what the host left it: the body it deleted, or the world it ended, is gone for the rest
// of the command, and destroyed when the command is over (as a script of its own, and through the export alike).
TEST_F(ScriptReentryTest, AScriptGoesOnWithoutWhatItsNamedCallDeletedOrEnded)
{
    EXPECT_EQ(Run("(def b (MakeEmptyXPhBody)) (QLPlugInXPhBodyCall \"ReentryDeleteTheBody\" b) (XPhBodyGetMass b) "
                  "(DeleteXPhBody b)"),
              "b\nt\nnil\nt\n");
    EXPECT_EQ(Send("(def b (MakeEmptyXPhBody)) (QLPlugInXPhBodyCall \"ReentryDeleteTheBody\" b) (XPhBodyGetMass b)"),
              "b\nt\nnil\n");
    EXPECT_EQ(Send("(def b (MakeEmptyXPhBody)) (QLPlugInXPhBodyCall \"ReentryEndTheRun\" b) (XPhBodyGetMass b) "
                   "(MakeEmptyXPhBody)"),
              "b\nt\nnil\nnil\n");
    EXPECT_EQ(CurrentWorld, nullptr);
}

// A mouse release function that sets mouse functions itself: each user data is released once, by the call that
// replaced it (the release function set first runs for the data the nested call replaced).
std::vector<std::string> MouseReleases;
int ReleaseAndSetAgain(void* user)
{
    const std::string data = user ? static_cast<const char*>(user) : "null";
    MouseReleases.push_back(data);
    if (data == "first") {
        const QE_MouseFunctionDesc nested = {nullptr, nullptr, nullptr, "ReentryMouseReleaseAndSet",
                                             const_cast<char*>("nested")};
        QE_SetMouseFunction(&nested);
    }
    return 1;
}

TEST(HostReentry, AMouseReleaseFunctionThatSetsMouseFunctionsReleasesEachDataOnce)
{
    QE_RegisterFunction("ReentryMouseReleaseAndSet", reinterpret_cast<QE_Function>(ReleaseAndSetAgain));
    const QE_MouseFunctionDesc first = {nullptr, nullptr, nullptr, "ReentryMouseReleaseAndSet",
                                        const_cast<char*>("first")};
    ASSERT_EQ(QE_SetMouseFunction(&first), 1);
    MouseReleases.clear();
    const QE_MouseFunctionDesc second = {nullptr, nullptr, nullptr, nullptr, const_cast<char*>("second")};
    ASSERT_EQ(QE_SetMouseFunction(&second), 1); // releases "first", whose release sets "nested" over "second"
    EXPECT_EQ(MouseReleases, (std::vector<std::string>{"first", "second"}));
    const QE_MouseFunctionDesc none = {"", "", "", "", nullptr};
    ASSERT_EQ(QE_SetMouseFunction(&none), 1);
    EXPECT_EQ(MouseReleases, (std::vector<std::string>{"first", "second", "nested"}));
    ASSERT_EQ(QE_SetMouseFunction(&none), 1);
    EXPECT_EQ(MouseReleases.size(), 3u);
}

} // namespace
