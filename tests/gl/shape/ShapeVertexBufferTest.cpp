// ShapeVertexBuffer: block bookkeeping on the CPU copy and uploads to a real GL buffer.
#include <cstring>
#include <string>
#include <vector>

#include "gl/shape/ShapeBufferVertex.h"
#include "gl/shape/ShapeVertexBuffer.h"
#include "support/GLTestContext.h"
#include "support/LogCapture.h"

using namespace Orrin::Core;

namespace {

// Reads the GL buffer bound to GL_ARRAY_BUFFER back as vertices.
std::vector<ShapeBufferVertex> readBoundBuffer() {
    GLint bytes = 0;
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &bytes);
    // The buffer has to hold a whole number of vertices, since the copy below takes its full byte
    // count.
    std::vector<ShapeBufferVertex> out(static_cast<size_t>(bytes) / sizeof(ShapeBufferVertex));
    // glMapBufferRange treats a zero length as an error, so an empty buffer skips the mapping and
    // gives an empty vector.
    if (bytes > 0) {
        void* mapped = glMapBufferRange(GL_ARRAY_BUFFER, 0, bytes, GL_MAP_READ_BIT);
        // ASSERT_NE would need a function returning void, so a failed mapping is recorded here and
        // the copy is guarded separately.
        EXPECT_NE(mapped, nullptr);
        if (mapped != nullptr) {
            std::memcpy(out.data(), mapped, static_cast<size_t>(bytes));
        }
        glUnmapBuffer(GL_ARRAY_BUFFER);
    }
    return out;
}

TEST(ShapeBufferVertexTest, SetVertexWritesZAndWAndPacksSixFloats) {
    ShapeBufferVertex v;
    ShapeBufferVertex::SetVertex(&v, 1.5f, -2.0f, 0.25f, 0.75f);
    // Memory order is x, y, z, u, v, w. SetVertex takes x, y, u, v and supplies z = 0 and w = 1
    // itself.
    const float expected[6] = {1.5f, -2.0f, 0.0f, 0.25f, 0.75f, 1.0f};
    EXPECT_EQ(std::memcmp(&v, expected, sizeof(expected)), 0);
    Vec3 p = v.getPoint();
    EXPECT_EQ(p.x, 1.5f);
    EXPECT_EQ(p.y, -2.0f);
    EXPECT_EQ(p.z, 0.0f);
}

TEST(ShapeVertexBufferBlocks, AllocatesAtTheEndAndClosesGapsOnRemoval) {
    ShapeVertexBuffer buffer;
    Range a(0, 10);
    Range b(0, 20);
    // The buffer keeps the address of the Range, not a copy, and writes start through it, so a
    // Range has to stay in place while it is listed.
    buffer.allocShaderVertices(&a);
    buffer.allocShaderVertices(&b);
    EXPECT_EQ(a.start, 0);
    // b was built with start 0; allocation overwrites that with the vertex count so far, 10.
    EXPECT_EQ(b.start, 10);
    EXPECT_EQ(buffer.getVertexCount(), 30);
    // The offset counts floats, not vertices or bytes: 30 vertices of 6 floats each.
    EXPECT_EQ(buffer.getShaderVertexBufferOffset(), 180);

    // Mark b's vertices so the move can be seen.
    for (int i = 0; i < 20; ++i) {
        ShapeBufferVertex::SetVertex(buffer.getShaderVertex(b.start + i), float(i), 0, 0.5f, 1);
    }
    // Taking out a's 10 vertices shifts b's from 10..29 down to 0..19, and b.start has to follow
    // its data.
    buffer.removeShaderVertices(&a);
    EXPECT_EQ(b.start, 0);
    EXPECT_EQ(buffer.getVertexCount(), 20);
    EXPECT_EQ(a.start, 0);  // the removed Range keeps its values
    EXPECT_EQ(a.size, 10);
    ASSERT_EQ(buffer.getBlocks().size(), 1u);
    EXPECT_EQ(buffer.getBlocks()[0], &b);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ((*buffer.getShaderVertices())[i].x, float(i));
    }
}

TEST(ShapeVertexBufferBlocks, RemovingAMiddleBlockMovesOnlyLaterBlocks) {
    ShapeVertexBuffer buffer;
    Range a(0, 3), b(0, 4), c(0, 5);
    buffer.allocShaderVertices(&a);
    buffer.allocShaderVertices(&b);
    buffer.allocShaderVertices(&c);
    // The starts were 0, 3 and 7. Removing b's 4 vertices takes c from 7 to 3 and leaves a, which
    // lies before the gap, alone.
    buffer.removeShaderVertices(&b);
    EXPECT_EQ(a.start, 0);
    EXPECT_EQ(c.start, 3);
    EXPECT_EQ(buffer.getVertexCount(), 8);
    // Re-allocating puts the block at the end.
    buffer.allocShaderVertices(&b);
    EXPECT_EQ(b.start, 8);
    EXPECT_EQ(buffer.getVertexCount(), 12);
}

TEST(ShapeVertexBufferBlocks, RemovingAnUnknownOrRemovedBlockChangesNothing) {
    ShapeVertexBuffer buffer;
    Range a(0, 6), stranger(2, 3);
    buffer.allocShaderVertices(&a);
    // stranger spans vertices 2 to 4, inside a's block, so a removal that trusted its numbers
    // would leave 3 vertices instead of 6.
    buffer.removeShaderVertices(&stranger);
    EXPECT_EQ(buffer.getVertexCount(), 6);
    buffer.removeShaderVertices(&a);
    EXPECT_EQ(buffer.getVertexCount(), 0);
    // a still says size 6 after its removal, so a second removal must not subtract that from the
    // count of 0.
    buffer.removeShaderVertices(&a);
    EXPECT_EQ(buffer.getVertexCount(), 0);
    EXPECT_TRUE(buffer.getBlocks().empty());
    buffer.removeShaderVertices(nullptr);
}

TEST(ShapeVertexBufferBlocks, OutOfRangeIndexLogsAndReturnsNull) {
    ShapeVertexBuffer buffer;
    Range a(0, 4);
    buffer.allocShaderVertices(&a);
    // With 4 vertices the valid indexes are 0 to 3: this tries just below, just past and far past
    // them.
    for (int index : {-1, 4, 1000}) {
        // Starts as a non-null marker that is never dereferenced, so the nullptr below can only
        // come from the call.
        ShapeBufferVertex* v = reinterpret_cast<ShapeBufferVertex*>(1);
        std::string log = kytest::captureLog([&] { v = buffer.getShaderVertex(index); });
        EXPECT_EQ(v, nullptr) << index;
        EXPECT_NE(log.find("mShaderVerts out of range"), std::string::npos) << index << ": " << log;
    }
    std::string log = kytest::captureLog([&] { EXPECT_NE(buffer.getShaderVertex(3), nullptr); });
    EXPECT_EQ(log.find("out of range"), std::string::npos);
}

TEST(ShapeVertexBufferBlocks, FillCopiesFloatsAndRefusesOverruns) {
    ShapeVertexBuffer buffer;
    Range a(0, 3);
    buffer.allocShaderVertices(&a);
    ShapeBufferVertex src[2];
    ShapeBufferVertex::SetVertex(&src[0], 1, 2, 0, 1);
    ShapeBufferVertex::SetVertex(&src[1], 3, 4, 1, 1);
    // The first argument is a vertex index but the last counts floats: 12 floats fill vertices 1
    // and 2, and vertex 0 keeps the zeros it was allocated with.
    buffer.fillShaderVertices(1, src, 12);
    EXPECT_EQ((*buffer.getShaderVertices())[1].x, 1.0f);
    EXPECT_EQ((*buffer.getShaderVertices())[2].y, 4.0f);
    EXPECT_EQ((*buffer.getShaderVertices())[0].w, 0.0f);
    // Half a vertex: only the floats asked for.
    ShapeBufferVertex::SetVertex(&src[0], 9, 9, 9, 9);
    buffer.fillShaderVertices(0, src, 3);
    // The three floats are x, y and z. z is 0 because SetVertex wrote it so, while u stays 0
    // because the source's 9 lies beyond the count.
    EXPECT_EQ((*buffer.getShaderVertices())[0].z, 0.0f);
    EXPECT_EQ((*buffer.getShaderVertices())[0].x, 9.0f);
    EXPECT_EQ((*buffer.getShaderVertices())[0].u, 0.0f);

    std::string log = kytest::captureLog([&] {
        // Two vertices from index 2 would need index 3, one past the end. The whole copy is
        // refused, not shortened: vertex 2 keeps x = 3 instead of taking 9.
        buffer.fillShaderVertices(2, src, 12);
        buffer.fillShaderVertices(-1, src, 6);
    });
    EXPECT_NE(log.find("fillShaderVertices"), std::string::npos);
    EXPECT_EQ((*buffer.getShaderVertices())[2].x, 3.0f);
}

TEST(ShapeVertexBufferBlocks, FlushEmptiesWithoutTouchingRangesOrDirtyFlag) {
    ShapeVertexBuffer buffer;
    Range a(0, 5);
    buffer.allocShaderVertices(&a);
    // Allocation leaves the buffer dirty, so the flag is cleared first; otherwise a flush that set
    // it would go unnoticed.
    buffer.markDirty(false);
    buffer.flush();
    EXPECT_EQ(buffer.getVertexCount(), 0);
    EXPECT_TRUE(buffer.getBlocks().empty());
    EXPECT_EQ(a.start, 0);
    EXPECT_EQ(a.size, 5);
    EXPECT_FALSE(buffer.isDirty());
}

// For the tests that make GL calls; the block tests above never bind and stay on the CPU copy.
class ShapeVertexBufferGL : public kytest::GLTest {};

TEST_F(ShapeVertexBufferGL, BindCreatesUploadsOnceAndAgainAfterAChange) {
    ShapeVertexBuffer buffer;
    // The GL buffer is made by the first bind, not by the constructor or an allocation.
    EXPECT_EQ(buffer.getBufferName(), ShapeVertexBuffer::kNoBuffer);
    Range a(0, 2);
    buffer.allocShaderVertices(&a);
    ShapeBufferVertex::SetVertex(buffer.getShaderVertex(0), 1, 2, 0.5f, 1);
    ShapeBufferVertex::SetVertex(buffer.getShaderVertex(1), 3, 4, 0.5f, 1);

    buffer.bindShaderVertexBuffer();
    ASSERT_NE(buffer.getBufferName(), ShapeVertexBuffer::kNoBuffer);
    GLint bound = 0;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), buffer.getBufferName());
    EXPECT_FALSE(buffer.isDirty());
    std::vector<ShapeBufferVertex> gpu = readBoundBuffer();
    ASSERT_EQ(gpu.size(), 2u);
    EXPECT_EQ(gpu[1].x, 3.0f);
    EXPECT_EQ(gpu[1].w, 1.0f);
    GLint usage = 0;
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_USAGE, &usage);
    EXPECT_EQ(usage, GL_DYNAMIC_DRAW);

    // A change behind the buffer's back (no dirty mark) is not uploaded by a second bind: the
    // unchanged buffer is not sent again.
    (*buffer.getShaderVertices())[1].x = 42.0f;
    const GLuint name = buffer.getBufferName();
    // Unbinding first proves that the second bind binds the buffer again even when it has nothing
    // to upload.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    buffer.bindShaderVertexBuffer();
    EXPECT_EQ(buffer.getBufferName(), name);
    gpu = readBoundBuffer();
    ASSERT_EQ(gpu.size(), 2u);
    EXPECT_EQ(gpu[1].x, 3.0f);

    // A marked change is uploaded whole at the next bind.
    Range b(0, 1);
    // Allocation sets the dirty mark, so the next bind sends all 3 vertices, and the unmarked 42
    // goes along with them.
    buffer.allocShaderVertices(&b);
    buffer.bindShaderVertexBuffer();
    gpu = readBoundBuffer();
    ASSERT_EQ(gpu.size(), 3u);
    EXPECT_EQ(gpu[1].x, 42.0f);
    EXPECT_EQ(gpu[2].w, 0.0f);
}

TEST_F(ShapeVertexBufferGL, DestructorDeletesTheBufferAndUnbinds) {
    GLuint name = 0;
    {
        ShapeVertexBuffer buffer;
        // Binding creates a GL buffer even with no vertices allocated. glIsBuffer reports a name
        // only once it has been bound.
        buffer.bindShaderVertexBuffer();
        name = buffer.getBufferName();
        EXPECT_TRUE(glIsBuffer(name));
    }
    // The name was copied out because the object is gone by now; the inner scope runs the
    // destructor while the test's GL context still exists.
    EXPECT_FALSE(glIsBuffer(name));
    // Starts at -1 so that the 0 expected below has to come from the query.
    GLint bound = -1;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
    EXPECT_EQ(bound, 0);
}

}  // namespace
