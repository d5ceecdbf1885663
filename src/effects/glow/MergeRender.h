#pragma once
// Adds up to five glow levels into the current target in one pass: each level's texel times its
// scale plus its bias, read at the same (unflipped) coordinate so the coarser levels are
// stretched over the whole target by linear filtering.
//
// Threading: the GL thread of the render manager that draws it; no locks.

#include <cstdint>
#include <memory>
#include <vector>

namespace Orrin::Core {

class GLShader;

struct MergeData {
    uint32_t texture = 0;
    float scale = 0.0f;
    float bias = 0.0f;

    // One record per texture (scale weights[2i], bias weights[2i + 1]) when weights holds exactly
    // two numbers per texture; otherwise none.
    static std::vector<MergeData> Alloc(const std::vector<uint32_t>& textures, const std::vector<float>& weights);
};

class MergeRender {
public:
    static constexpr int kSlots = 5;

    MergeRender();
    ~MergeRender();

    MergeRender(const MergeRender&) = delete;
    MergeRender& operator=(const MergeRender&) = delete;

    // Slots without a level get weight (0, 0) and no texture; levels past the fifth are left out.
    void draw(const std::vector<uint32_t>& textures, const std::vector<float>& weights);

private:
    std::unique_ptr<GLShader> mShader;
    uint32_t mVertexBuffer = 0;
};

}  // namespace Orrin::Core
