#pragma once
// The indexed triangle mesh of the mesh deformer, kept in flat arrays that a caller can hand to GL
// directly: four floats a vertex for positions, normals and colours, two for texture coordinates,
// three vertex indices a triangle and six texture floats a triangle. The arrays are independent;
// a caller that uses normals, colours or texture coordinates keeps them in step with the vertices.
// Reading or writing an entry that does not exist is a caller error: only the Add, Append and
// Resize operations grow the arrays.
//
// Threading: one thread at a time; the mesh takes no locks.

#include <cstdint>
#include <vector>

#include "mesh/wml/Vector2.h"
#include "mesh/wml/Vector3.h"

namespace Orrin::Core::ARAP {

class TriangleMesh {
public:
    // Array selection bits of Clear(mask), Reserve and Resize.
    enum ArrayMask : uint32_t {
        kVertices = 1,
        kNormals = 2,
        kColors = 4,
        kTexCoords = 8,
        kTriangles = 16,
        kTriTexCoords = 32,
    };

    // The hints reserve capacity only (floats of each per-vertex array, entries of the triangles).
    explicit TriangleMesh(uint32_t vertexCountHint = 0, uint32_t triangleCountHint = 0);
    virtual ~TriangleMesh();

    uint32_t GetNumVertices() const;
    uint32_t GetNumTriangles() const;
    bool HasVertexTextureCoords() const;
    bool HasTriangleTextureCoords() const;

    float* GetVertexPointer() { return mVertexData.data(); }
    float* GetNormalPointer() { return mNormalData.data(); }
    float* GetColorPointer() { return mColorData.data(); }
    float* GetTextureCoordsPointer() { return mTexCoordData.data(); }
    uint32_t* GetTrianglePointer() { return mTriangleData.data(); }
    const std::vector<float>& GetVertices() const { return mVertexData; }
    const std::vector<float>& GetTextureCoords() const { return mTexCoordData; }
    const std::vector<uint32_t>& GetTriangles() const { return mTriangleData; }
    const std::vector<float>& GetColors() const { return mColorData; }
    const std::vector<float>& GetNormals() const { return mNormalData; }
    const std::vector<float>& GetTriTexCoords() const { return mTriTexCoordData; }

    // Null pointers leave that array alone. Set: entry i must exist; Add: grows (zeros) first.
    void SetVertexData(uint32_t i, const float* position, const float* normal, const float* color,
                       const float* texture);
    void AddVertexData(uint32_t i, const float* position, const float* normal, const float* color,
                       const float* texture);
    // The index of the new texture entry when texture was given, else of the entry appended last
    // among position, normal, colour, else 0.
    uint32_t AppendVertexData(const float* position, const float* normal, const float* color, const float* texture);
    // Appends (x, y, z, 1); the normal negated when flipNormal; the colour as (r, g, b, 1). The index
    // of the entry appended last among position, normal, colour, else 0.
    uint32_t AppendVertexData(const Wml::Vector3* position, const Wml::Vector3* normal, bool flipNormal,
                              const Wml::Vector2* texture, const Wml::Vector3* color);
    void SetVertex(uint32_t i, const Wml::Vector3& position);
    void SetNormal(uint32_t i, const Wml::Vector3& normal);

    void SetTriangleData(uint32_t t, const uint32_t* indices);
    void AddTriangleData(uint32_t t, const uint32_t* indices);
    // 0 and nothing appended for a null pointer; otherwise the new triangle's index.
    uint32_t AppendTriangleData(const uint32_t* indices);
    void SetTriangle(uint32_t t, const uint32_t indices[3]);
    void AddTriTexCoordData(uint32_t t, const float* uv0, const float* uv1, const float* uv2);

    void GetTextureCoords(uint32_t i, Wml::Vector2& uv) const;
    void GetTextureCoords(uint32_t t, Wml::Vector2 uv[3]) const;
    void GetTriTexCoords(uint32_t t, Wml::Vector2& uv0, Wml::Vector2& uv1, Wml::Vector2& uv2) const;
    void GetTriangleNormals(uint32_t t, Wml::Vector3 normals[3]) const;

    void Clear();
    void Clear(uint32_t mask);
    void Reserve(uint32_t mask, uint32_t n);
    void Resize(uint32_t mask, uint32_t n);
    // min x, max x, min y, max y, min z, max z; ±MAX_REAL when there is no vertex.
    void GetBoundingBox(float box[6]) const;
    // 0 without triangles.
    float GetMaxEdgeLength() const;
    // Drops the triangles whose flag is true, keeping the order of the others; nothing when the
    // number of flags differs from the triangle count. Per-triangle texture data is not touched.
    void EraseTriangles(const std::vector<bool>& erase);

    // The interface the deformer reads a mesh through.
    virtual uint32_t AppendVertex(const Wml::Vector3& position, const Wml::Vector3* normal);
    virtual void GetVertex(uint32_t i, Wml::Vector3& position, Wml::Vector3* normal = nullptr) const;
    virtual void GetNormal(uint32_t i, Wml::Vector3& normal) const;
    virtual uint32_t GetVertexCount() const { return GetNumVertices(); }
    virtual uint32_t GetMaxVertexID() const { return GetNumVertices(); }
    virtual uint32_t AppendTriangle(uint32_t a, uint32_t b, uint32_t c);
    virtual bool SetTriangle(uint32_t t, uint32_t a, uint32_t b, uint32_t c);
    virtual void GetTriangle(uint32_t t, uint32_t indices[3]) const;
    virtual void GetTriangle(uint32_t t, Wml::Vector3 positions[3], Wml::Vector3* normals = nullptr) const;
    virtual uint32_t GetTriangleCount() const { return GetNumTriangles(); }
    virtual uint32_t GetMaxTriangleID() const { return GetNumTriangles(); }
    virtual void Clear(bool) { Clear(); }

    // Placeholders of an iteration interface that nothing implements: the make and value
    // functions give null, the equal functions false, the others do nothing.
    virtual void* ivtx_make_iterator(bool) { return nullptr; }
    virtual void* ivtx_make_iterator(void*) { return nullptr; }
    virtual void ivtx_free_iterator(void*) {}
    virtual void ivtx_set(void*, void*) {}
    virtual void ivtx_goto_next(void*) {}
    virtual bool ivtx_equal(void*, void*) { return false; }
    virtual void* ivtx_value(void*) { return nullptr; }
    virtual void* itri_make_iterator(bool) { return nullptr; }
    virtual void* itri_make_iterator(void*) { return nullptr; }
    virtual void itri_free_iterator(void*) {}
    virtual void itri_set(void*, void*) {}
    virtual void itri_goto_next(void*) {}
    virtual bool itri_equal(void*, void*) { return false; }
    virtual void* itri_value(void*) { return nullptr; }

private:
    std::vector<float> mVertexData;
    std::vector<float> mNormalData;
    std::vector<float> mColorData;
    std::vector<float> mTexCoordData;
    std::vector<uint32_t> mTriangleData;
    std::vector<float> mTriTexCoordData;
};

}  // namespace Orrin::Core::ARAP
