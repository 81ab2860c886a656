// Bodies of a scene built in code that have come to rest are set aside (fixed where they stand) until something
// comes at them, so that a stack that stands still costs the world's step nothing: the contact passes otherwise
// keep solving it every step (Demo Flight's stack of 16 or 25 boxes took 15 to 40 ms a step, its frame falling
// behind real time). Only free bodies take part: game characters with a rigid part of their own, no body above or
// below them, not the scene's main character. A body at rest a second (its speed and spin below the bounds, step
// after step) is set aside; it is woken, at rest, when a body that moves comes within reach of its box, when it is
// moved by anything else (a script, a drag), or when the scene is clicked.
#pragma once

#include "ZevMatrix.h"

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

class TZevCollisionMeshObj;
class TZevGameChara;
class TZevPhscs2World;

class TZevRestingBodies {
public:
    // Below these a body is at rest; a body that moves faster wakes the bodies set aside within reach.
    static constexpr float RestSpeed = 1.0f;
    static constexpr float RestSpin = 0.1f;
    // Steps at rest before a body is set aside.
    static constexpr int RestSteps = 50;
    // How far beyond a body's box another one wakes it.
    static constexpr float Reach = 5.0f;

    // Before each step of the world: the bodies set aside that something came at, or that were moved, wake.
    void BeforeStep(TZevPhscs2World* world, const TZevGameChara* mainChara);
    // After it: the bodies at rest long enough are set aside.
    void AfterStep(TZevPhscs2World* world, const TZevGameChara* mainChara);
    // Every body set aside wakes.
    void WakeAll(TZevPhscs2World* world);
    // Bodies set aside now.
    int Sleeping() const;

private:
    struct TState {
        int StepsAtRest = 0;
        bool Asleep = false;
        TZevMatrix Where; // the matrix it was set aside at
    };
    static void Wake(TZevGameChara* body, TState& state);
    // The free bodies of the world now, with their states (those of bodies gone are dropped), and the bodies that
    // move, when asked.
    std::vector<std::pair<TZevGameChara*, TState*>> Gather(TZevPhscs2World* world, const TZevGameChara* mainChara,
                                                            std::vector<TZevCollisionMeshObj*>* moving);

    std::unordered_map<std::int32_t, TState> States; // by the bodies' serial numbers
};
