// Shared libraries: the one place that loads them, finds their procedures and releases them. Library names are
// written as on Windows by the data and scripts of old, so a name ending in ".dll" is looked up with ".so" in its
// place.
#pragma once

#include <string>

// The loaded library, or null when it cannot be loaded (with the loader's reason in `why` when it is given).
// Every library name is searched alike, as the Windows loader does: a name without a folder in the working folder
// first, then by the dynamic loader's own search. A null or empty name loads nothing: the dynamic loader would take
// it for the program itself, and every library the program uses would answer for it.
void* ZevOpenSharedLibrary(const char* name, std::string* why = nullptr);
// Releases a library opened above; null does nothing.
void ZevCloseSharedLibrary(void* library);
// The address of the exported symbol, or null (null library or name, or no such symbol).
void* ZevFindLibrarySymbol(void* library, const char* name);
