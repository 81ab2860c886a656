// One input of the saved-value, body-file and object-stream targets, with the checks of each: the fuzz targets run
// them on what the fuzzer makes, and the normal test suite on the kept crashers (tests/engine/test_fuzz_crashers.cpp),
// so that a fault put back is seen without the sanitizer build. A broken promise stops the process (FUZZ_CHECK).
#pragma once

#include "FuzzSupport.h"

#include "LispStream.h"
#include "QEContext.h"
#include "ZevBodyUtil.h"
#include "ZevGameChara.h"
#include "ZevLSObj.h"
#include "ZevPhscs2World.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace fuzz_replay {

inline std::set<TZevGameChara*> WorldBodies()
{
    std::set<TZevGameChara*> bodies;
    for (TZevCTree* t = CurrentWorld->activeRoot->FirstChildTree(); t; t = t->NextSiblingTree())
        if (auto* body = dynamic_cast<TZevGameChara*>(t))
            bodies.insert(body);
    return bodies;
}

inline std::string StreamBytes(TZevStream& stream)
{
    std::string bytes(static_cast<std::size_t>(stream.GetSize()), '\0');
    stream.Seek(0);
    if (!bytes.empty())
        FUZZ_CHECK(stream.Read(bytes.data(), static_cast<std::int32_t>(bytes.size())) == 1);
    return bytes;
}

inline std::string FileBytes(const char* name)
{
    std::string bytes;
    if (std::FILE* f = std::fopen(name, "rb")) {
        char chunk[4096];
        std::size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
            bytes.append(chunk, n);
        std::fclose(f);
    }
    return bytes;
}

} // namespace fuzz_replay

// A saved script value (the stream records of SaveLispObject), on a physics-only world published as the program's
// (CurrentWorld): read or refused; a value that is read saves again, reads back, and saves as the same bytes again;
// a refused one leaves the world with exactly the bodies it had. The bodies a value added are deleted again and the
// world steps. True when the value was read.
inline bool FuzzReplaySavedValue(const uint8_t* data, size_t size)
{
    TZevBufferStream stream;
    if (!FuzzStream(stream, data, size))
        return false;
    const std::set<TZevGameChara*> before = fuzz_replay::WorldBodies();
    TZevLispRef value;
    int loaded;
    {
        TZevObjectIdTable table;
        loaded = LispLoadValue(&table, &stream, &value);
    }
    if (loaded) {
        TZevMemStream saved;
        int ok;
        {
            TZevObjectIdTable table;
            ok = LispSaveValue(&table, &saved, &value);
        }
        if (ok) {
            saved.Seek(0);
            TZevLispRef again;
            {
                TZevObjectIdTable table;
                FUZZ_CHECK(LispLoadValue(&table, &saved, &again) == 1);
            }
            // What was read back saves as the same bytes: nothing is lost or added from one save to the next.
            TZevMemStream resaved;
            {
                TZevObjectIdTable table;
                FUZZ_CHECK(LispSaveValue(&table, &resaved, &again) == 1);
            }
            FUZZ_CHECK(fuzz_replay::StreamBytes(resaved) == fuzz_replay::StreamBytes(saved));
        }
    } else {
        FUZZ_CHECK(fuzz_replay::WorldBodies() == before);
    }
    value.Clear();
    for (TZevGameChara* body : fuzz_replay::WorldBodies())
        if (!before.count(body))
            QE_DeleteXPhBody(QEBodyHandle(body));
    FUZZ_CHECK(QE_PhOnlyStep() == 1);
    return loaded != 0;
}

// A saved-body file, written to "input.body" of the working folder first (the reader takes a file name): read or
// refused; a body that is read saves, reads again and saves as the same bytes, and a world steps with it. True when
// the body was read.
inline bool FuzzReplayBodyFile(const uint8_t* data, size_t size)
{
    std::FILE* f = std::fopen("input.body", "wb");
    if (!f)
        return false;
    const bool written = std::fwrite(data, 1, size, f) == size;
    std::fclose(f);
    if (!written)
        return false;
    TZevGameChara* body = LoadXPhBodyFile("input.body", nullptr);
    if (!body)
        return false;
    if (SaveXPhBodyFile("again.body", body, nullptr)) {
        TZevGameChara* again = LoadXPhBodyFile("again.body", nullptr);
        FUZZ_CHECK(again != nullptr);
        // What was read back saves as the same bytes: nothing is lost or added from one save to the next.
        FUZZ_CHECK(SaveXPhBodyFile("resaved.body", again, nullptr) == 1);
        FUZZ_CHECK(fuzz_replay::FileBytes("resaved.body") == fuzz_replay::FileBytes("again.body"));
        delete again;
    }
    auto* world = new TZevPhscs2World;
    world->AddBody(body);
    world->Step(0.02f);
    world->Step(0.02f);
    delete world; // with the body
    return true;
}

// An object stream: a saved object is read or refused; one that is read saves again, and reads back into an object
// of its class that saves the same bytes. True when the object was read.
inline bool FuzzReplayObjectStream(const uint8_t* data, size_t size)
{
    TZevBufferStream stream;
    if (!FuzzStream(stream, data, size))
        return false;
    TZevLSObj* object = ReadObject(&stream);
    if (!object)
        return false;
    TZevMemStream first;
    if (object->Save(&first)) {
        const std::string saved = fuzz_replay::StreamBytes(first);
        TZevBufferStream again;
        again.SetData(saved.data(), static_cast<std::int32_t>(saved.size()));
        TZevLSObj* copy = ReadObject(&again);
        FUZZ_CHECK(copy != nullptr);
        FUZZ_CHECK(std::strcmp(copy->GetClassRecordName(), object->GetClassRecordName()) == 0);
        TZevMemStream second;
        const bool savedAgain = copy->Save(&second);
        const std::string resaved = fuzz_replay::StreamBytes(second);
        if (savedAgain && resaved != saved) {
            size_t at = 0;
            while (at < saved.size() && at < resaved.size() && saved[at] == resaved[at])
                ++at;
            std::fprintf(stderr, "saved %zu bytes, then %zu; first difference at %zu\n", saved.size(),
                         resaved.size(), at);
        }
        FUZZ_CHECK(savedAgain && resaved == saved);
        copy->Release();
    }
    object->Release();
    return true;
}
