// The plug-in loader: libraries loaded by scripts, called, and finalised and released exactly once.
// The test libraries (tests/lisp/plugin/) log every entry point they run to "QLPlugInLog.txt".
#include "LispTestHost.h"

#include "LispGeneral.h"
#include "LispPlugIn.h"
#include "ZevSharedLibrary.h"
#include "../common/TestFiles.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Every script and file check below builds its library paths from this one build-time directory.
const std::string LibDir = QE_LIB_DIR;

class LispPlugIn : public LispHostTest {
protected:
    void SetUp() override
    {
        // The check is for the .so build only; skipping here returns before the base SetUp and
        // before the log is removed.
        if (!std::filesystem::exists(LibDir + "/QLTestPlugIn.so"))
            GTEST_SKIP() << "test plug-ins not built (tests/lisp/extra_plugin.cmake)";
        LispHostTest::SetUp();
        LispRegisterOuterParts();
        // Each test starts with no log file, so Log() sees only the entry points that this test
        // ran.
        std::filesystem::remove("QLPlugInLog.txt");
    }
    void TearDown() override
    {
        // The skip in SetUp returns before the base SetUp runs, so the host is checked before any
        // script is run here.
        if (host) {
            // The variables the tests bind to plug-ins are cleared before the unload, so that none
            // stays held by the script once the host is torn down.
            Run("(def p nil) (def q nil)");
            UnloadAllQLPlugIns();
            LispHostTest::TearDown();
        }
    }

    // If no library has written the log yet, the stream is empty and the text comes back empty.
    static std::string Log()
    {
        std::ifstream f("QLPlugInLog.txt");
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }

    // For example, Load("QLTestBare.dll") gives (LoadQLPlugIn "<LibDir>/QLTestBare.dll").
    static std::string Load(const char* lib) { return "(LoadQLPlugIn \"" + LibDir + "/" + lib + "\")"; }
};

TEST_F(LispPlugIn, ALoadedPlugInIsCalledAndFinalisedOnce)
{
    EXPECT_EQ(Run("(def p " + Load("QLTestPlugIn.dll") + ") p"), "p\n<LSObj TQLPlugIn>\n");
    EXPECT_EQ(GetQLPlugInList()->GetCount(), 1);
    EXPECT_EQ(Run("(QLPlugInCall p \"abc\") (QLPlugInCall p \"null\")"), "\"re:abc\"\nt\n");
    // The unload runs Final while p still names the object; the call that follows must find
    // nothing left to call.
    UnloadAllQLPlugIns();
    EXPECT_TRUE(GetQLPlugInList()->IsEmpty());
    // After the unload nothing of the library is called any more.
    EXPECT_EQ(Run("(QLPlugInCall p \"late\")"), "nil\n");
    // Dropping p after the unload must not finalise a second time: the log ends with one Final.
    Run("(def p nil)");
    UnloadAllQLPlugIns();
    EXPECT_EQ(Log(), "QLTestPlugIn Init PomuLisp.exe\nQLTestPlugIn Call abc\nQLTestPlugIn Call null\n"
                     "QLTestPlugIn Final -\n");
}

TEST_F(LispPlugIn, AReleasedPlugInIsFinalisedAndLeavesTheList)
{
    Run("(def p " + Load("QLTestPlugIn.so") + ") (def q " + Load("QLTestPlugIn.dll") + ")");
    EXPECT_EQ(GetQLPlugInList()->GetCount(), 2);
    // Rebinding p to nil alone finalises that library and takes it off the list, while q keeps the
    // other one.
    Run("(def p nil)");
    EXPECT_EQ(GetQLPlugInList()->GetCount(), 1);
    EXPECT_EQ(Log(), "QLTestPlugIn Init PomuLisp.exe\nQLTestPlugIn Init PomuLisp.exe\nQLTestPlugIn Final -\n");
    UnloadAllQLPlugIns();
    const std::string both = "QLTestPlugIn Init PomuLisp.exe\nQLTestPlugIn Init PomuLisp.exe\nQLTestPlugIn Final -\n"
                             "QLTestPlugIn Final -\n";
    EXPECT_EQ(Log(), both);
    // q was already finalised by the unload, so releasing it now adds nothing.
    Run("(def q nil)");
    UnloadAllQLPlugIns();
    EXPECT_EQ(Log(), both); // nothing more
}

TEST_F(LispPlugIn, LibrariesThatRefuseOrAreMissing)
{
    EXPECT_EQ(Run(Load("QLTestRefuse.dll")), "nil\n");
    // A library whose Init refuses still gets its Final once, and it is never listed.
    EXPECT_EQ(Log(), "QLTestRefuse Init PomuLisp.exe\nQLTestRefuse Final -\n");
    EXPECT_EQ(Run(Load("NoSuchPlugIn.dll")), "nil\n");
    EXPECT_TRUE(GetQLPlugInList()->IsEmpty());
    UnloadAllQLPlugIns();
    // A library without "Final" and "Call": those are never called.
    EXPECT_EQ(Run("(def p " + Load("QLTestBare.dll") + ") (QLPlugInCall p \"x\")"), "p\nnil\n");
    UnloadAllQLPlugIns();
    // The bare library logs only its Init, even after the unload.
    EXPECT_EQ(Log(), "QLTestRefuse Init PomuLisp.exe\nQLTestRefuse Final -\nQLTestBare Init PomuLisp.exe\n");
}

// Every nil of the loader leaves one line that says why: the loader's own reason for a library that does not load,
// else what the library lacks or refused.
TEST_F(LispPlugIn, ALibraryNotTakenIsLoggedWithTheReason)
{
    // The expected reason comes from the same opener the loader uses, so the test follows whatever
    // text the platform's loader gives.
    auto reason = [](const std::string& name) {
        std::string why;
        EXPECT_EQ(ZevOpenSharedLibrary(name.c_str(), &why), nullptr);
        return why;
    };
    const std::string missing = LibDir + "/NoSuchPlugIn.dll";
    const struct {
        std::string script, line;
    } cases[] = {
        {"(LoadQLPlugIn \"nosuch.so\")", "LoadQLPlugIn: \"nosuch.so\": " + reason("nosuch.so")},
        {"(LoadQLPlugIn \"" + missing + "\")", "LoadQLPlugIn: \"" + missing + "\": " + reason(missing)},
        {Load("QLTestRefuse.dll"), "LoadQLPlugIn: \"" + LibDir + "/QLTestRefuse.dll\": its \"Init\" refused the host"},
        {"(LoadQLPlugIn \"libm.so.6\")", "LoadQLPlugIn: \"libm.so.6\": it has no \"Init\": not a plug-in"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        // Comparing the whole debug log before and after each script proves exactly one line was
        // added.
        const std::string before = ReadFile("ZevDebug.txt");
        EXPECT_EQ(Run(c.script), "nil\n");
        EXPECT_EQ(ReadFile("ZevDebug.txt"), before + c.line + "\n");
    }
    // Guards against an empty reason, which would let the first two cases pass with a bare prefix.
    EXPECT_NE(reason("nosuch.so").find("nosuch.so"), std::string::npos); // a reason, not an empty text
    EXPECT_TRUE(GetQLPlugInList()->IsEmpty());
}

TEST_F(LispPlugIn, CallTakesOnlyAPlugIn)
{
    // A number, an object of another class and an object of an unknown class are all refused the
    // same way.
    EXPECT_EQ(Run("(QLPlugInCall 5 \"x\")"), "Error: Bad Argument!\n   in \"(QLPlugInCall 5 \"x\")\"\n\n");
    EXPECT_EQ(Run("(QLPlugInCall (CreateZevLispObj \"TZevStringTree\") \"x\")"),
              "Error: Bad Argument!\n   in \"(QLPlugInCall (CreateZevLispObj \"TZevStringTree\") \"x\")\"\n\n");
    EXPECT_EQ(Run("(QLPlugInCall (CreateZevLispObj \"NoClass\") \"x\")"),
              "Error: Bad Argument!\n   in \"(QLPlugInCall (CreateZevLispObj \"NoClass\") \"x\")\"\n\n");
    EXPECT_EQ(Run("(LoadQLPlugIn 5)"), "Error: Bad Argument!\n   in \"(LoadQLPlugIn 5)\"\n\n");
}

TEST_F(LispPlugIn, TestBuiltinAsksTheDefaultLibraryWithoutFinal)
{
    // QLPlugInTest looks for QLPlugIn.so in the working directory; with none there it answers nil.
    std::filesystem::remove("QLPlugIn.so");
    EXPECT_EQ(Run("(QLPlugInTest)"), "nil\n");
    std::filesystem::copy_file(LibDir + "/QLPlugIn.so", "QLPlugIn.so");
    EXPECT_EQ(Run("(QLPlugInTest 1 2)"), "\"QLPlugIn for tests\"\n");
    std::filesystem::remove("QLPlugIn.so");
    // The default library is asked for About after Init, and Final is never called.
    EXPECT_EQ(Log(), "QLPlugIn Init PomuLisp.exe\nQLPlugIn About -\n");
}

} // namespace
