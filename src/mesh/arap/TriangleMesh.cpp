/*
 * Stores and edits mesh attributes as flat arrays, where entry i of an array with n values an
 * entry starts at element i * n. Writes of whole entries go through two helpers, one that
 * overwrites (growing the array on request) and one that appends and derives the new index from
 * the array's length. Vertex and triangle counts are never stored: they come from the lengths of
 * the position and index arrays, so resizing either array changes them at once. Corner queries
 * first look up a triangle's three vertex indices and then read the vertex arrays, which must hold
 * those entries.
 */
#include "mesh/arap/TriangleMesh.h"

#include <algorithm>
#include <cmath>

#include "mesh/wml/Math.h"

namespace Orrin::Core::ARAP {

namespace {

constexpr size_t kVertexFloats = 4;
constexpr size_t kTexFloats = 2;
constexpr size_t kTriangleIndices = 3;
constexpr size_t kTriTexFloats = 6;

// Overwrites entry i, or does nothing for null values. Without grow there is no bounds check, so
// the entry must exist. With grow, skipped entries are filled with zeros: writing entry 5 of four
// floats into an empty array resizes it to 24, leaving entries 0 to 4 zero. The values must not
// point into the array itself, since a resize may move its storage.
template <class T>
void writeEntry(std::vector<T>& array, uint32_t i, const T* values, size_t count, bool grow) {
    if (values == nullptr) return;
    const size_t first = static_cast<size_t>(i) * count;
    if (grow && array.size() < first + count) array.resize(first + count, T{});
    std::copy(values, values + count, array.begin() + static_cast<std::ptrdiff_t>(first));
}

// The index of the entry just appended to an array of count values an entry.
template <class T>
uint32_t appendEntry(std::vector<T>& array, const T* values, size_t count) {
    array.insert(array.end(), values, values + count);
    // The length must be a whole number of entries for this to hold: 12 floats at four an entry
    // give 12 / 4 - 1 = 2, the third entry.
    return static_cast<uint32_t>(array.size() / count - 1);
}

Wml::Vector3 readVector3(const std::vector<float>& array, uint32_t i) {
    const size_t first = static_cast<size_t>(i) * kVertexFloats;
    return {array[first], array[first + 1], array[first + 2]};
}

// Leaves the entry's fourth float as it was, so an entry created by zero filling keeps a fourth
// float of 0 after this.
void writeVector3(std::vector<float>& array, uint32_t i, const Wml::Vector3& v) {
    const size_t first = static_cast<size_t>(i) * kVertexFloats;
    array[first] = v.X();
    array[first + 1] = v.Y();
    array[first + 2] = v.Z();
}

}  // namespace

TriangleMesh::TriangleMesh(uint32_t vertexCountHint, uint32_t triangleCountHint) {
    if (vertexCountHint != 0) {
        mVertexData.reserve(vertexCountHint);
        mNormalData.reserve(vertexCountHint);
        mColorData.reserve(vertexCountHint);
        mTexCoordData.reserve(vertexCountHint);
    }
    if (triangleCountHint != 0) mTriangleData.reserve(triangleCountHint);
}

TriangleMesh::~TriangleMesh() = default;

uint32_t TriangleMesh::GetNumVertices() const { return static_cast<uint32_t>(mVertexData.size() / kVertexFloats); }

uint32_t TriangleMesh::GetNumTriangles() const {
    return static_cast<uint32_t>(mTriangleData.size() / kTriangleIndices);
}

// Compares entry counts, not contents: 8 texture floats match 16 position floats, four entries
// each. A mesh without vertices and texture coordinates also gives true, because 0 equals 0.
bool TriangleMesh::HasVertexTextureCoords() const { return mTexCoordData.size() / kTexFloats == GetNumVertices(); }

// Also true for a mesh with neither triangles nor such data. EraseTriangles shortens only the
// index array, so dropping 1 of 10 textured triangles leaves 10 entries against 9 triangles and
// this turns false.
bool TriangleMesh::HasTriangleTextureCoords() const {
    return mTriTexCoordData.size() / kTriTexFloats == GetNumTriangles();
}

void TriangleMesh::SetVertexData(uint32_t i, const float* position, const float* normal, const float* color,
                                 const float* texture) {
    writeEntry(mVertexData, i, position, kVertexFloats, false);
    writeEntry(mNormalData, i, normal, kVertexFloats, false);
    writeEntry(mColorData, i, color, kVertexFloats, false);
    writeEntry(mTexCoordData, i, texture, kTexFloats, false);
}

// Each array grows on its own, so one whose pointer is null stays at its old length and can fall
// behind the positions.
void TriangleMesh::AddVertexData(uint32_t i, const float* position, const float* normal, const float* color,
                                 const float* texture) {
    writeEntry(mVertexData, i, position, kVertexFloats, true);
    writeEntry(mNormalData, i, normal, kVertexFloats, true);
    writeEntry(mColorData, i, color, kVertexFloats, true);
    writeEntry(mTexCoordData, i, texture, kTexFloats, true);
}

// Each append overwrites index, so the result is also the vertex index only while the arrays given
// are in step with the positions. All four floats come from the caller, including the fourth.
uint32_t TriangleMesh::AppendVertexData(const float* position, const float* normal, const float* color,
                                        const float* texture) {
    uint32_t index = 0;
    if (position != nullptr) index = appendEntry(mVertexData, position, kVertexFloats);
    if (normal != nullptr) index = appendEntry(mNormalData, normal, kVertexFloats);
    if (color != nullptr) index = appendEntry(mColorData, color, kVertexFloats);
    if (texture != nullptr) index = appendEntry(mTexCoordData, texture, kTexFloats);
    return index;
}

uint32_t TriangleMesh::AppendVertexData(const Wml::Vector3* position, const Wml::Vector3* normal, bool flipNormal,
                                        const Wml::Vector2* texture, const Wml::Vector3* color) {
    uint32_t index = 0;
    if (position != nullptr) {
        const float p[4] = {position->X(), position->Y(), position->Z(), 1.0f};
        index = appendEntry(mVertexData, p, kVertexFloats);
    }
    if (normal != nullptr) {
        // Only x, y and z take the sign; the fourth float stays 1 for flipped normals too.
        const float s = flipNormal ? -1.0f : 1.0f;
        const float n[4] = {s * normal->X(), s * normal->Y(), s * normal->Z(), 1.0f};
        index = appendEntry(mNormalData, n, kVertexFloats);
    }
    if (color != nullptr) {
        const float c[4] = {color->X(), color->Y(), color->Z(), 1.0f};
        index = appendEntry(mColorData, c, kVertexFloats);
    }
    if (texture != nullptr) {
        const float uv[2] = {texture->X(), texture->Y()};
        // The returned index is deliberately not assigned here, unlike in the raw pointer
        // overload: a call that gives only a texture coordinate returns 0.
        appendEntry(mTexCoordData, uv, kTexFloats);
    }
    return index;
}

// The position doubles as the colour, so the colour array gains an entry with each vertex. The
// index returned is that of the colour entry, which is the vertex's index as long as colours and
// positions are in step. Texture coordinates get no entry, nor do normals when the pointer is
// null.
uint32_t TriangleMesh::AppendVertex(const Wml::Vector3& position, const Wml::Vector3* normal) {
    return AppendVertexData(&position, normal, false, nullptr, &position);
}

void TriangleMesh::SetVertex(uint32_t i, const Wml::Vector3& position) { writeVector3(mVertexData, i, position); }

void TriangleMesh::SetNormal(uint32_t i, const Wml::Vector3& normal) { writeVector3(mNormalData, i, normal); }

void TriangleMesh::SetTriangleData(uint32_t t, const uint32_t* indices) {
    writeEntry(mTriangleData, t, indices, kTriangleIndices, false);
}

void TriangleMesh::AddTriangleData(uint32_t t, const uint32_t* indices) {
    writeEntry(mTriangleData, t, indices, kTriangleIndices, true);
}

uint32_t TriangleMesh::AppendTriangleData(const uint32_t* indices) {
    if (indices == nullptr) return 0;
    return appendEntry(mTriangleData, indices, kTriangleIndices);
}

// The corners are stored without a check against the vertex count, so they may name vertices that
// are appended later, but these must exist before the corners are read through.
uint32_t TriangleMesh::AppendTriangle(uint32_t a, uint32_t b, uint32_t c) {
    const uint32_t indices[3] = {a, b, c};
    return AppendTriangleData(indices);
}

void TriangleMesh::SetTriangle(uint32_t t, const uint32_t indices[3]) { SetTriangleData(t, indices); }

// Triangle t must already exist; the result is a constant and says nothing about the indices.
bool TriangleMesh::SetTriangle(uint32_t t, uint32_t a, uint32_t b, uint32_t c) {
    const uint32_t indices[3] = {a, b, c};
    SetTriangleData(t, indices);
    return true;
}

// The three pointers are read straight away, so unlike the other Add methods this one does not
// accept null.
void TriangleMesh::AddTriTexCoordData(uint32_t t, const float* uv0, const float* uv1, const float* uv2) {
    const float values[kTriTexFloats] = {uv0[0], uv0[1], uv1[0], uv1[1], uv2[0], uv2[1]};
    writeEntry(mTriTexCoordData, t, values, kTriTexFloats, true);
}

void TriangleMesh::GetVertex(uint32_t i, Wml::Vector3& position, Wml::Vector3* normal) const {
    position = readVector3(mVertexData, i);
    if (normal != nullptr) *normal = readVector3(mNormalData, i);
}

void TriangleMesh::GetNormal(uint32_t i, Wml::Vector3& normal) const { normal = readVector3(mNormalData, i); }

void TriangleMesh::GetTextureCoords(uint32_t i, Wml::Vector2& uv) const {
    const size_t first = static_cast<size_t>(i) * kTexFloats;
    uv = Wml::Vector2(mTexCoordData[first], mTexCoordData[first + 1]);
}

// Looks up the per-vertex coordinates through the triangle's corners; GetTriTexCoords reads the
// separate per-triangle array instead, where a shared vertex can have different coordinates in
// each triangle.
void TriangleMesh::GetTextureCoords(uint32_t t, Wml::Vector2 uv[3]) const {
    uint32_t corners[3];
    GetTriangle(t, corners);
    for (int k = 0; k < 3; ++k) GetTextureCoords(corners[k], uv[k]);
}

void TriangleMesh::GetTriTexCoords(uint32_t t, Wml::Vector2& uv0, Wml::Vector2& uv1, Wml::Vector2& uv2) const {
    // Six floats a triangle, u before v for each corner: triangle 2 starts at float 12.
    const float* v = mTriTexCoordData.data() + static_cast<size_t>(t) * kTriTexFloats;
    uv0 = Wml::Vector2(v[0], v[1]);
    uv1 = Wml::Vector2(v[2], v[3]);
    uv2 = Wml::Vector2(v[4], v[5]);
}

void TriangleMesh::GetTriangle(uint32_t t, uint32_t indices[3]) const {
    const uint32_t* v = mTriangleData.data() + static_cast<size_t>(t) * kTriangleIndices;
    std::copy(v, v + kTriangleIndices, indices);
}

// Calls the virtual GetTriangle, GetVertex and GetNormal, so a subclass that overrides them
// changes what this returns. Normals are read only when asked for, which keeps this usable on a
// mesh that has none.
void TriangleMesh::GetTriangle(uint32_t t, Wml::Vector3 positions[3], Wml::Vector3* normals) const {
    uint32_t corners[3];
    GetTriangle(t, corners);
    for (int k = 0; k < 3; ++k) GetVertex(corners[k], positions[k]);
    if (normals != nullptr) {
        for (int k = 0; k < 3; ++k) GetNormal(corners[k], normals[k]);
    }
}

void TriangleMesh::GetTriangleNormals(uint32_t t, Wml::Vector3 normals[3]) const {
    uint32_t corners[3];
    GetTriangle(t, corners);
    for (int k = 0; k < 3; ++k) GetNormal(corners[k], normals[k]);
}

// The value 0x3f is 1 + 2 + 4 + 8 + 16 + 32, the six array bits. The u suffix matters: a plain int
// would convert equally well to uint32_t and to bool, making the call ambiguous with Clear(bool).
void TriangleMesh::Clear() { Clear(0x3fu); }

// Emptying a vector keeps its capacity, so refilling to the same size needs no new allocation.
void TriangleMesh::Clear(uint32_t mask) {
    if (mask & kVertices) mVertexData.clear();
    if (mask & kNormals) mNormalData.clear();
    if (mask & kColors) mColorData.clear();
    if (mask & kTexCoords) mTexCoordData.clear();
    if (mask & kTriangles) mTriangleData.clear();
    if (mask & kTriTexCoords) mTriTexCoordData.clear();
}

void TriangleMesh::Reserve(uint32_t mask, uint32_t n) {
    const size_t count = n;
    if (mask & kVertices) mVertexData.reserve(count * kVertexFloats);
    if (mask & kNormals) mNormalData.reserve(count * kVertexFloats);
    if (mask & kColors) mColorData.reserve(count * kVertexFloats);
    if (mask & kTexCoords) mTexCoordData.reserve(count * kTexFloats);
    if (mask & kTriangles) mTriangleData.reserve(count * kTriangleIndices);
    if (mask & kTriTexCoords) mTriTexCoordData.reserve(count * kTriTexFloats);
}

// Growing appends zeros, fourth floats included, and shrinking drops entries from the end. The
// same n applies to each selected array: 10 with kVertices and kTriangles gives 40 floats and 30
// indices, so differing vertex and triangle counts take two calls.
void TriangleMesh::Resize(uint32_t mask, uint32_t n) {
    const size_t count = n;
    if (mask & kVertices) mVertexData.resize(count * kVertexFloats, 0.0f);
    if (mask & kNormals) mNormalData.resize(count * kVertexFloats, 0.0f);
    if (mask & kColors) mColorData.resize(count * kVertexFloats, 0.0f);
    if (mask & kTexCoords) mTexCoordData.resize(count * kTexFloats, 0.0f);
    if (mask & kTriangles) mTriangleData.resize(count * kTriangleIndices, 0u);
    if (mask & kTriTexCoords) mTriTexCoordData.resize(count * kTriTexFloats, 0.0f);
}

void TriangleMesh::GetBoundingBox(float box[6]) const {
    for (int axis = 0; axis < 3; ++axis) {
        // The limits start crossed over, so the first vertex replaces both of them and a single
        // vertex gives min equal to max.
        box[2 * axis] = Wml::Math::MAX_REAL;
        box[2 * axis + 1] = -Wml::Math::MAX_REAL;
    }
    if (mVertexData.size() < 3) return;
    for (uint32_t i = 0, n = GetNumVertices(); i < n; ++i) {
        for (int axis = 0; axis < 3; ++axis) {
            const float c = mVertexData[static_cast<size_t>(i) * kVertexFloats + axis];
            if (c < box[2 * axis]) box[2 * axis] = c;
            if (c > box[2 * axis + 1]) box[2 * axis + 1] = c;
        }
    }
}

// Compares squared lengths and takes one root at the end: sides of 3, 4 and 5 give 9, 16 and 25,
// and the result is 5. An edge shared by two triangles is simply measured twice.
float TriangleMesh::GetMaxEdgeLength() const {
    float longest = 0.0f;
    for (uint32_t t = 0, n = GetTriangleCount(); t < n; ++t) {
        Wml::Vector3 corners[3];
        GetTriangle(t, corners);
        for (int j = 0; j < 3; ++j) {
            // The modulo closes the loop: the edges are 0-1, 1-2 and 2-0.
            const float squared = Wml::Vector3(corners[j] - corners[(j + 1) % 3]).SquaredLength();
            if (squared > longest) longest = squared;
        }
    }
    return std::sqrt(longest);
}

// Compacts in place. The write slot kept never passes the read position t, so no triangle is
// overwritten before it is read. Flags {false, true, false} move triangle 2 into slot 1 and leave
// six indices. Later triangles get new indices, while vertices stay even if no triangle uses them
// any more.
void TriangleMesh::EraseTriangles(const std::vector<bool>& erase) {
    if (erase.size() != GetNumTriangles()) return;
    size_t kept = 0;
    for (size_t t = 0; t < erase.size(); ++t) {
        if (erase[t]) continue;
        for (size_t k = 0; k < kTriangleIndices; ++k) {
            mTriangleData[kept * kTriangleIndices + k] = mTriangleData[t * kTriangleIndices + k];
        }
        ++kept;
    }
    mTriangleData.resize(kept * kTriangleIndices);
}

}  // namespace Orrin::Core::ARAP
