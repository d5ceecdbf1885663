/*
 * Holds a switch and eight integer strengths, and compares two such sets.
 */
#pragma once
// The face-reshape strengths of a camera template's camera layers ("WY_Face_ReShape_Mediapipe").
// A plain value.

namespace Orrin::Core {

struct FaceReshapeSettings {
    bool enabled = false;
    int smallChin = 0;
    int bigEye = 0;
    int chinStrength = 0;
    int smallFace = 0;
    int smallMouth = 0;
    int noseStrength = 0;
    int noseWidth = 0;
    int foreHeadStrength = 0;

    // A field added to the struct has to be added here too, or two sets differing only in that
    // field count as equal; operator== follows from this one.
    bool operator!=(const FaceReshapeSettings& o) const {
        return enabled != o.enabled || smallChin != o.smallChin || bigEye != o.bigEye ||
               chinStrength != o.chinStrength || smallFace != o.smallFace || smallMouth != o.smallMouth ||
               noseStrength != o.noseStrength || noseWidth != o.noseWidth || foreHeadStrength != o.foreHeadStrength;
    }
    bool operator==(const FaceReshapeSettings& o) const { return !(*this != o); }
};

}  // namespace Orrin::Core
