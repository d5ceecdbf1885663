#pragma once
// How the face effects read the faces that a media source's landmark graph found, without knowing
// where the landmarks come from: the platform part that loads the optional landmark library
// implements this and registers it; with nothing registered every graph has no faces.
//
// Threading: registered before rendering starts and removed after it stops; read on the drawing
// thread of the composition whose source owns the graph.

#include <cstdint>
#include <vector>

namespace Orrin::Core {

class FaceLandmarkProvider {
public:
    virtual ~FaceLandmarkProvider() = default;

    // The number of faces of the latest frame the graph processed (0 for none).
    virtual int faceCount(int64_t graph) = 0;
    // The face's points as (x, y, z) triples, x and y normalised to the frame (y from the top),
    // copied into triples; false, triples empty, when the graph gave no points for the face.
    // Whatever the library handed out is released before this returns.
    virtual bool faceLandmarks(int64_t graph, int index, std::vector<float>& triples) = 0;

    // Installs the process-wide provider (not owned; it outlives its registration). Null removes it.
    static void setInstance(FaceLandmarkProvider* provider);
    static FaceLandmarkProvider* instance();
};

}  // namespace Orrin::Core
