#pragma once
// The fragment stage of the face reshape warps, written for one landmark layout: which points
// the eight warps read (mouth, nose width, nose length, face lift, face shave, chin, eyes,
// forehead) and how many face slots the program holds. Faces run through the warps in slot
// order, each on the coordinate the one before produced; the first face lifts the forehead, the
// others enlarge it under an angular mask.
//
// Uniforms: "texture_v1e", "flip" (the input is read upright), "viewPort" (the canvas in
// template pixels), "inputOrigin" and "inputSize" (where the input's canvas lies in the output's,
// and its size, template pixels: the output may be a part of it), "numFaces", the eight strengths, and per slot k "landmarks<k>" (vec2 per
// point), "leftEyeCenter<k>", "rightEyeCenter<k>", "eyeDistance<k>".
//
// Threading: text only; any thread.

#include <string>

namespace Orrin::Core {

struct FaceWarpTopology {
    int points = 0;
    int eyeLeftA = 0, eyeLeftB = 0, eyeLeftTop = 0, eyeLeftBottom = 0;  // centre x from A, B; y from top, bottom
    int eyeRightA = 0, eyeRightB = 0, eyeRightTop = 0, eyeRightBottom = 0;
    int mouthLeft = 0, mouthRight = 0, mouthTop = 0, mouthBottom = 0;
    int noseWingLeft = 0, noseWingRight = 0, noseCentreA = 0, noseCentreB = 0;
    int noseTip = 0, noseTop = 0, noseBase = 0, noseBaseA = 0, noseBaseB = 0;
    int cheekLeft = 0, cheekRight = 0, cheekTarget = 0, jawLeft = 0, jawRight = 0, jawTarget = 0;
    int chinSideLeft = 0, chinSideRight = 0, chinMidA = 0, chinMidB = 0;
    int chin = 0, chinTarget = 0;
    int browLeft = 0, browRight = 0, templeLeft = 0, templeRight = 0;

    // The face-mesh layout of 468 points and the older layout of 68.
    static const FaceWarpTopology& mesh468();
    static const FaceWarpTopology& points68();
};

class FaceWarpShader {
public:
    static std::string fragmentSource(const FaceWarpTopology& topology, int slots);
};

}  // namespace Orrin::Core
