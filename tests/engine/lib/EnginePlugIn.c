/* A scripting plug-in with procedures that take a body, for the tests of library procedures named as
   "<library file> <procedure>". Every entry point appends a line to "EnginePlugInLog.txt" in the working folder,
   so a test sees what was called, with which body, and how often. It refers to nothing of the engine. */
#include <stdio.h>
#include <string.h>

#define PLUGIN_API __attribute__((visibility("default")))

static void LogLine(const char* what, const char* text, const void* body)
{
    FILE* f = fopen("EnginePlugInLog.txt", "a");
    if (!f)
        return;
    if (body)
        fprintf(f, "%s %p\n", what, body);
    else
        fprintf(f, "%s %s\n", what, text ? text : "-");
    fclose(f);
}

PLUGIN_API int Init(const char* host)
{
    LogLine("Init", host, 0);
    return host && strcmp(host, "PomuLisp.exe") == 0;
}

PLUGIN_API void Final(void)
{
    LogLine("Final", 0, 0);
}

PLUGIN_API const char* About(void)
{
    return "EnginePlugIn for tests";
}

PLUGIN_API const char* Call(const char* text)
{
    static char reply[256];
    LogLine("Call", text, 0);
    snprintf(reply, sizeof reply, "re:%s", text ? text : "");
    return reply;
}

/* Called by name with a body (QLPlugInXPhBodyCall and its export). */
PLUGIN_API int BodyCall(void* body)
{
    LogLine("BodyCall", 0, body);
    return 1;
}

/* A body's step callback. */
PLUGIN_API int BodyStep(void* body, void* userData)
{
    (void)userData;
    LogLine("BodyStep", 0, body);
    return 1;
}
