#pragma once
// Helpers of the edit effect tests: a bare render track of any kind (text tracks included) with a
// chosen average speed, and template folders for track animations and transitions.

#include <string>

#include "../EditTestUtil.h"
#include "edit/KyEditManagerInternal.h"
#include "edit/KyRenderTrackImpl.h"

namespace effecttest {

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
