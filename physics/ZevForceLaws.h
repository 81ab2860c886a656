// The force laws of rigid links and contact links, the force pass that gives every link its force once the retry
// loop of the world step is over, and the hand-over of those forces (and of the joints' torques) to both bodies.
#pragma once

#include "ZevVector.h"

#include <vector>

class TZevContactLink;
class TZevPhscs2Obj;
class TZevPhscs2World;
class TZevRigidLink;
class TZevXPhObj;

// How the contact force law computes a link's force.
enum class EZevContactPath {
    Stored,      // the anchored contact point: a spring along the whole separation (static friction)
    Retested,    // the point re-tested on its face: a spring along the normal, and dynamic friction
    SubContacts, // an edge-edge contact: the mean of its sub-contacts' springs along their normals
};

// Force laws. The result tells whether the link holds (contact) or pulls (rigid link); the force goes to `force`.
bool ZevLinkForceLaw(TZevRigidLink* link, float springScale, float damperScale, float deadBand, float invH,
                     TZevVector& force);
bool ZevContactForceLaw(TZevContactLink* link, float springScale, float frictionScale, float damperScale,
                        float invH, float deadBand, bool normalOnly, TZevVector& force);

// The correction of a contact link that went too deep: its spring on what lies deeper than the dead band, along
// the normal of each of its rows (the mean of an edge contact's two), and its damper on the approach over the step.
// `force` acts on part A (its negation on part B). True while the link holds, also when no force arose.
bool ZevContactCorrection(TZevContactLink* link, float springScale, float damperScale, float invH, float deadBand,
                          TZevVector& force);

// Whether a part's own mass says how it gives way at a contact: not for a missing or fixed part, which does not
// move, nor for a part held by links or joints, which moves with what they hold (a light wheel carries its car).
// The limits built on its inverse mass leave the contacts of the others be.
bool ZevMassLimited(const TZevPhscs2Obj* part);
// The part's inverse mass at `point` along the unit u (TZevPhscs2Obj::InverseMassAt); 0 for a part that is not
// ZevMassLimited.
float ZevInverseMassAt(const TZevPhscs2Obj* part, const TZevVector& point, const TZevVector& u);

// Every contact link's and rigid link's force of the step, after the retry loop.
void ZevForcePass(TZevPhscs2World* world, float h);
// The bodies that a part places, its users and the bodies fixed below them, appended to `bodies`, each parent before
// the bodies below it: what moves when the part is pushed.
void ZevBodiesPlacedBy(const TZevPhscs2Obj* part, std::vector<TZevXPhObj*>& bodies);
// A body placed again where its part now stands, and made active if it moves and was not.
void ZevPlaceBodyAgain(TZevPhscs2World* world, TZevXPhObj* body, float h);

// After the step's first collision: a pair whose contact records show that it met within the step and went on past
// half the smaller body's least side is knocked, within the step, to where it met and a little in; true when a
// body was placed again (its records are then stale: collide once more).
bool ZevKnockAtMeeting(TZevPhscs2World* world, float h);
// The forces of the contact links, the joints' torques and the rigid links' forces, to both of their bodies.
void ZevForceHandOver(TZevPhscs2World* world, float h);
