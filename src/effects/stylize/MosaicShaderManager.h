#pragma once
// The programs of one mosaic effect, generated from a three-part key (cell shape, transition
// type, feathered front) and kept per key, so that a key met before costs no compile. Shape 1
// draws square cells, 2 triangular ones, any other shape no cells (the picture alone). Transition
// 1 sweeps a straight front, 2 a radial one that removes the outer cells first, 3 one that
// removes the inner cells first; any other value only dissolves at random.
//
// Threading: the GL thread of the owning effect; one instance per effect and context.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Orrin::Core {

class GLShader;

struct MosaicRenderParam {
    int32_t shapeType = 1;
    int32_t transitionType = 1;
    bool feathered = false;

    bool operator==(const MosaicRenderParam& other) const = default;
};

class MosaicShaderManager {
public:
    MosaicShaderManager();
    ~MosaicShaderManager();
    MosaicShaderManager(const MosaicShaderManager&) = delete;
    MosaicShaderManager& operator=(const MosaicShaderManager&) = delete;

    // The key's program, made on the first request (built by GLShader at its first use).
    GLShader* getShader(const MosaicRenderParam& param);
    // Deletes every program (on the GL thread).
    void purgeAllShaders();
    size_t size() const { return mEntries.size(); }

    // A new program of the key's texts: position at 0, inCoords at 1.
    static std::unique_ptr<GLShader> createShader(const MosaicRenderParam& param);
    static std::string fragmentText(const MosaicRenderParam& param);

private:
    std::vector<std::pair<MosaicRenderParam, std::unique_ptr<GLShader>>> mEntries;
};

}  // namespace Orrin::Core
