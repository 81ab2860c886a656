// Fixture of the engine tests: the engine started, a text host published as the program's host, and no
// physics-only world left behind by a test.
#pragma once

#include "QEInit.h"
#include "ZevLisp.h"
#include "qe.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

// FNV-1a over every body's world matrix and velocities, in the order the world lists its bodies: a run that
// repeats another ends with the same hash.
inline std::uint64_t QEHashBodies()
{
    std::uint64_t hash = 14695981039346656037ull;
    QE_BodyEnumDesc desc{};
    desc.userData = &hash;
    desc.function = [](QE_XPhBody* body, void* user) {
        std::uint64_t& h = *static_cast<std::uint64_t*>(user);
        float values[22] = {};
        QE_GetXPhBodyGMat(body, values);
        QE_XPhBodyGetVelocity(body, values + 16);
        QE_XPhBodyGetAVelocity(body, values + 19);
        const unsigned char* p = reinterpret_cast<const unsigned char*>(values);
        for (std::size_t i = 0; i < sizeof values; ++i) {
            h ^= p[i];
            h *= 1099511628211ull;
        }
        return 1;
    };
    QE_GetXPhBodyEnume(&desc);
    return hash;
}

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZevEngineInit();
        host = new TZevLispTextInterpreter();
        host->Init();
        LispHost = host;
    }
    void TearDown() override
    {
        QE_PhOnlyFinal();
        LispHost = nullptr;
        delete host;
    }

    // The host's answer to a command: each printed value followed by a line feed.
    std::string Run(const std::string& command)
    {
        host->SendCommand(command.c_str());
        const char* answer = host->GetAnswer();
        return answer ? answer : "";
    }

    TZevLispTextInterpreter* host = nullptr;
};
