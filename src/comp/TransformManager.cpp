#include "comp/TransformManager.h"

namespace Orrin::Core {

namespace {

// The inverse of Mat4::getAEToGLConversionMatrix(width, height), written row after row.
Mat4 glToAEConversionMatrix(float width, float height) {
    return Mat4(1.0f, 0.0f, 0.0f, width * 0.5f,
                0.0f, -1.0f, 0.0f, height * 0.5f,
                0.0f, 0.0f, -1.0f, 0.0f,
                0.0f, 0.0f, 0.0f, 1.0f, false);
}

}  // namespace

Mat4 TransformManager::ConvertCoordinateFrom2DTo3D(const Mat4& m, float width, float height) {
    return Mat4::getAEToGLConversionMatrix(width, height) * m * glToAEConversionMatrix(width, height);
}

Mat4 TransformManager::ConvertCoordinateFrom3DTo2D(const Mat4& m, float width, float height) {
    return glToAEConversionMatrix(width, height) * m * Mat4::getAEToGLConversionMatrix(width, height);
}

}  // namespace Orrin::Core
