/*
 * Builds and ends bodies that pair a collision mesh with a visual frame. CreateFromFrame gathers a
 * frame's polygon visuals and copies or joins them into one collision mesh. It has a factory make
 * the body, then recurses over child frames and hangs each result that has no parent under the
 * parent's body. Matrix setters pass through FollowFrame, so the frame's local matrix tracks the
 * body. Mesh setters pair AddRef with Release, counting the frame's visual list as a separate
 * holder. TransformVertices bakes a matrix into the meshes of the body and of every descendant
 * body.
 */
#include "ZevCollisionMeshObj.h"

#include "ZevListView.h"
#include "ZevXFile.h"

#include <cstring>
#include <string>
#include <vector>

TZevCollisionMeshObj::TZevCollisionMeshObj() = default;

namespace {

// The bodies of a body tree, parents before children.
void CollectPreOrder(TZevCollisionMeshObj* root, TZevList& out)
{
    // The stack is seeded with the root. Each popped body is listed before its children are
    // pushed, so every body comes before its descendants.
    TZevList stack;
    stack.PushFront(root);
    while (TZevCollisionMeshObj* body = ZevPopItem<TZevCollisionMeshObj>(stack)) {
        out.Add(body);
        ZevPushChildren<TZevCollisionMeshObj>(stack, body);
    }
}

void ReleaseMesh(TZevPolygonMesh*& mesh)
{
    if (mesh != nullptr) {
        mesh->Release();
        mesh = nullptr;
    }
}

} // namespace

TZevCollisionMeshObj::~TZevCollisionMeshObj()
{
    Detach();
    if (visualFrame != nullptr)
        visualFrame->Unlink();
    // Children first: a child's frame usually hangs under this body's frame and must not go with it while the
    // child still names it.
    TZevList bodies;
    CollectPreOrder(this, bodies);
    // Walking the pre-order list backwards deletes each child's frame before its parent's; this
    // body's own frame is in the list and goes last.
    for (TZevListNode* node = bodies.Last(); node != bodies.End(); node = node->prev) {
        TZevCollisionMeshObj* body = ZevItem<TZevCollisionMeshObj>(node);
        if (body->visualFrame != nullptr) {
            body->visualFrame->Unlink();
            delete body->visualFrame;
            body->visualFrame = nullptr;
        }
    }
    // The meshes are released, not deleted, since other holders may keep references.
    ReleaseMesh(visualMesh);
    ReleaseMesh(collisionMesh);
    AttachList.Clear();
    NoCollisionList.Clear();
}

void TZevCollisionMeshObj::FollowFrame()
{
    // The frame's local matrix is overwritten with the body's previous-step matrix; without a
    // frame nothing happens.
    if (visualFrame != nullptr)
        visualFrame->LocalMatrix = GetPreviousMatrix();
}

void TZevCollisionMeshObj::UpdateWorldMatrix(float step)
{
    TZevXPhObj::UpdateWorldMatrix(step);
    FollowFrame();
}

void TZevCollisionMeshObj::SetMatrix(const TZevMatrix& m)
{
    TZevXPhObj::SetMatrix(m);
    FollowFrame();
}

void TZevCollisionMeshObj::SetMatrixValues(TZevMatrix m)
{
    // The qualified call always runs this class's SetMatrix, even in a class that overrides it.
    TZevCollisionMeshObj::SetMatrix(m);
}

TZevCollisionMeshObj* TZevCollisionMeshObj::CreateFromFrame(TZevFrame* frame, TZevBodyFactory factory, void* argument)
{
    if (frame == nullptr || factory == nullptr)
        return nullptr;
    // Pre-lit and line visuals are drawn, not collided with.
    std::vector<TZevPolygonMesh*> visuals;
    // Only polygon meshes pass the dynamic_cast; other visuals are left out.
    for (TZevVMesh* item : ZevItems<TZevVMesh>(frame->Visuals)) {
        if (TZevPolygonMesh* visual = dynamic_cast<TZevPolygonMesh*>(item))
            visuals.push_back(visual);
    }
    // One body owns the frame. It collides with every polygon visual of the frame at once, so that a frame of
    // several meshes is one body with all of them and not several bodies sharing one frame.
    TZevPolygonMesh* copy = nullptr;
    // With no visual, copy stays null and the factory gets a null mesh. A failed join logs the
    // frame name and returns null before the factory is called.
    if (visuals.size() == 1) {
        copy = visuals.front()->CloneFaceChecked();
    } else if (visuals.size() > 1) {
        std::vector<const TZevMeshData*> parts;
        for (TZevPolygonMesh* visual : visuals)
            parts.push_back(visual->Geometry);
        TZevMeshData joined;
        if (ZevJoinMeshData(parts.data(), static_cast<int32_t>(parts.size()), joined))
            copy = visuals.front()->CloneFaceChecked(&joined);
        if (copy == nullptr) {
            const std::string line = std::string("CreateFromFrame: the meshes of frame \"") +
                                     (frame->GetName() != nullptr ? frame->GetName() : "") +
                                     "\" cannot make one body (more than 65536 vertices together?)\n";
            ZevDebugLog(line.c_str());
            return nullptr;
        }
    }
    if (copy != nullptr)
        copy->ComputeNormals();
    TZevCollisionMeshObj* result = factory(frame, copy, argument);
    if (result == nullptr) {
        // On failure the copy is released here; on success it becomes the body's collision mesh
        // when there were visuals.
        if (copy != nullptr)
            copy->Release();
        return nullptr;
    }
    result->visualFrame = frame;
    if (!visuals.empty()) {
        ReleaseMesh(result->collisionMesh);
        result->collisionMesh = copy;
        // The body holds its own reference on the first visual only; the other visuals gain none.
        visuals.front()->AddRef();
        ReleaseMesh(result->visualMesh);
        result->visualMesh = visuals.front();
    }
    if (visuals.size() == 1)
        result->SetName(visuals.front()->GetName() != nullptr ? visuals.front()->GetName() : "");
    else if (frame->GetName() != nullptr)
        result->SetName(frame->GetName());
    for (TZevVTree* child = frame->GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
        TZevFrame* childFrame = dynamic_cast<TZevFrame*>(child);
        if (childFrame == nullptr)
            continue;
        // Children get the caller's argument or, when that is null, this parent body.
        TZevCollisionMeshObj* made = result->CreateFromFrame(childFrame, factory, argument != nullptr ? argument : result);
        // A body nobody took would be lost: it goes under the body of the parent frame.
        if (made == nullptr)
            continue;
        TZevCollisionMeshObj* top = made;
        // The walk climbs from the new body through parents that are mesh trees and stops at
        // result. Only a top with no parent is attached, so a body the factory placed elsewhere
        // stays where it is.
        while (top->Parent() != nullptr && top->Parent() != result &&
               static_cast<TZevCTree*>(static_cast<TZevBoxNode*>(top->Parent()))->IsMeshTree())
            top = static_cast<TZevCollisionMeshObj*>(static_cast<TZevBoxNode*>(top->Parent()));
        if (top->Parent() == nullptr && top != result)
            result->AppendChild(top);
    }
    return result;
}

void TZevCollisionMeshObj::MoveToParent(TZevCollisionMeshObj* body)
{
    if (body == nullptr || body == this)
        return;
    // A body cannot become a child of its own subtree.
    for (TZevCollisionNode* p = Parent(); p != nullptr; p = p->Parent()) {
        if (p == body)
            return;
    }
    AppendChild(body);
    SetRebuildFlag();
    if (visualFrame != nullptr && body->visualFrame != nullptr)
        visualFrame->AddChild(body->visualFrame);
}

void TZevCollisionMeshObj::LeaveParent()
{
    TZevCollisionNode* old = Parent();
    Detach();
    // The old parent is flagged for rebuild only when its level is below 2.
    if (old != nullptr && static_cast<TZevCTree*>(static_cast<TZevBoxNode*>(old))->level < 2)
        static_cast<TZevCTree*>(static_cast<TZevBoxNode*>(old))->SetRebuildFlag();
    if (visualFrame != nullptr)
        visualFrame->Unlink();
}

void TZevCollisionMeshObj::SetVisualMesh(TZevPolygonMesh* mesh)
{
    // The new reference is taken first, so that the current mesh passed again survives its own release.
    if (mesh != nullptr) {
        mesh->AddRef();
        mesh->Changed = 1;
    }
    if (visualMesh != nullptr) {
        // A successful Remove from the frame's list releases the list's reference; the second
        // Release drops the body's own.
        if (visualFrame != nullptr && visualFrame->Visuals.Remove(visualMesh))
            visualMesh->Release();
        visualMesh->Release();
    }
    visualMesh = mesh;
    if (mesh != nullptr && visualFrame != nullptr)
        visualFrame->AddVisual(mesh);
}

bool TZevCollisionMeshObj::SetCollisionMesh(TZevPolygonMesh* mesh)
{
    // Same order as SetVisualMesh: the reference is taken before the old mesh is released. The
    // return value is ClearNodes' result for the new geometry, or for null when there is no mesh.
    if (mesh != nullptr)
        mesh->AddRef();
    ReleaseMesh(collisionMesh);
    collisionMesh = mesh;
    return ClearNodes(mesh != nullptr ? mesh->Geometry : nullptr);
}

bool TZevCollisionMeshObj::LoadVisualMesh(const char* path)
{
    if (path == nullptr)
        return false;
    // Only the first visual of the loaded frame is used. SetVisualMesh takes its own reference
    // before the frame is deleted.
    TZevFrame* loaded = ZevLoadXFile(path);
    if (loaded == nullptr)
        return false;
    bool done = false;
    if (!loaded->Visuals.IsEmpty()) {
        TZevPolygonMesh* mesh = dynamic_cast<TZevPolygonMesh*>(ZevItem<TZevVMesh>(loaded->Visuals.First()));
        if (mesh != nullptr) {
            mesh->ComputeNormals();
            SetVisualMesh(mesh);
            done = true;
        }
    }
    delete loaded;
    return done;
}

namespace {

void TransformMesh(TZevPolygonMesh* mesh, const TZevMatrix& matrix)
{
    if (mesh == nullptr || mesh->Geometry == nullptr)
        return;
    mesh->Geometry->Transform(matrix);
    mesh->ComputeNormals();
    mesh->Changed = 1;
}

} // namespace

void TZevCollisionMeshObj::TransformVertices(const TZevMatrix& matrix)
{
    TransformMesh(collisionMesh, matrix);
    // The extent is measured from the transformed collision mesh. A mesh shared as visual is
    // transformed only once.
    MeasureExtent();
    if (visualMesh != collisionMesh)
        TransformMesh(visualMesh, matrix);
    for (TZevCTree* c = FirstChildTree(); c != nullptr; c = c->NextSiblingTree()) {
        TZevCollisionMeshObj* child = static_cast<TZevCollisionMeshObj*>(c);
        child->TransformVertices(matrix);
        // Only the child's translation is moved by the matrix; its rotation part is kept. Example:
        // a scale by 2 moves a child at (1, 0, 0) to (2, 0, 0).
        TZevMatrix placed = child->GetPreviousMatrix();
        const TZevVector position(placed.m[12], placed.m[13], placed.m[14]);
        TZevVector moved;
        ZevVecTransform(moved, position, matrix);
        placed.m[12] = moved.x;
        placed.m[13] = moved.y;
        placed.m[14] = moved.z;
        child->SetMatrixValues(placed);
    }
    // Two zero-length steps, with contact hits cleared before and after, run before the box is
    // refitted from the transformed vertices.
    ClearContactHit();
    AdvanceStep(0.0f);
    AdvanceStep(0.0f);
    ClearContactHit();
    UpdateBox();
}

TZevCollisionMeshObj* ZevDefaultBodyFactory(TZevFrame* frame, TZevPolygonMesh* mesh, void* argument)
{
    (void)argument;
    // The argument is ignored; the body takes the frame's local matrix as its placement.
    TZevCollisionMeshObj* body = new TZevCollisionMeshObj;
    body->ClearNodes(mesh != nullptr ? mesh->Geometry : nullptr);
    if (frame != nullptr)
        body->SetMatrix(frame->LocalMatrix);
    return body;
}

TZevCollisionMeshObj* ZevCreateBodyTreeFromFrame(TZevFrame* frame, void* argument)
{
    // This temporary body only serves to call CreateFromFrame and is destroyed on return.
    TZevCollisionMeshObj maker;
    return maker.CreateFromFrame(frame, ZevDefaultBodyFactory, argument);
}

bool ZevIsClassOrDerived(const TZevLSObj* object, const char* name)
{
    if (object == nullptr || name == nullptr)
        return false;
    const TZevClassRecord* record = object->GetClassRecord();
    // Parent chains are short; the bound keeps a registry with a loop from hanging the test.
    for (int depth = 0; record != nullptr && depth < 64; ++depth) {
        if (record->name != nullptr && std::strcmp(record->name, name) == 0)
            return true;
        // Parents are looked up by name, and each level compares names exactly.
        record = record->parentName != nullptr ? FindClassRecord(record->parentName) : nullptr;
    }
    return false;
}
