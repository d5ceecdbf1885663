/*
 * Manages a packed vertex array in memory and its GL copy. Allocating and removing blocks reshapes
 * the array and adjusts the callers' Ranges, while writes mark it dirty; binding then creates the
 * GL buffer if needed and lets updateCache bring it up to date. Blocks are listed in array order,
 * which removal relies on.
 */
#include "gl/shape/ShapeVertexBuffer.h"

#include <algorithm>
#include <cstring>

#include "foundation/CoreLog.h"
#include "gl/Driver.h"

namespace Orrin::Core {

ShapeVertexBuffer::ShapeVertexBuffer()
    : mShaderVerts(new std::vector<ShapeBufferVertex>()), mBlocks(new std::vector<Range*>()) {}

// Makes no GL call when the buffer was never bound.
ShapeVertexBuffer::~ShapeVertexBuffer() {
    releaseBuffer();
    delete mShaderVerts;
    delete mBlocks;
}

void ShapeVertexBuffer::allocShaderVertices(Range* block) {
    if (block == nullptr) {
        return;
    }
    // A negative size is written back to the caller's Range as 0.
    block->size = std::max(block->size, 0);
    const int size = block->size;
    block->start = static_cast<int32_t>(mShaderVerts->size());
    // Growing may move the array, so pointers from getShaderVertex do not survive this call.
    mShaderVerts->resize(mShaderVerts->size() + static_cast<size_t>(size));
    // The pointer itself is kept, so the Range must outlive its entry here: removing an earlier
    // block writes through it.
    mBlocks->push_back(block);
    markDirty();
}

void ShapeVertexBuffer::removeShaderVertices(Range* block) {
    auto it = std::find(mBlocks->begin(), mBlocks->end(), block);
    if (it == mBlocks->end()) {
        return;
    }
    // With sizes 10, 6 and 4 at 0, 10 and 16, removing the second block moves the third to 10.
    for (auto later = it + 1; later != mBlocks->end(); ++later) {
        (*later)->start -= block->size;
    }
    mBlocks->erase(it);
    // A caller may have changed its Range since: erase only what lies inside the array.
    const size_t count = mShaderVerts->size();
    const size_t start = std::min(static_cast<size_t>(std::max(block->start, 0)), count);
    const size_t end = std::min(start + static_cast<size_t>(std::max(block->size, 0)), count);
    mShaderVerts->erase(mShaderVerts->begin() + static_cast<std::ptrdiff_t>(start),
                        mShaderVerts->begin() + static_cast<std::ptrdiff_t>(end));
    markDirty();
}

void ShapeVertexBuffer::fillShaderVertices(int first, const ShapeBufferVertex* source, int floatCount) {
    if (source == nullptr || floatCount <= 0) {
        return;
    }
    const size_t available = mShaderVerts->size() * 6;
    // Ending exactly at the limit is allowed: 48 floats from vertex 30 fill an array of 38
    // vertices.
    if (first < 0 || static_cast<size_t>(first) * 6 + static_cast<size_t>(floatCount) > available) {
        WYLogWarn("fillShaderVertices: %d floats from vertex %d exceed %zu vertices", floatCount, first,
                  mShaderVerts->size());
        return;
    }
    // The copy runs on across vertices, which relies on each being six packed floats beginning
    // with x.
    float* dst = &(*mShaderVerts)[static_cast<size_t>(first)].x;
    std::memcpy(dst, &source->x, static_cast<size_t>(floatCount) * sizeof(float));
    markDirty();
}

ShapeBufferVertex* ShapeVertexBuffer::getShaderVertex(int index) {
    markDirty();
    if (index >= 0 && static_cast<size_t>(index) < mShaderVerts->size()) {
        return &(*mShaderVerts)[static_cast<size_t>(index)];
    }
    WYLogInfo("mShaderVerts out of range");
    return nullptr;
}

int ShapeVertexBuffer::getShaderVertexBufferOffset() const { return static_cast<int>(mShaderVerts->size() * 6); }

// Afterwards getVertexCount is 0, so an unforced cacheShape no longer stops at its vertex check.
void ShapeVertexBuffer::flush() {
    mShaderVerts->clear();
    mBlocks->clear();
}

void ShapeVertexBuffer::cache() {
    Driver::GL()->glBufferData(GL_ARRAY_BUFFER,
                               static_cast<GLsizeiptr>(mShaderVerts->size() * sizeof(ShapeBufferVertex)),
                               mShaderVerts->data(), GL_DYNAMIC_DRAW);
}

void ShapeVertexBuffer::releaseBuffer() {
    if (mBuffer == kNoBuffer) return;
    Driver::GL()->glBindBuffer(GL_ARRAY_BUFFER, 0);
    Driver::GL()->glDeleteBuffers(1, &mBuffer);
    mBuffer = kNoBuffer;
}

void ShapeVertexBuffer::bindShaderVertexBuffer() {
    if (mBuffer == kNoBuffer) {
        Driver::GL()->glGenBuffers(1, &mBuffer);
        // A new GL buffer has no contents, so the array must be uploaded even if it has not
        // changed.
        markDirty();
    }
    // Binding comes first because cache() uploads into whichever buffer is bound.
    Driver::GL()->glBindBuffer(GL_ARRAY_BUFFER, mBuffer);
    updateCache();
}

}  // namespace Orrin::Core
