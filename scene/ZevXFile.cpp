/*
 * Turns the text of a .x file into a tree of frames that hold polygon meshes. ReadXText parses the
 * text into records with ZevParseXText and logs the parser's error or warnings. BuildFrame then
 * walks the root record, making each mesh with BuildMesh and each child frame by recursion.
 * ZevLoadXFile first reads a whole file into a buffer, while ZevReadXText takes text already in
 * memory. Each builder releases what it made itself before it returns null.
 */
#include "ZevXFile.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "ZevFrame.h"
#include "ZevMesh.h"
#include "ZevStream.h"
#include "ZevString.h"
#include "ZevTextureName.h"
#include "ZevXFileParser.h"

namespace {

// Fills a new mesh from one parsed record. It returns null, after releasing the mesh, when the
// object cannot be made or its vertex, face or index storage cannot be set.
TZevPolygonMesh* BuildMesh(const TZevXMeshRecord& record, const char* fileName)
{
    TZevLSObj* made = CreateObjectByName("TZevPolygonMesh");
    auto* mesh = dynamic_cast<TZevPolygonMesh*>(made);
    if (!mesh) {
        if (made)
            made->Release();
        return nullptr;
    }
    mesh->SetName(record.Name.c_str());
    if (fileName)
        mesh->SourceFile = fileName;
    const int32_t nV = int32_t(record.VertexCount), nF = int32_t(record.FaceCounts.size());
    if (!mesh->SetFaceAndVertexCount(nV, nF)) {
        mesh->Release();
        return nullptr;
    }
    TZevMeshData* g = mesh->Geometry;
    if (nV > 0)
        std::memcpy(g->VertexArray, record.Vertices.data(), size_t(nV) * sizeof(TZevVertex));
    g->VertexCount = nV;
    // The faces' indices lie one after another in FaceIndices, so corner is where the current face
    // starts. With FaceCounts {3, 4}, face 0 copies indices 0 to 2, face 1 copies 3 to 6, and
    // corner ends at 7.
    size_t corner = 0;
    for (int32_t f = 0; f < nF; ++f) {
        const uint32_t n = record.FaceCounts[size_t(f)];
        if (!g->SetFaceIndexCount(f, n)) {
            mesh->Release();
            return nullptr;
        }
        if (n > 0)
            std::memcpy(g->Faces[f].Indices, &record.FaceIndices[corner], n * sizeof(uint16_t));
        corner += n;
        // FaceCount grows with each face filled, so at any return it counts only the faces whose
        // indices were copied.
        g->FaceCount = f + 1;
    }
    if (record.Material.Present) {
        // The material is copied byte for byte, so its record must be exactly as large as
        // TZevMaterial; any difference stops the compile.
        static_assert(sizeof(TZevMaterial) == sizeof record.Material.Values);
        std::memcpy(&mesh->Material, record.Material.Values, sizeof record.Material.Values);
        // The texture's file part only; a material without texture takes the entry of the empty name.
        mesh->SetTextureName(ExtractFileName(record.Material.TextureName.c_str()).CStr());
    }
    mesh->UpdateBounds();
    return mesh;
}

// Builds a frame with its matrix, its meshes as visuals and its child frames, depth first; on any
// failure the frame is released and null is returned.
TZevFrame* BuildFrame(const TZevXFrameRecord& record, const char* fileName)
{
    TZevLSObj* made = CreateObjectByName("TZevFrame");
    auto* frame = dynamic_cast<TZevFrame*>(made);
    if (!frame) {
        if (made)
            made->Release();
        return nullptr;
    }
    frame->SetName(record.Name.c_str());
    frame->LocalMatrix = TZevMatrix(record.Matrix);
    for (const TZevXMeshRecord& m : record.Meshes) {
        TZevPolygonMesh* mesh = BuildMesh(m, fileName);
        if (!mesh) {
            frame->Release();
            return nullptr;
        }
        frame->AddVisual(mesh);
        // Drops the reference that CreateObjectByName gave this builder once the frame has been
        // given the mesh.
        mesh->Release();
    }
    // Nesting is bounded by the reader (ZevXMaxFrameDepth).
    for (const TZevXFrameRecord& c : record.Children) {
        TZevFrame* child = BuildFrame(c, fileName);
        // A child that was built but could not be added is released here.
        if (!child || !frame->AddChild(child)) {
            if (child)
                child->Release();
            frame->Release();
            return nullptr;
        }
    }
    return frame;
}

} // namespace

namespace {

// The frame tree of a text; each line it logs names `fileName` when there is one, since a scene loads many files.
TZevFrame* ReadXText(const char* text, size_t size, const char* fileName)
{
    // Every log line starts with this: fileName "ship.x" gives `ZevLoadXFile: "ship.x": `, and no
    // fileName gives `ZevLoadXFile: `.
    const std::string prefix =
        fileName ? std::string("ZevLoadXFile: \"") + fileName + "\": " : std::string("ZevLoadXFile: ");
    TZevXFileContents contents;
    std::string error;
    if (!ZevParseXText(text, size, contents, error)) {
        ZevDebugLog((prefix + error + "\n").c_str());
        return nullptr;
    }
    // Warnings do not stop the load; each one becomes its own log line.
    for (const std::string& warning : contents.Warnings)
        ZevDebugLog((prefix + warning + "\n").c_str());
    return BuildFrame(contents.Root, fileName);
}

} // namespace

TZevFrame* ZevReadXText(const char* text, size_t size)
{
    return ReadXText(text, size, nullptr);
}

TZevFrame* ZevLoadXFile(const char* fileName)
{
    if (!fileName)
        return nullptr;
    // A file that is not there has its line from the file class already; one that is there but gives nothing is
    // refused with a line of its own.
    TZevFile in(fileName, "rb");
    if (!in.IsOpen())
        return nullptr;
    const std::int32_t length = in.GetSize();
    TZevBufferStream file;
    if (length > 0)
        file.SetData(nullptr, length);
    if (length <= 0 || file.size != length || !in.Read(file.data, length)) {
        // Only a size of exactly zero logs "empty"; a negative size, a buffer of another size or a
        // failed read all log "cannot be read".
        const char* why = length == 0 ? "the file is empty" : "the file cannot be read";
        ZevDebugLog((std::string("ZevLoadXFile: \"") + fileName + "\": " + why + "\n").c_str());
        return nullptr;
    }
    return ReadXText(file.data, size_t(file.size), fileName);
}
