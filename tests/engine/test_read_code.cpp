// Script functions read from files (a body's step function, in a body file or inside a saved value) run as they
// were saved, but load no library and name no library procedure anew: reading a file never leads to a call of a
// procedure that nothing outside the file named. What the host or a script of this run named they call as any
// script does.
#include "QEBodies.h"
#include "test_camera_fixture.h"

#include "../common/TestFiles.h"

#include <filesystem>
#include <string>

namespace {

using ReadCode = EngineScriptTest;

std::size_t Lines(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// The step function of a body saved into a value and into a body file calls a plug-in's procedure by name, loads
// the plug-in, and gives its body another step function that calls the procedure too.
TEST_F(ReadCode, AStepFunctionReadFromAFileCallsOnlyLibraryProceduresTheRunNamed)
{
    // A copy of the plug-in under a name of its own, which no other test names: every entry point of it writes a
    // line to EnginePlugInLog.txt.
    std::filesystem::copy_file(QE_ENGINE_PLUGIN, "ReadCodePlugIn.so", std::filesystem::copy_options::update_existing);
    std::filesystem::remove("EnginePlugInLog.txt");
    const std::string call = "ReadCodePlugIn.so BodyCall";
    ASSERT_EQ(Run("(def b (LoadXPhBody \"" QE_DATA_DIR "/lbox.x\")) "
                  "(XPhBodySetFunction b '(lambda (x) (QLPlugInXPhBodyCall \"" +
                  call +
                  "\" x) (LoadQLPlugIn \"ReadCodePlugIn.so\") "
                  "(XPhBodySetFunction x '(lambda (y) (QLPlugInXPhBodyCall \"" +
                  call + "\" y)))))"),
              "b\nt\n");
    ASSERT_EQ(Run("(SaveLispObject \"step.val\" b)"), "t\n");
    ASSERT_EQ(QE_XPhBodySaveToFile(QEBodyHandle(QEScriptBody(Object("b"))), "step.body"), 1);

    ASSERT_EQ(QE_PhOnlyInit(), 1);
    ASSERT_EQ(Run("(def v (LoadLispObject \"step.val\"))"), "v\n");
    QE_XPhBody* read = QE_XPhBodyLoadFromFile("step.body");
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(QE_XPhBodyAddToWorld(read), 1);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(QE_PhOnlyStep(), 1);
    EXPECT_FALSE(std::filesystem::exists("EnginePlugInLog.txt")) << ReadFile("EnginePlugInLog.txt");
    const std::string log = ReadFile("ZevDebug.txt");
    EXPECT_NE(log.find("QLPlugInXPhBodyCall: \"" + call +
                       "\" resolves to no function (no host or script call has named this library procedure as a "
                       "named call in this run, and a script function read from a file loads no library); not "
                       "called"),
              std::string::npos);
    EXPECT_NE(log.find("LoadQLPlugIn: \"ReadCodePlugIn.so\" is refused: a script function read from a file loads no "
                       "library"),
              std::string::npos);

    // Named by a script of this run, the procedure is called by the functions that those read from the files set.
    ASSERT_EQ(Run("(QLPlugInXPhBodyCall \"" + call + "\" v)"), "t\n");
    ASSERT_EQ(QE_PhOnlyStep(), 1);
    const std::string plugIn = ReadFile("EnginePlugInLog.txt");
    EXPECT_EQ(Lines(plugIn, "BodyCall"), 3u) << plugIn;
    EXPECT_EQ(Lines(plugIn, "Init"), 0u) << plugIn;
}

} // namespace
