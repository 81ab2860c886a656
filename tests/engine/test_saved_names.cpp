// Names in saved bodies and values as a crafted file may hold them: a name with a zero byte inside is refused (read,
// it was cut short at the zero and saved back as another name), and an atom that names a builtin is saved back as
// the atom it was read as.
#include "EngineTestHost.h"
#include "../common/TestFiles.h"

#include <string>
#include <vector>

namespace {

int NamedStep(QE_XPhBody*, void*)
{
    return 1;
}

class SavedNamesTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        ASSERT_EQ(QE_PhOnlyInit(), 1);
        ASSERT_EQ(Run("(AddXPhObjectPath \"" QE_DATA_DIR "/\")"), "t\n");
    }
};

// How the log tells a name that holds a zero byte, at the place of its length.
std::string Placed(std::size_t at)
{
    return "cannot be read (it holds a zero byte: the line before says where) at byte " + std::to_string(at);
}

// Where `text` stands in `bytes`, each place.
std::vector<std::size_t> PlacesOf(const std::string& bytes, const std::string& text)
{
    std::vector<std::size_t> places;
    for (std::size_t at = bytes.find(text); at != std::string::npos; at = bytes.find(text, at + 1))
        places.push_back(at);
    return places;
}

// Each place of a name of eight letters in a body file (the carrier's step function and its item) and in a saved
// value (an atom, a string), with a zero byte in place of its fourth letter: the file is refused, and the log says
// where the zero stands.
TEST_F(SavedNamesTest, ANameWithAZeroByteInsideIsRefused)
{
    ASSERT_EQ(QE_RegisterFunction("NNNNNNNN", reinterpret_cast<QE_Function>(NamedStep)), 1);
    QE_XPhBody* body = QE_LoadXPhBody("lbox.x");
    ASSERT_NE(body, nullptr);
    QE_CFunctionDesc desc = {"NNNNNNNN", nullptr, nullptr, nullptr, nullptr};
    ASSERT_NE(QE_XPhBodySetCFunction(body, &desc), nullptr);
    ASSERT_EQ(QE_XPhBodySaveToFile(body, "named.body"), 1);
    ASSERT_EQ(Run("(SaveLispObject \"named.val\" (list 'NNNNNNNN \"NNNNNNNN\"))"), "t\n");
    const std::string name = "NNNNNNNN";
    const std::string cut = std::string("NNN") + '\0' + "NNNN";

    const std::string bodyFile = ReadFile("named.body");
    const std::vector<std::size_t> inBody = PlacesOf(bodyFile, name);
    ASSERT_GE(inBody.size(), 2u);
    for (std::size_t at : inBody) {
        SCOPED_TRACE("body file, byte " + std::to_string(at));
        std::string bytes = bodyFile;
        bytes.replace(at, name.size(), cut);
        WriteFile("cut.body", bytes);
        const std::size_t before = ReadFile("ZevDebug.txt").size();
        EXPECT_EQ(QE_XPhBodyLoadFromFile("cut.body"), nullptr);
        // The line of the load says which name and where; no line takes the zero for the stream's end.
        const std::string log = ReadFile("ZevDebug.txt").substr(before);
        const std::size_t line = log.find("LoadXPhBodyFile: cut.body: no body could be read: ");
        ASSERT_NE(line, std::string::npos) << log;
        EXPECT_NE(log.substr(line, log.find('\n', line) - line).find(Placed(at - 4)), std::string::npos) << log;
        EXPECT_EQ(log.find("ends inside"), std::string::npos) << log;
    }
    const std::string value = ReadFile("named.val");
    const std::vector<std::size_t> inValue = PlacesOf(value, name);
    ASSERT_EQ(inValue.size(), 2u);
    for (std::size_t at : inValue) {
        SCOPED_TRACE("saved value, byte " + std::to_string(at));
        std::string bytes = value;
        bytes.replace(at, name.size(), cut);
        WriteFile("cut.val", bytes);
        EXPECT_EQ(Run("(LoadLispObject \"cut.val\")").rfind("Error: Cannot Read File!", 0), 0u);
    }
    // The files as saved read back whole.
    EXPECT_NE(QE_XPhBodyLoadFromFile("named.body"), nullptr);
    EXPECT_EQ(Run("(LoadLispObject \"named.val\")"), "(NNNNNNNN \"NNNNNNNN\")\n");
    const std::string log = ReadFile("ZevDebug.txt");
    EXPECT_NE(log.find("a text of 8 bytes holds a zero byte at 3 (\"NNN?NNNN\"), which no writer puts there; the "
                       "text is refused"),
              std::string::npos);
}

// A body's script function whose head, a lambda when saved, now names a builtin: it is not called (only a lambda
// list is), and it is saved back as read, its head an atom as in the file; read as the builtin, the head was saved
// back as a function, three bytes longer.
TEST_F(SavedNamesTest, AnUncalledScriptFunctionIsSavedAsItWasRead)
{
    ASSERT_EQ(Run("(def b (LoadXPhBody \"lbox.x\")) (XPhBodySetFunction b '(lambda (me) (XPhBodySetData me 1))) "
                  "(SaveLispObject \"lambda.val\" b)")
                  .find("Error"),
              std::string::npos);
    std::string bytes = ReadFile("lambda.val");
    const std::vector<std::size_t> places = PlacesOf(bytes, "lambda");
    ASSERT_EQ(places.size(), 1u);
    bytes.replace(places[0], 6, "select");
    WriteFile("select.val", bytes);
    ASSERT_EQ(Run("(def c (LoadLispObject \"select.val\"))"), "c\n");
    EXPECT_EQ(Run("(SaveLispObject \"again.val\" c)"), "t\n");
    EXPECT_EQ(ReadFile("again.val").size(), bytes.size());
    EXPECT_TRUE(ReadFile("again.val") == bytes);
    ASSERT_EQ(QE_PhOnlyStep(), 1);
    EXPECT_EQ(Run("(XPhBodyGetData c)"), "nil\n"); // not called
    EXPECT_NE(ReadFile("ZevDebug.txt").find("a character's script function is no script procedure; it is not called"),
              std::string::npos);
}

} // namespace
