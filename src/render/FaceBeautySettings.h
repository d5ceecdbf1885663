#pragma once
// The skin-retouch choices of a camera template's camera layers ("WY_Face_Touch"). A plain value.

namespace Orrin::Core {

struct FaceBeautySettings {
    bool enabled = false;
    int blurAmount = 5;
    int skinColorRange = 10;
    int whiten = 30;
    int redden = 40;
    int pinking = 40;
    int skinHue = 5;  // hundredths of the hue range

    bool operator!=(const FaceBeautySettings& o) const {
        return enabled != o.enabled || blurAmount != o.blurAmount || skinColorRange != o.skinColorRange ||
               whiten != o.whiten || redden != o.redden || pinking != o.pinking || skinHue != o.skinHue;
    }
    bool operator==(const FaceBeautySettings& o) const { return !(*this != o); }
};

}  // namespace Orrin::Core
