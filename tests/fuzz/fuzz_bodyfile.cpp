// Saved-body files: a file is read or refused; a body that is read saves, reads again and saves as the same bytes,
// and a world steps with it (FuzzReplayBodyFile).
#include "FuzzReplay.h"

#include <cstdint>

FUZZ_DEFAULT_INITIALIZE()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzReplayBodyFile(data, size);
    FuzzInputDone();
    return 0;
}
