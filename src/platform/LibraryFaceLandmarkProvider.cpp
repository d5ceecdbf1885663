/*
 * Answers face queries through two plain function pointers, turning a missing pointer, a zero
 * graph or an unusable result into zero faces or an empty list with false.
 */
#include "platform/LibraryFaceLandmarkProvider.h"

#include <cstdlib>

#include "foundation/CoreLog.h"

namespace Orrin::Core {

LibraryFaceLandmarkProvider::LibraryFaceLandmarkProvider(FaceCountFunction count, FaceLandmarksFunction landmarks)
    : mFaceCount(count), mFaceLandmarks(landmarks) {}

int LibraryFaceLandmarkProvider::faceCount(int64_t graph) {
    if (mFaceCount == nullptr || graph == 0) return 0;
    const int faces = mFaceCount(graph);
    return faces > 0 ? faces : 0;
}

bool LibraryFaceLandmarkProvider::faceLandmarks(int64_t graph, int index, std::vector<float>& triples) {
    triples.clear();
    if (mFaceLandmarks == nullptr || graph == 0) return false;
    float* points = nullptr;
    int count = 0;
    void* extra = nullptr;
    mFaceLandmarks(graph, index, &points, &count, &extra);
    // The count is in floats, three to a point, so the limit here is 3 * 100000 = 300000 values.
    const bool usable = points != nullptr && count > 0 && count <= 3 * kMaxPoints;
    if (points != nullptr && !usable) WYLogError("Face landmark library gave %d values for face %d", count, index);
    // Integer division drops an incomplete last triple: 8 values keep 6, and 2 keep none, which
    // makes the result false.
    if (usable) triples.assign(points, points + (count / 3) * 3);
    // The library hands both buffers over to the caller, who releases them with free().
    std::free(points);
    std::free(extra);
    return usable && !triples.empty();
}

}  // namespace Orrin::Core
