/*
 * Implements the base interpreter's lifecycle and read-eval-print loop, and a text interpreter
 * that takes commands as text and gathers every printed result into a buffer the host reads back
 * as one string. A host call goes through QE_SendLispCommand to LispHost->SendCommand, which reads
 * each form from Input, evaluates it and prints the value into Output. QE_GetLispAnswer then
 * copies Output into Answer. A command sent while another runs keeps the outer command's input and
 * adds to the same output.
 */
#include "ZevLispInterpreter.h"

#include "ZevHostCalls.h"
#include "ZevLisp.h"
#include "ZevLispPrinter.h"

#include "qe.h"

#include <cstdlib>
#include <cstring>
#include <new>

// The text interpreter the exported calls work on. While it is null, they return 0 or null. Its
// destructor clears it only when it is the one being destroyed.
TZevLispTextInterpreter* LispHost = nullptr;

// ---- TZevLispInterpreter ----------------------------------------------------------------------------------------

TZevLispInterpreter::TZevLispInterpreter()
    : HeldDepth(0), Running(0), Initialised(0), EvalDepth(0), LoadDepth(0)
{
    LispInitialize();
    LispShutdownFlag = 0;
}

TZevLispInterpreter::~TZevLispInterpreter()
{
    // The shutdown flag is raised before any held value or binding is released.
    LispShutdownFlag = 1;
    ArgError.Clear();
    SearchPaths.Clear();
    HeldValues.Teardown();
    Bindings.Teardown();
}

void TZevLispInterpreter::Init()
{
    // A second Init returns at once, so the global atoms are made once per interpreter.
    if (Initialised)
        return;
    LispMakeGlobalAtoms();
    Running = 1;
    Initialised = 1;
}

void TZevLispInterpreter::REPL()
{
    // The loop ends when Running is cleared or Read yields the empty handle at the end of input.
    while (Running) {
        Write(TZevString("lisp>"));
        TZevLispRef form, value;
        Read(form);
        if (form.IsNull())
            break;
        Eval(value, form);
        value->Print(this);
        Write(TZevString("\n"));
    }
}

// The base interpreter drops all output. Its NextToken yields no token, so it reads nothing.
void TZevLispInterpreter::Write(const TZevString&) {}

void TZevLispInterpreter::WriteChars(const char* text, std::int32_t n)
{
    TZevString s(text, n);
    Write(s);
}

int TZevLispInterpreter::NextToken(TZevString& text)
{
    text = "";
    return -1;
}

// ---- TZevLispTextInterpreter --------------------------------------------------------------------------------------

TZevLispTextInterpreter::TZevLispTextInterpreter() : Answer(nullptr), Nesting(0), ErrorCount(0) {}

TZevLispTextInterpreter::~TZevLispTextInterpreter()
{
    std::free(Answer);
    Answer = nullptr;
    if (LispHost == this)
        LispHost = nullptr;
}

void TZevLispTextInterpreter::Write(const TZevString& text)
{
    if (text.CStr())
        Output.Write(text.CStr(), text.GetLength());
}

void TZevLispTextInterpreter::WriteChars(const char* text, std::int32_t n)
{
    if (n > 0)
        Output.Write(text, n);
}

int TZevLispTextInterpreter::NextToken(TZevString& text)
{
    int kind = Input.NextToken(text);
    if (kind != LispTokenEnd)
        return kind;
    // When the input runs out, pending text, if there is any, becomes the new input. Without it
    // the token is -1 with empty text.
    if (!Pending.CStr() || !*Pending.CStr()) {
        text = "";
        return -1;
    }
    Input.AssignText(Pending.CStr());
    Pending = "";
    return Input.NextToken(text);
}

int TZevLispTextInterpreter::SendCommand(const char* text)
{
    if (!text)
        text = "";
    // Keep the outer command's text: a loaded file is read through the same input.
    TZevBufferStream saved;
    saved.SetData(Input.data, Input.size);
    const std::int32_t savedPosition = Input.position;
    ++Nesting;

    Pending = text;
    Input.AssignText(Pending.CStr());
    Pending = "";
    // Output is rewound only for the outermost command, so a nested command's printing adds to the
    // outer answer.
    if (Nesting == 1)
        Output.Seek(0);

    TZevLispRef form, value;
    for (;;) {
        // The start of the form is kept so that a read error can quote exactly the text of that
        // form.
        const std::int32_t start = Input.position;
        Read(form);
        if (form.IsNull())
            break;
        if (LispIsError(form)) {
            // Faulty text: the error quotes what was read, and nothing is evaluated.
            LispAddReadContext(form, Input.data, Input.size, start, Input.position);
            value = form;
        } else {
            Eval(value, form);
        }
        if (LispIsError(value))
            ++ErrorCount;
        value->Print(this);
        WriteChars("\n", 1);
    }
    form.Clear();
    value.Clear();

    Input.SetData(saved.data, saved.size);
    Input.position = savedPosition;
    --Nesting;
    // The result is Running, so a command that cleared it tells the caller the interpreter has
    // stopped.
    return Running;
}

const char* TZevLispTextInterpreter::GetAnswer()
{
    // The previous answer is freed, so a returned pointer stays valid only until the next
    // GetAnswer.
    std::free(Answer);
    const std::int32_t n = Output.Tell();
    Answer = static_cast<char*>(std::malloc(static_cast<std::size_t>(n) + 1));
    if (!Answer)
        return nullptr;
    Output.Seek(0);
    // If the read fails, the answer is empty and the position is put back at the end of the
    // written text.
    if (n > 0 && !Output.Read(Answer, n)) {
        Answer[0] = 0;
        Output.Seek(n);
        return Answer;
    }
    Answer[n] = 0;
    return Answer;
}

// ---- Exported command exchange --------------------------------------------------------------------------------

extern "C" QE_API int QE_SendLispCommand(const char* command)
{
    // Exceptions are caught here and turned into 0 or null, so none crosses the C export.
    try {
        TZevEngineCall call;
        if (!LispHost)
            return 0;
        TZevString copy(command ? command : "");
        LispHost->SendCommand(copy.CStr());
        return 1;
    } catch (...) {
        return 0;
    }
}

extern "C" QE_API const char* QE_GetLispAnswer(void)
{
    try {
        return LispHost ? LispHost->GetAnswer() : nullptr;
    } catch (...) {
        return nullptr;
    }
}
