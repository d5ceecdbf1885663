#pragma once
// The face effects' landmark provider over the entry points of the loaded face-landmark library:
// each face's points are copied out and both buffers the library handed out are released with
// free(), as its interface asks.
//
// Threading: the entry points are set while no frame is drawn (library load and unload); the
// reads run on the drawing thread.

#include "face/FaceLandmarkProvider.h"

namespace Orrin::Core {

class LibraryFaceLandmarkProvider : public FaceLandmarkProvider {
public:
    using FaceCountFunction = int (*)(int64_t graph);
    using FaceLandmarksFunction = void (*)(int64_t graph, int index, float** points, int* count, void** extra);

    // A face with more points than this is refused: no detector gives that many.
    static constexpr int kMaxPoints = 100000;

    LibraryFaceLandmarkProvider(FaceCountFunction count, FaceLandmarksFunction landmarks);

    int faceCount(int64_t graph) override;
    bool faceLandmarks(int64_t graph, int index, std::vector<float>& triples) override;

private:
    FaceCountFunction mFaceCount = nullptr;
    FaceLandmarksFunction mFaceLandmarks = nullptr;
};

}  // namespace Orrin::Core
