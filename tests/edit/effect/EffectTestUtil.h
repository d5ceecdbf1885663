#pragma once
// Helpers of the edit effect tests: a bare render track of any kind (text tracks included) with a
// chosen average speed, and template folders for track animations and transitions.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "edit/EditTestUtil.h"
#include "edit/KyEditManagerInternal.h"
#include "edit/KyRenderTrackImpl.h"
#include "edit/WyEditRender.h"
#include "support/GLTestContext.h"
#include "support/PictureUtil.h"

namespace effecttest {

// The drawing tests of the template effects: a silent 160 x 90, 30 fps session of 20 s and a
// scratch folder; pictures are held against the colours ImageMagick makes.
class DrawnEffectTest : public kytest::GLTest {
protected:
    static constexpr int kW = 160;
    static constexpr int kH = 90;
    static constexpr int kFps = 30;

    void SetUp() override {
        kytest::GLTest::SetUp();
        KY_REQUIRE_TOOLS("convert");
        session = edittest::newSession(kW, kH, kFps, false);
        session->setDurationInFrame(600);
    }

    // The RGBA of the picture `convert <arguments>` makes (one pixel of it).
    std::vector<uint8_t> magickColour(const std::string& arguments) {
        const std::string path = dir.file("reference.png");
        edittest::run("convert " + arguments + " '" + path + "'");
        return kytest::magickRGBA(path);
    }

    // The compositions and sources the session's renderer holds: what a template registered.
    static std::pair<size_t, size_t> registrations(KyEdit::KyRenderTrackImpl* track) {
        KyEdit::WyEditRender* render = track->editManager()->render();
        return {render->allComps().size(), render->allSources().size()};
    }

    std::unique_ptr<KyEdit::KyWYEditManager> session;
    kytest::TempDir dir;
};

// A visual track that shows nothing of its own; averageSpeed stands in for a media track's speed.
class BareTrack : public KyEdit::KyRenderTrackImpl {
public:
    BareTrack(KyEdit::KyCompositeImpl* composite, KyEdit::KyWYTrackType type, double speed = 1.0)
        : KyRenderTrackImpl(composite, type), mSpeed(speed) {}
    bool isValid() const override { return true; }
    double trackSourceDuration() const override { return 0.0; }
    double averageSpeed() const override { return mSpeed; }

private:
    double mSpeed;
};

// A template folder of a module type with the given extra members of config.json.
inline KyEdit::KyWYResource templateResource(const kytest::TempDir& dir, const std::string& name, int moduleType,
                                             KyEdit::KyWYResourceType type, const std::string& extra, int width = 100,
                                             int height = 100, int fps = 25, int frames = 50) {
    const std::string folder = dir.file(name);
    kytest::runCommand("mkdir -p '" + folder + "'");
    kytest::writeText(folder + "/config.json", R"({"version":"1.0","mod_type":)" + std::to_string(moduleType) +
                                                   R"(,"uuid":")" + name + R"(","size":[)" + std::to_string(width) +
                                                   "," + std::to_string(height) + "]" + R"(,"fps":)" +
                                                   std::to_string(fps) + R"(,"duration":)" + std::to_string(frames) +
                                                   R"(,"comps":[])" + extra + "}");
    return KyEdit::KyWYResource(type, folder);
}

inline KyEdit::KyWYResource transitionResource(const kytest::TempDir& dir, const std::string& name = "tran") {
    return templateResource(dir, name, 1, KyEdit::KyWYResourceTypeTransition, "");
}

// Two transform records rotationStep degrees apart at 1 fps, one second of animation.
inline KyEdit::KyWYResource trackAnimationResource(const kytest::TempDir& dir, const std::string& name,
                                                   double rotationStep, int width = 100) {
    const std::string step = std::to_string(rotationStep);
    return templateResource(dir, name, 5, KyEdit::KyWYResourceTypeTrackAnimation,
                            R"(,"transform":{"index":0,"value":[)"
                            R"({"a":[50,50,0],"p":[50,50,0],"s":[1,1,1],"r":0,"t":1},)"
                            R"({"a":[50,50,0],"p":[50,50,0],"s":[1,1,1],"r":)" +
                                step + R"(,"t":0.5}]})",
                            width, 100, 1, 1);
}

}  // namespace effecttest
