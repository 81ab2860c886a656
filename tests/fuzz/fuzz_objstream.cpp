// Object streams: a saved object is read or refused; one that is read saves again, and reads back into an object
// that saves the same bytes (FuzzReplayObjectStream).
#include "FuzzReplay.h"

#include <cstdint>

FUZZ_DEFAULT_INITIALIZE()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzReplayObjectStream(data, size);
    FuzzInputDone();
    return 0;
}
