/*
 * Manages a mesh's vertex and face arrays and builds on them: joining meshes, angle-weighted
 * normals, transforms, extents, winding checks, the collision clean-up pass, and box and sphere
 * makers. Each array has a capacity set by SetVertexCount or SetFaceCount, and a count that
 * callers raise as they fill slots. Each face owns its own index block. Builders size both arrays
 * first, then call SetFaceIndexCount for each face in turn while advancing FaceCount, and call
 * Free on any failure so the output is left empty. IndicesInRange is checked before the passes
 * that follow indices into the vertex array.
 */
#include "ZevMeshData.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

bool TZevMeshFace::SetIndexCount(uint32_t n)
{
    // Old indices are released first, so a failed allocation leaves the face with no indices and
    // Count 0 rather than the previous ones.
    FreeIndices();
    if (n == 0)
        return true;
    void* block = ZevAlloc(size_t(n) * sizeof(uint16_t));
    if (!block)
        return false;
    // Zeroed so every index refers to vertex 0 until the caller writes it.
    std::memset(block, 0, size_t(n) * sizeof(uint16_t));
    Indices = static_cast<uint16_t*>(block);
    Count = n;
    return true;
}

void TZevMeshFace::FreeIndices()
{
    ZevFree(Indices);
    Indices = nullptr;
    Count = 0;
}

bool TZevMeshData::SetVertexCount(int32_t n)
{
    // The old array is released before the range check, so even a rejected n leaves the mesh with
    // no vertices.
    ZevFree(VertexArray);
    VertexArray = nullptr;
    VertexCount = 0;
    VertexCapacity = 0;
    // 65536 itself is allowed: indices 0..65535 all fit in 16 bits.
    if (n < 0 || n > ZevMaxMeshVertices)
        return false;
    if (n == 0)
        return true;
    void* block = ZevAlloc(size_t(n) * sizeof(TZevVertex));
    if (!block)
        return false;
    std::memset(block, 0, size_t(n) * sizeof(TZevVertex));
    // VertexCount stays 0; callers raise it as they fill the array, e.g. the box sets it to 24
    // after sizing.
    VertexArray = block;
    VertexCapacity = n;
    return true;
}

bool TZevMeshData::SetFaceCount(int32_t n)
{
    if (Faces) {
        // Walks the whole capacity, not just FaceCount, because indices are given to a face before
        // it is counted; the memset at allocation leaves unused faces with null indices and Count
        // 0.
        for (int32_t f = 0; f < FaceCapacity; ++f)
            Faces[f].FreeIndices();
        ZevFree(Faces);
    }
    Faces = nullptr;
    FaceCount = 0;
    FaceCapacity = 0;
    if (n < 0)
        return false;
    if (n == 0)
        return true;
    void* block = ZevAlloc(size_t(n) * sizeof(TZevMeshFace));
    if (!block)
        return false;
    std::memset(block, 0, size_t(n) * sizeof(TZevMeshFace));
    Faces = static_cast<TZevMeshFace*>(block);
    FaceCapacity = n;
    return true;
}

bool TZevMeshData::SetFaceIndexCount(int32_t f, uint32_t n)
{
    // Checked against capacity rather than FaceCount, because builders give the next free face its
    // indices before counting it.
    if (f < 0 || f >= FaceCapacity)
        return false;
    return Faces[f].SetIndexCount(n);
}

void TZevMeshData::Free()
{
    SetVertexCount(0);
    SetFaceCount(0);
}

bool ZevJoinMeshData(const TZevMeshData* const* parts, int32_t count, TZevMeshData& out)
{
    // out must not be one of the parts: it is freed before any part is read.
    out.Free();
    // Totals are summed in 64 bits so many large parts cannot overflow before the limit check.
    int64_t vertices = 0, faces = 0;
    for (int32_t p = 0; p < count; ++p) {
        if (!parts[p])
            continue;
        // Every part is validated before anything is allocated; an index at or past its own
        // VertexCount would, after rebasing, land on a neighbouring part's vertices.
        if (!parts[p]->IndicesInRange())
            return false;
        vertices += parts[p]->VertexCount;
        faces += parts[p]->FaceCount;
    }
    // Both arrays are sized exactly for the totals, and the loop below fills them in part order.
    if (vertices > ZevMaxMeshVertices || faces > INT32_MAX || !out.SetVertexCount(int32_t(vertices)) ||
        !out.SetFaceCount(int32_t(faces))) {
        out.Free();
        return false;
    }
    for (int32_t p = 0; p < count; ++p) {
        const TZevMeshData* part = parts[p];
        if (!part)
            continue;
        // Every index stays below the joined count, which fits 16 bits.
        const uint32_t base = uint32_t(out.VertexCount);
        if (part->VertexCount > 0)
            std::memcpy(out.Vertices() + base, part->VertexArray, size_t(part->VertexCount) * sizeof(TZevVertex));
        // Raising the count after the copy makes the next part's base point just past this one;
        // e.g. parts of 8 and 24 vertices get bases 0 and 8.
        out.VertexCount += part->VertexCount;
        for (int32_t f = 0; f < part->FaceCount; ++f) {
            const TZevMeshFace& from = part->Faces[f];
            // out.FaceCount is the next free slot; it is advanced only after that slot has its
            // indices.
            if (!out.SetFaceIndexCount(out.FaceCount, from.Count)) {
                out.Free();
                return false;
            }
            TZevMeshFace& to = out.Faces[out.FaceCount++];
            for (uint32_t k = 0; k < from.Count; ++k)
                to.Indices[k] = uint16_t(base + from.Indices[k]);
        }
    }
    return true;
}

bool TZevMeshData::IndicesInRange() const
{
    // Only faces and vertices in use are checked; an index equal to VertexCount already fails.
    for (int32_t f = 0; f < FaceCount; ++f) {
        const TZevMeshFace& face = Faces[f];
        for (uint32_t k = 0; k < face.Count; ++k)
            if (face.Indices[k] >= VertexCount)
                return false;
    }
    return true;
}

namespace {

TZevVector Position(const TZevVertex& v)
{
    return TZevVector(v.x, v.y, v.z);
}

} // namespace

void TZevMeshData::ComputeNormals()
{
    if (VertexCount <= 0)
        return;
    TZevVertex* vertices = Vertices();
    // weight[i] is the sum of the corner angles merged into vertex i so far.
    std::vector<float> weight(size_t(VertexCount), 0.0f);
    // Normals start at zero, so a vertex that no usable triangle touches ends as zero, which the
    // final Normalize leaves as it is.
    for (int32_t i = 0; i < VertexCount; ++i)
        vertices[i].nx = vertices[i].ny = vertices[i].nz = 0.0f;
    for (int32_t f = 0; f < FaceCount; ++f) {
        const TZevMeshFace& face = Faces[f];
        // Points and segments have no area and so no normal.
        if (face.Count < 3)
            continue;
        bool valid = true;
        for (uint32_t k = 0; k < face.Count; ++k)
            valid = valid && face.Indices[k] < VertexCount;
        if (!valid)
            continue; // a face that points past the vertices contributes nothing
        // Fans from corner 0: a quad 0,1,2,3 gives triangles (0,1,2) and (0,2,3).
        for (uint32_t t = 0; t + 2 < face.Count; ++t) {
            const uint16_t corner[3] = {face.Indices[0], face.Indices[t + 1], face.Indices[t + 2]};
            for (int k = 0; k < 3; ++k) {
                TZevVertex& vk = vertices[corner[k]];
                TZevVector p = Position(vk);
                TZevVector e1, e2, c;
                // The other two corners are taken in cyclic order from corner k, so the cross
                // product has the same direction at all three corners of the triangle.
                ZevVecSub(e1, Position(vertices[corner[(k + 1) % 3]]), p);
                ZevVecSub(e2, Position(vertices[corner[(k + 2) % 3]]), p);
                ZevVecCross(c, e1, e2);
                // A zero-length edge or a zero-area triangle skips just this corner.
                if (!e2.Normalize() || !e1.Normalize() || !c.Normalize())
                    continue;
                // Unit vectors can give a dot product a rounding step past 1: clamp, or acos gives NaN.
                float dot = std::clamp(ZevVecDot(e2, e1), -1.0f, 1.0f);
                // The angle between the two edges at this corner weights its face normal.
                float angle = ZevAcosF(dot);
                float& w = weight[corner[k]];
                // Running weighted mean: the stored normal is scaled back up by the old weight,
                // the face normal is added times its angle, and then all is divided by the new
                // weight. On the first visit w is 0, so an angle of 0.5 leaves exactly c.
                vk.nx = vk.nx * w + c.x * angle;
                vk.ny = vk.ny * w + c.y * angle;
                vk.nz = vk.nz * w + c.z * angle;
                w += angle;
                // Guards the division while only near-zero angles have arrived.
                if (w > 0.0000001f) {
                    vk.nx /= w;
                    vk.ny /= w;
                    vk.nz /= w;
                }
            }
        }
    }
    // A mean of unit vectors is shorter than 1 where faces disagree, so each is rescaled; zero
    // normals stay zero.
    for (int32_t i = 0; i < VertexCount; ++i) {
        TZevVector n(vertices[i].nx, vertices[i].ny, vertices[i].nz);
        if (n.Normalize()) {
            vertices[i].nx = n.x;
            vertices[i].ny = n.y;
            vertices[i].nz = n.z;
        }
    }
}

void TZevMeshData::Transform(const TZevMatrix& m)
{
    // Reads the array as TZevVertex and visits only the VertexCount vertices in use.
    TZevVertex* vertices = Vertices();
    for (int32_t i = 0; i < VertexCount; ++i) {
        TZevVertex& v = vertices[i];
        TZevVector p;
        ZevVecTransform(p, Position(v), m);
        v.x = p.x;
        v.y = p.y;
        v.z = p.z;
        TZevVector n;
        // If the rotated normal has zero length, the vertex keeps its previous normal.
        ZevVecRotate(n, TZevVector(v.nx, v.ny, v.nz), m);
        if (n.Normalize()) {
            v.nx = n.x;
            v.ny = n.y;
            v.nz = n.z;
        }
    }
}

bool ZevMeshDataExtent(const TZevMeshData& data, TZevVector& low, TZevVector& high)
{
    low = high = TZevVector();
    // Capped at capacity so a count raised past the allocation never reads beyond it.
    const int32_t count = std::min(data.VertexCount, data.VertexCapacity);
    if (data.VertexArray == nullptr || count <= 0)
        return false;
    const TZevVertex* v = data.Vertices();
    // Seeded from the first vertex, so a single vertex gives a zero-size box at its position.
    low = high = TZevVector(v[0].x, v[0].y, v[0].z);
    for (int32_t i = 1; i < count; ++i) {
        low = TZevVector(std::min(low.x, v[i].x), std::min(low.y, v[i].y), std::min(low.z, v[i].z));
        high = TZevVector(std::max(high.x, v[i].x), std::max(high.y, v[i].y), std::max(high.z, v[i].z));
    }
    return true;
}

bool ZevMeshFacesConsistent(const TZevMeshData& data)
{
    // Directed edge -> the face that first ran along it.
    std::unordered_map<uint32_t, int32_t> edges;
    for (int32_t f = 0; f < data.FaceCount; ++f) {
        const TZevMeshFace& face = data.Faces[f];
        for (uint32_t i = 0; i < face.Count; ++i) {
            // The start index goes in the high 16 bits and the end index in the low 16, so edge
            // 3->5 is 0x00030005 while 5->3 is a different key; the last corner wraps to corner 0.
            uint32_t key = (uint32_t(face.Indices[i]) << 16) | face.Indices[(i + 1) % face.Count];
            auto found = edges.find(key);
            // A face that repeats one of its own edges is not flagged, because all its edges are
            // looked up before any are added.
            if (found != edges.end() && found->second != f)
                return false;
        }
        // emplace keeps the first face on an edge; later faces never overwrite it.
        for (uint32_t i = 0; i < face.Count; ++i) {
            uint32_t key = (uint32_t(face.Indices[i]) << 16) | face.Indices[(i + 1) % face.Count];
            edges.emplace(key, f);
        }
    }
    return true;
}

namespace {

// Upper bound of the weld distance; the pass lowers it for thin meshes.
constexpr float WeldDistance = 0.05f;
// Kept vertices closer than this, measured as the sum of axis differences, are reported.
constexpr float TooCloseDistance = 0.001f;
constexpr int GridCells = 16;

// Min and Extent bound the positions per axis. Reach is how many cells to each side the weld
// search looks. Cells holds, per cell, indices into the kept list, laid out as (x*16+y)*16+z.
struct WeldGrid {
    float Min[3];
    float Extent[3];
    int Reach[3];
    std::vector<std::vector<int32_t>> Cells = std::vector<std::vector<int32_t>>(GridCells * GridCells * GridCells);

    int CellOf(float c, int axis) const
    {
        // A flat or NaN extent puts every vertex in cell 0.
        if (!(std::fabs(Extent[axis]) > 0.0f))
            return 0;
        // Maps the box onto 0..15, minimum to cell 0 and maximum to 15; e.g. with Min 0 and Extent
        // 10, c=5 gives 7.5, which is cell 7.
        float cell = 15.0f * (c - Min[axis]) / Extent[axis];
        if (!(cell > 0.0f))
            return 0; // NaN as well
        if (cell >= 15.0f)
            return 15;
        return static_cast<int>(cell);
    }
};

// The edges that a second face runs along in the same direction as a first (each such face counted once per edge).
int32_t SameWayEdges(const TZevMeshData& data)
{
    std::unordered_map<uint32_t, int32_t> edges;
    int32_t found = 0;
    for (int32_t f = 0; f < data.FaceCount; ++f) {
        const TZevMeshFace& face = data.Faces[f];
        for (uint32_t i = 0; i < face.Count; ++i) {
            const uint32_t key = (uint32_t(face.Indices[i]) << 16) | face.Indices[(i + 1) % face.Count];
            // The first face on an edge is kept, so each later face on it adds one; three faces on
            // one directed edge give 2.
            const auto [at, added] = edges.emplace(key, f);
            if (!added && at->second != f)
                ++found;
        }
    }
    return found;
}

std::string ShortNumber(float value)
{
    char text[32];
    // General format with six significant digits, e.g. 0.05 prints as 0.05; a conversion failure
    // gives a question mark.
    const std::to_chars_result r = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6);
    return r.ec == std::errc() ? std::string(text, r.ptr) : std::string("?");
}

// "1 triangle", "2 triangles".
std::string Counted(int64_t n, const char* one, const char* many = nullptr)
{
    // Without many, the plural is one plus s, so vertex must pass vertices itself.
    return std::to_string(n) + " " + (n == 1 ? one : many ? many : std::string(one) + "s");
}

// "2 edges are run" (with the verb) or "2 edges run".
std::string Edges(int32_t n, bool verb)
{
    return std::to_string(n) + (n == 1 ? (verb ? " edge is run" : " edge run") : (verb ? " edges are run" : " edges run"));
}

// A line after the pass's own: which mesh, what it found and what was done.
void LogFaceDirection(const char* what, const std::string& finding)
{
    // A null or empty what falls back to "a mesh".
    const std::string line = std::string("CheckFaceDirection: ") + (what && *what ? what : "a mesh") + ": " + finding +
                             "\n";
    ZevDebugLog(line.c_str());
}

} // namespace

bool ZevMeshFaceDirectionPass(const TZevMeshData& source, TZevMeshData& out, const char* what)
{
    // out is emptied first and stays empty on every false return.
    out.Free();
    if (!source.IndicesInRange())
        return false;
    // Winding trouble in the source is only logged; the pass goes on.
    if (!ZevMeshFacesConsistent(source)) {
        ZevDebugLog("pre CheckFaceDirection\n");
        LogFaceDirection(what, Edges(SameWayEdges(source), true) +
                                   " along the same way by two faces (a face turned the wrong way, or surfaces that "
                                   "meet there); its collision copy keeps every face turned as it is");
    }
    const TZevVertex* vertices = source.Vertices();

    // Triangulate: fans from corner 0; faces of fewer than 3 corners disappear.
    std::vector<uint16_t> triangles;
    for (int32_t f = 0; f < source.FaceCount; ++f) {
        const TZevMeshFace& face = source.Faces[f];
        // Faces of 1 or 2 corners give no triangle; a pentagon gives 3.
        for (uint32_t t = 0; t + 2 < face.Count; ++t) {
            triangles.push_back(face.Indices[0]);
            triangles.push_back(face.Indices[t + 1]);
            triangles.push_back(face.Indices[t + 2]);
        }
    }

    // Weld over a 16 x 16 x 16 grid of the positions' box.
    const int32_t n = source.VertexCount;
    WeldGrid grid;
    // A mesh thinner than the weld distance would have its two sides welded into one: a 0.02 plate became a
    // plane whose top triangles lay on its bottom. The weld stays below a quarter of the mesh's thinnest extent.
    float weld = WeldDistance;
    // The thinnest positive extent decides the weld: an extent of 0.02 gives 0.005, while axes of
    // zero extent are ignored.
    for (int axis = 0; axis < 3; ++axis) {
        float lo = 0.0f, hi = 0.0f;
        for (int32_t i = 0; i < n; ++i) {
            const float c = axis == 0 ? vertices[i].x : axis == 1 ? vertices[i].y : vertices[i].z;
            // Seeded from vertex 0; with no vertices both ends stay 0, and Extent is 0.
            if (i == 0 || c < lo)
                lo = c;
            if (i == 0 || c > hi)
                hi = c;
        }
        grid.Min[axis] = lo;
        grid.Extent[axis] = hi - lo;
        if (grid.Extent[axis] > 0.0f && grid.Extent[axis] * 0.25f < weld)
            weld = grid.Extent[axis] * 0.25f;
    }
    for (int axis = 0; axis < 3; ++axis) {
        // Enough cells to each side to cover the weld distance (a cell is extent / 15 wide).
        float reach = grid.Extent[axis] > 0.0f ? weld * 15.0f / grid.Extent[axis] + 1.0f : 15.0f;
        // Capped at 15, the whole axis; NaN also gives 15.
        grid.Reach[axis] = reach >= 15.0f || !(reach > 0.0f) ? 15 : static_cast<int>(reach);
    }
    std::vector<int32_t> mapTo(size_t(n), -1);
    std::vector<int32_t> kept; // source index of each kept vertex
    std::vector<int> cellOf;   // grid cell of each kept vertex
    // Vertices are taken in source order, so the first of a welded group is kept and later ones
    // map onto it.
    for (int32_t i = 0; i < n; ++i) {
        const TZevVertex& v = vertices[i];
        const int c[3] = {grid.CellOf(v.x, 0), grid.CellOf(v.y, 1), grid.CellOf(v.z, 2)};
        int32_t found = -1;
        // The found < 0 tests end all three loops at the first match, which need not be the
        // nearest kept vertex.
        for (int x = std::max(0, c[0] - grid.Reach[0]); found < 0 && x <= std::min(15, c[0] + grid.Reach[0]); ++x)
            for (int y = std::max(0, c[1] - grid.Reach[1]); found < 0 && y <= std::min(15, c[1] + grid.Reach[1]); ++y)
                for (int z = std::max(0, c[2] - grid.Reach[2]); found < 0 && z <= std::min(15, c[2] + grid.Reach[2]);
                     ++z)
                    for (int32_t k : grid.Cells[(x * GridCells + y) * GridCells + z]) {
                        const TZevVertex& w = vertices[kept[k]];
                        const float dx = v.x - w.x, dy = v.y - w.y, dz = v.z - w.z;
                        // Euclidean distance, strictly below the weld.
                        if (std::sqrt(dx * dx + dy * dy + dz * dz) < weld) {
                            found = k;
                            break;
                        }
                    }
        if (found >= 0) {
            mapTo[i] = found;
        } else {
            // A new kept vertex gets the next output index and is filed in its own cell.
            mapTo[i] = static_cast<int32_t>(kept.size());
            const int cell = (c[0] * GridCells + c[1]) * GridCells + c[2];
            grid.Cells[cell].push_back(static_cast<int32_t>(kept.size()));
            kept.push_back(i);
            cellOf.push_back(cell);
        }
    }
    // Kept vertices this close could only be a pair the weld missed: report each ordered pair.
    for (size_t a = 0; a < kept.size(); ++a) {
        const TZevVertex& va = vertices[kept[a]];
        // Unpacks the cell number into its three grid coordinates.
        const int cx = cellOf[a] / (GridCells * GridCells), cy = cellOf[a] / GridCells % GridCells;
        const int cz = cellOf[a] % GridCells;
        // Only the vertex's cell and its direct neighbours are searched.
        for (int x = std::max(0, cx - 1); x <= std::min(15, cx + 1); ++x)
            for (int y = std::max(0, cy - 1); y <= std::min(15, cy + 1); ++y)
                for (int z = std::max(0, cz - 1); z <= std::min(15, cz + 1); ++z)
                    for (int32_t b : grid.Cells[(x * GridCells + y) * GridCells + z]) {
                        if (size_t(b) == a)
                            continue;
                        const TZevVertex& vb = vertices[kept[b]];
                        // Each close pair logs twice, once from each side.
                        if (std::fabs(va.x - vb.x) + std::fabs(va.y - vb.y) + std::fabs(va.z - vb.z) < TooCloseDistance)
                            ZevDebugLog("Too Small Distance of Vertices!\n");
                    }
    }

    // The copy: kept vertices whole, triangles whose corners stay apart, corners in their order.
    int32_t faces = 0;
    // This first pass only counts the surviving triangles, so the face array can be sized exactly.
    for (size_t t = 0; t < triangles.size(); t += 3) {
        const int32_t a = mapTo[triangles[t]], b = mapTo[triangles[t + 1]], c = mapTo[triangles[t + 2]];
        // A triangle with two corners welded together has closed up and is dropped.
        if (a != b && b != c && a != c)
            ++faces;
    }
    if (!out.SetVertexCount(static_cast<int32_t>(kept.size())) || !out.SetFaceCount(faces)) {
        out.Free();
        return false;
    }
    // Whole vertices are copied, texture coordinates included; the normals are recomputed at the
    // end.
    for (size_t k = 0; k < kept.size(); ++k)
        out.Vertices()[k] = vertices[kept[k]];
    out.VertexCount = static_cast<int32_t>(kept.size());
    for (size_t t = 0; t < triangles.size(); t += 3) {
        const int32_t a = mapTo[triangles[t]], b = mapTo[triangles[t + 1]], c = mapTo[triangles[t + 2]];
        if (a == b || b == c || a == c)
            continue;
        if (!out.SetFaceIndexCount(out.FaceCount, 3)) {
            out.Free();
            return false;
        }
        TZevMeshFace& face = out.Faces[out.FaceCount++];
        // Kept indices are below kept.size(), which never exceeds the source's vertex count.
        face.Indices[0] = static_cast<uint16_t>(a);
        face.Indices[1] = static_cast<uint16_t>(b);
        face.Indices[2] = static_cast<uint16_t>(c);
    }
    // Welding can make two triangles run an edge the same way, so the output is checked again;
    // this check too only logs.
    if (!ZevMeshFacesConsistent(out)) {
        ZevDebugLog("post CheckFaceDirection\n");
        LogFaceDirection(what, "its collision copy (" + Counted(int64_t(triangles.size() / 3), "triangle") + " of " +
                                   Counted(source.FaceCount, "face") + "; " + Counted(n, "vertex", "vertices") +
                                   ", welded within " + ShortNumber(weld) + ", become " + std::to_string(kept.size()) +
                                   "; " + Counted(int64_t(triangles.size() / 3) - faces, "triangle") +
                                   " that closed up dropped) still has " + Edges(SameWayEdges(out), false) +
                                   " along the same way by two faces; it is used as it is");
    }
    // Normals come from the welded triangles, not from the source.
    out.ComputeNormals();
    return true;
}

bool ZevMakeBoxMesh(TZevMeshData* data, float x0, float y0, float z0, float x1, float y1, float z1)
{
    if (!data)
        return false;
    // 24 is three copies of the 8 corners, one copy per pair of opposite faces, so no vertex is
    // shared by two faces.
    if (!data->SetVertexCount(24) || !data->SetFaceCount(12)) {
        data->Free();
        return false;
    }
    data->VertexCount = 24;
    data->FaceCount = 12;
    for (int i = 0; i < 24; ++i) {
        // Bit 0 of the corner picks x1, bit 1 picks y1, and bit 2 picks z1; e.g. corner 6 is (x0,
        // y1, z1).
        const int corner = i % 8;
        TZevVertex& v = data->Vertices()[i];
        v = TZevVertex{};
        v.x = corner & 1 ? x1 : x0;
        v.y = corner & 2 ? y1 : y0;
        v.z = corner & 4 ? z1 : z0;
    }
    // Copy k serves the two faces across one axis: x, then z, then y.
    const int strides[3][3] = {{4, 1, 2}, {2, 4, 1}, {1, 2, 4}};
    for (int k = 0; k < 3; ++k) {
        // s2 is the bit across which copy k's two faces lie, s1 and s4 span each face, and b is
        // the copy's first vertex.
        const int s1 = strides[k][0], s2 = strides[k][1], s4 = strides[k][2], b = 8 * k;
        // Two triangles lie on the side with the s2 bit clear and two on the side with it set; the
        // second pair is wound the other way, so the two sides' normals point opposite ways.
        const int tri[4][3] = {{b, b + s1, b + s4}, {b + s4, b + s1, b + s4 + s1}, {b + s2, b + s2 + s4, b + s2 + s1},
            {b + s2 + s4, b + s2 + s4 + s1, b + s2 + s1}};
        for (int t = 0; t < 4; ++t) {
            const int f = k * 4 + t;
            if (!data->SetFaceIndexCount(f, 3)) {
                data->Free();
                return false;
            }
            for (int c = 0; c < 3; ++c)
                data->Faces[f].Indices[c] = static_cast<uint16_t>(tri[t][c]);
        }
    }
    // Since each vertex lies on one face only, its angle-weighted normal comes out as that face's
    // normal.
    data->ComputeNormals();
    return true;
}

bool ZevMakeBoxMesh(TZevMeshData* data, const TZevVector& min, const TZevVector& max)
{
    return ZevMakeBoxMesh(data, min.x, min.y, min.z, max.x, max.y, max.z);
}

bool ZevMakeSphereMesh(TZevMeshData* data, int32_t rings, int32_t segments)
{
    if (!data)
        return false;
    // Checked in 64 bits before rings * segments is formed in 32.
    if (rings < 2 || segments < 1 || int64_t(rings) * segments > ZevMaxMeshVertices) {
        data->Free();
        return false;
    }
    // Two triangles per quad between neighbouring rings; e.g. 3 rings and 4 segments give 16 faces
    // over 12 vertices.
    const int32_t faces = 2 * (rings - 1) * segments;
    if (!data->SetVertexCount(rings * segments) || !data->SetFaceCount(faces)) {
        data->Free();
        return false;
    }
    data->VertexCount = rings * segments;
    data->FaceCount = faces;
    const float pi = 3.1415927f, twoPi = 6.2831855f;
    for (int32_t r = 0; r < rings; ++r) {
        for (int32_t s = 0; s < segments; ++s) {
            // t runs from 0 at ring 0 (the pole at z=1) to pi at the last ring (z=-1); each pole
            // is repeated once per segment.
            const float t = float(r) * pi / float(rings - 1);
            const float f = float(s) * twoPi / float(segments);
            TZevVertex& v = data->Vertices()[r * segments + s];
            // On a unit sphere about the origin the position is its own unit normal, so
            // ComputeNormals is not needed.
            v.x = v.nx = std::cos(f) * std::sin(t);
            v.y = v.ny = std::sin(f) * std::sin(t);
            v.z = v.nz = std::cos(t);
            // u runs over [0,1) around the sphere, and v over [0,1] from pole to pole.
            v.u = f / twoPi;
            v.v = t / pi;
        }
    }
    int32_t face = 0;
    for (int32_t r = 0; r + 1 < rings; ++r) {
        for (int32_t s = 0; s < segments; ++s) {
            // s2 wraps the last segment onto segment 0, which closes each band.
            const int32_t a = r * segments + s, b = (r + 1) * segments + s, s2 = (s + 1) % segments;
            const int32_t tri[2][3] = {
                {a, b, (r + 1) * segments + s2}, {a, (r + 1) * segments + s2, r * segments + s2}};
            for (int k = 0; k < 2; ++k, ++face) {
                if (!data->SetFaceIndexCount(face, 3)) {
                    data->Free();
                    return false;
                }
                for (int c = 0; c < 3; ++c)
                    data->Faces[face].Indices[c] = static_cast<uint16_t>(tri[k][c]);
            }
        }
    }
    return true;
}
