// Saved script values (the stream records of SaveLispObject): a record is read or refused; a value that is read
// saves again, reads back, and saves as the same bytes again. Bodies in a value join the world: a refused record
// leaves the world with exactly the bodies it had (FuzzReplaySavedValue). With QE_FUZZ_SAME_BLOCKS set (tools/fuzz.sh
// sets it for the damaged copies of a stream of bodies), a refused record read twice takes no block more the second
// time: nothing of a failed load stays allocated.
#include "FuzzReplay.h"

#include <cstdint>
#include <cstdlib>

namespace {

struct TLoad {
    bool Loaded;
    std::int32_t Blocks; // still taken after a world step (which ends what was dropped)
};

TLoad LoadAndDrop(const uint8_t* data, size_t size)
{
    const bool loaded = FuzzReplaySavedValue(data, size);
    return {loaded, NewCount - DeleteCount};
}

const bool SameBlocks = std::getenv("QE_FUZZ_SAME_BLOCKS") != nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzInit();
    FuzzStartHost<TZevLispTextInterpreter>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > size_t(INT32_MAX))
        return 0;
    const TLoad first = LoadAndDrop(data, size);
    if (SameBlocks && !first.Loaded) {
        // The first read may fill the pools of values and parts; the second may not take a block more.
        const TLoad second = LoadAndDrop(data, size);
        FUZZ_CHECK(second.Blocks == first.Blocks);
    }
    FuzzInputDone();
    return 0;
}
