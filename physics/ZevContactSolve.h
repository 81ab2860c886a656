// The contact law of the world step: the impulses that every contact gives the bodies over the step, found
// together so that the step ends with each contact as its spring, damper, permitted interference, rebound and
// Coulomb's friction say. ZevContactSolve.cpp says the law.
#pragma once

class TZevContactLink;
class TZevPhscs2Obj;
class TZevPhscs2World;

// At the step's start, the parts that the solve moves in the step: the rigid bodies that their own mass moves
// (ZevMassLimited) and that touch no body held by a joint or a link (a wheel, a robot's leg) nor a deformable
// body's node. Those move by the spring law of the force pass, and so does what they touch: a box in a robot's grip
// moves with the robot.
void ZevChooseSolvedParts(TZevPhscs2World* world);
// Whether the solve moves the part in the step in progress.
bool ZevContactSolvesPart(const TZevPhscs2Obj* part);
// Whether the solve moves the link's parts: one of them at least, and the other stands (missing, fixed, or moved by
// its owner alone) or is moved by the solve too. Its force and its corrections are then the solve's.
bool ZevContactSolved(const TZevContactLink* link);

// Whether the solve leaves the link out in this step: its point lay further behind the face than the face's body
// reaches along the normal when the step began, beyond its far side (as a small box's top corners lie behind the
// underside of a thin plate it lands on). Its row would push the point out through the far side; no correction
// pushes it either.
bool ZevContactFarSide(const TZevPhscs2World* world, const TZevContactLink* link);

// Solves the contacts of the links that hold, in the step's iteration `r`: every rigid body that the solve moves
// gets the contacts' force of the step (TZevPhscs2RigidBody::ContactForce) and is placed again with it, and the
// links of the world are re-tested where the bodies now stand. True when a contact link is too deep afterwards.
bool ZevContactSolve(TZevPhscs2World* world, float h, int r);

// After the retry loop, for the links the solve moves: a link that holds keeps its impulses for the next step (its
// Keep cleared) and their force (that on part A, which the hand-over gives a part the solve does not move), one
// that no longer holds goes at the next step's start.
void ZevEndContacts(TZevPhscs2World* world, float h);
