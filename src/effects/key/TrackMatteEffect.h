#pragma once
// Masks a layer with the picture of a separate media file: each pixel keeps its colour and has
// its alpha multiplied by a matte value read from the matte file's frame at the same texture
// position (the matte is stretched over the layer's own picture, wherever the canvas holds it;
// beyond it the matte's edge pixels reach on). Matte types: 0 luma, 1 inverted luma,
// 2 alpha, 3 inverted alpha; any other type leaves the layer as it is. The file is opened as an
// ordinary file source of the render manager (so video mattes are decoded and cached like other
// media); a file that cannot be opened reads as transparent, which hides the layer under luma and
// alpha mattes and leaves it under the inverted ones.
//
// The edit layer makes it on a track's layer and sets the file and the type; it reads no JSON
// and is not in the effect registry.
//
// Threading: the GL thread of its render manager; no locks.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "comp/RenderEffect.h"

namespace Orrin::Core {

class AVSource;
class GLShader;
class RenderAVLayer;

class TrackMatteEffect : public RenderEffect {
public:
    explicit TrackMatteEffect(RenderLayer* layer);
    TrackMatteEffect(RenderRoot* manager, bool useNewDestination);
    // Copies the matte type and file; the copy opens its own source at its first frame.
    TrackMatteEffect(const TrackMatteEffect& other);
    // Removes the matte source from the render manager and deletes it.
    ~TrackMatteEffect() override;

    void drawSelf(GLTexture texture, const TimeUnit& time) override;
    // Frees the GL objects and the matte frames held for the layer; the source stays registered.
    void unprepare() override;
    // Opens the matte source when missing or changed, builds the shader when missing or the type
    // changed, and brings the matte to time.
    void prepareForFrame(const TimeUnit& time) override;
    std::string matchName() const override { return "WY_TrackMatte"; }
    // Each pixel reads only its own input pixel and the matte at its place on the layer: a cut
    // canvas draws its part of the layer alike.
    int chainReach(const TimeUnit&) const override { return 0; }
    // The matte frame the time needs, for the frame cache.
    void generateSourceTime(const TimeUnit& time, std::map<std::string, std::vector<double>>& times) override;

    // The same file as the current source's changes nothing; another is opened at the next frame.
    void setMatteFile(const std::string& path);
    void setMatteType(int type);

    const std::string& matteFile() const { return mMatteFile; }
    int matteType() const { return mMatteType; }
    AVSource* matteSource() const { return mMatteSource; }
    const GLShader* shader() const { return mShader; }

private:
    RenderAVLayer* avLayer() const;
    void releaseSource();

    GLShader* mShader = nullptr;
    uint32_t mVertexBuffer = 0;
    AVSource* mMatteSource = nullptr;
    std::string mMatteFile;
    bool mFileChanged = true;
    int mMatteType = 0;
    bool mShaderDirty = true;
};

}  // namespace Orrin::Core
