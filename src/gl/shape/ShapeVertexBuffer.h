#pragma once
// The one GL vertex buffer of a drawable shape. It keeps a CPU copy of every vertex of the shape's
// fill and stroke tessellations in one packed array, hands out contiguous blocks of it to the
// tessellation caches (a block given back closes its gap, later blocks move down), and uploads the
// whole array with GL_DYNAMIC_DRAW at the next bind after any change.
//
// Threading: GL thread only.

#include <cstdint>
#include <vector>

#include "foundation/CacheableObject.h"
#include "foundation/math/Range.h"
#include "gl/GLBase.h"
#include "gl/shape/ShapeBufferVertex.h"

namespace Orrin::Core {

class ShapeVertexBuffer : public CacheableObject, public GLBase {
public:
    ShapeVertexBuffer();
    ~ShapeVertexBuffer() override;

    ShapeVertexBuffer(const ShapeVertexBuffer&) = delete;
    ShapeVertexBuffer& operator=(const ShapeVertexBuffer&) = delete;

    // Sets block->start to the current vertex count, grows the array by block->size zero
    // vertices and remembers the block. The Range stays the caller's.
    void allocShaderVertices(Range* block);
    // Gives a block back: its vertices are erased and every later block moves down by its size.
    // A block that is not held changes nothing; the Range keeps its values.
    void removeShaderVertices(Range* block);
    // Copies floatCount floats (six per vertex) from source into the array from vertex first.
    // A copy that would reach outside the array is refused with a warning.
    void fillShaderVertices(int first, const ShapeBufferVertex* source, int floatCount);
    // The vertex at index for writing (marks the buffer dirty); null with a log line when index
    // is outside the array.
    ShapeBufferVertex* getShaderVertex(int index);
    // Number of floats held (six per vertex).
    int getShaderVertexBufferOffset() const;
    int getVertexCount() const { return static_cast<int>(mShaderVerts->size()); }
    // Empties the array and the block list; the blocks' Ranges and the dirty flag are untouched.
    void flush();

    // The CPU copy; writers that change it in place call markDirty().
    std::vector<ShapeBufferVertex>* getShaderVertices() { return mShaderVerts; }
    const std::vector<Range*>& getBlocks() const { return *mBlocks; }
    // GL name of the buffer; kNoBuffer before the first bind.
    uint32_t getBufferName() const { return mBuffer; }

    // Uploads the whole array into the GL_ARRAY_BUFFER bound at that moment.
    void cache() override;
    // Creates the GL buffer on first use, binds it to GL_ARRAY_BUFFER and uploads the array when
    // it changed since the last upload.
    void bindShaderVertexBuffer();
    // Deletes the GL buffer and keeps the CPU copy: the next bind makes the buffer and uploads it.
    void releaseBuffer();

    static constexpr uint32_t kNoBuffer = 0xFFFFFFFFu;

private:
    std::vector<ShapeBufferVertex>* mShaderVerts;
    std::vector<Range*>* mBlocks;
    uint32_t mBuffer = kNoBuffer;
};

}  // namespace Orrin::Core
