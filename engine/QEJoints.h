// Engine bindings: the body tree (joint and fixed children, world membership, navigation) and the parameters of
// the joints between bodies.
#pragma once

#include "qe.h"

class TZevCollisionMeshObj;
class TZevCollisionNode;
class TZevGameChara;
class TZevJoint;

// Takes a body or a land (with the bodies below it) out of its parent, the simulation and the frame tree; its
// world keeps it.
void QEBodyLeaveWorld(TZevCollisionMeshObj* body);
// Puts a body's frame under RootFrame and adds the body with the bodies below it to CurrentWorld.
void QEBodyEnterWorld(TZevCollisionMeshObj* body);
// The topmost character above a body (the body itself when its parent is not a character).
TZevGameChara* QETopBody(TZevGameChara* body);
// A character among the collision trees, or null (a land, the world's root node).
TZevGameChara* QEAsBody(TZevCollisionNode* tree);

// A live joint for a host handle: null for a null handle, for a number never handed out for a joint, and for a
// joint released since (its child destroyed, detached or joined anew).
TZevJoint* QEJoint(QE_XPhJoint* handle);
// The handle of a live joint (null for null, and for a joint that is no body's parent joint); `child`, when known,
// is the body whose parent joint it is.
QE_XPhJoint* QEJointHandle(TZevJoint* joint, TZevGameChara* child = nullptr);

// Registers the hierarchy and joint builtins. Runs once; later calls do nothing.
void ZevEngineRegisterJoints();
