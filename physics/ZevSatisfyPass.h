// The satisfied test that ends the world step's retry loop and the satisfy pass that corrects contacts that are
// too deep and rigid links that are too long by repeated trial steps, in one of three modes; and the rigid-link
// length pass that both read.
#pragma once

#include <cstdint>

class TZevContactLink;
class TZevPhscs2World;
class TZevXPhObj;

// How a satisfy pass corrects. The world's CollisionSatisfyMode chooses: 2, 1, any other value the line search.
enum class EZevSatisfyMode {
    LineSearch, // a trial correction scaled by its own size, then a backtracking search on its factor (0)
    MarkScaled, // each correction scaled by the number of corrections its parts took (1)
    PairShared, // the corrections of the items of one body pair share out one correction (2)
};
EZevSatisfyMode ZevSatisfyModeOf(std::int32_t mode);

// Every rigid link measures its length error and direction.
void ZevLinkLengthPass(TZevPhscs2World* world);
// Of a body that sinks into another by more than a good part of its own size the contacts lose their way: its
// faces' contacts reach through it and it ends inside, or it stands on an edge that trembles. A contact link of a
// movable body lets it sink by a quarter of its least side at most, and its contacts' inset points reach no deeper.
// At a third, a small heavy box stacked square on one alike trembled on their lined-up edges and walked off.
// Infinite: no bound (a fixed body, or one without a mesh). Read when a link is made.
float ZevBodyPermitBound(const TZevXPhObj* body);
// The bound of a contact link between two bodies: the smaller of their bounds.
float ZevPermitBound(const TZevXPhObj* a, const TZevXPhObj* b);
// The permitted interference distance of a contact link: the world's, held to the link's PermitBound.
float ZevContactPermit(const TZevPhscs2World* world, const TZevContactLink* link);
// Deeper than half its permitted interference distance?
bool ZevContactTooDeep(const TZevPhscs2World* world, const TZevContactLink* link);
// No contact link too deep and, while the link part is in force in retry iteration r, no rigid link too long.
bool ZevContactsSatisfied(TZevPhscs2World* world, std::int32_t r);
// Its second half: while the link part is in force in retry iteration r, no rigid link too long.
bool ZevRigidLinksSatisfied(TZevPhscs2World* world, std::int32_t r);
// One satisfy pass of retry iteration r with the sub-step h. The pass splits into islands (parts joined by contact
// and rigid links; fixed parts join none), which iterate on their own, side by side on the world's worker threads,
// and are merged in a fixed order: the results do not depend on the number of threads. Every contact link of the
// world leaves it with Keep cleared.
void ZevSatisfyPass(TZevPhscs2World* world, float h, std::int32_t r);
