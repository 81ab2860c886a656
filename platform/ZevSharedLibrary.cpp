/*
 * Loads libraries with dlopen using RTLD_NOW and RTLD_LOCAL, so unresolved symbols fail at open
 * time and the library's symbols do not join the global namespace. The loader's dlerror text
 * becomes the reason returned through `why`.
 */
#include "ZevSharedLibrary.h"

#include <dlfcn.h>
#include <strings.h>
#include <unistd.h>

namespace {

std::string LoaderError()
{
    // dlerror gives null when no failure is pending, so a fixed text stands in for it.
    const char* text = dlerror();
    return text ? text : "unknown reason";
}

} // namespace

void* ZevOpenSharedLibrary(const char* name, std::string* why)
{
    if (!name || !*name) {
        if (why)
            *why = "no library file is named";
        return nullptr;
    }
    std::string path = name;
    const std::size_t n = path.size();
    // For example, "Game.DLL" (n = 8) has its last four characters compared without case and
    // becomes "Game.so".
    if (n >= 4 && strcasecmp(path.c_str() + n - 4, ".dll") == 0)
        path.replace(n - 4, 4, ".so");
    // A file of that name in the working folder that does not load is the reason worth telling, not the search
    // that follows it.
    std::string localError;
    if (path.find('/') == std::string::npos) {
        const std::string local = "./" + path;
        if (void* library = dlopen(local.c_str(), RTLD_NOW | RTLD_LOCAL))
            return library;
        // A missing local file leaves localError empty, so the search's own error is reported
        // instead.
        if (access(local.c_str(), F_OK) == 0)
            localError = LoaderError();
    }
    if (void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))
        return library;
    const std::string error = LoaderError();
    if (why)
        *why = localError.empty() ? error : localError;
    return nullptr;
}

void ZevCloseSharedLibrary(void* library)
{
    if (library)
        dlclose(library);
}

void* ZevFindLibrarySymbol(void* library, const char* name)
{
    return library && name ? dlsym(library, name) : nullptr;
}
