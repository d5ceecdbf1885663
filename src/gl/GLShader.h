#pragma once
// A GL program built lazily from vertex and fragment source (given without a precision
// statement), with uniform and attribute locations cached by name. Compile and link failures are
// logged at warning level; the shader then stays unbuilt and every setter does nothing.
//
// Threading: only on the thread whose GL context is current.

#include <cstdint>
#include <map>
#include <string>

#include "gl/GLBase.h"

#include "foundation/math/Affine.h"
#include "foundation/math/Color.h"
#include "foundation/math/Mat4.h"
#include "foundation/math/Vec2.h"
#include "foundation/math/Vec3.h"
#include "foundation/math/Vec4.h"

namespace Orrin::Core {

class GLShader : public GLBase {
public:
    GLShader(const std::string& vertexSource, const std::string& fragmentSource);
    ~GLShader() override;

    GLShader(const GLShader&) = delete;
    GLShader& operator=(const GLShader&) = delete;

    // Put in front of both stages at build time.
    static const char* const kPrelude;

    // Replaces both texts; a program already built is kept.
    void setSource(const std::string& vertexSource, const std::string& fragmentSource);
    void print() const;

    // Registers an attribute location for the next build; a name already registered keeps its
    // earlier location.
    void addAttributeBinding(const std::string& name, int location);

    void buildShader();
    // Builds attempted in this process so far (on every thread): shows whether a cache of
    // programs spared a compile.
    static uint64_t buildCount();
    // Programs built and not yet deleted in this process: shows whether their users give them back.
    static int64_t liveProgramCount();
    // Builds when needed, then makes the program current (program 0 when the build failed).
    void useProgram();
    void unuseProgram();

    uint32_t program() const { return mProgram; }
    const std::string& vertexSource() const { return mVertexSource; }
    const std::string& fragmentSource() const { return mFragmentSource; }

    // -1 without a program or when GL does not know the name; found locations are cached.
    int getUniformLocation(const std::string& name);
    int getAttributeLocation(const std::string& name);

    // Binds texture to target on unit and points the sampler uniform at the unit.
    void setUniformTexture(const std::string& name, int target, int texture, int unit);

    // Uniform setters act on the program in use (call useProgram first); they do nothing without a
    // program or for an unknown name.
    void setUniform1i(const std::string& name, int x);
    void setUniform2i(const std::string& name, int x, int y);
    void setUniform3i(const std::string& name, int x, int y, int z);
    void setUniform4i(const std::string& name, int x, int y, int z, int w);
    void setUniform1f(const std::string& name, float x);
    void setUniform2f(const std::string& name, float x, float y);
    void setUniform3f(const std::string& name, float x, float y, float z);
    void setUniform4f(const std::string& name, float x, float y, float z, float w);
    void setUniform2f(const std::string& name, const Vec2& v);
    void setUniform3f(const std::string& name, const Vec3& v);
    void setUniform4f(const std::string& name, const Vec4& v);
    void setUniform4f(const std::string& name, const Color& c);  // (r, g, b, a)
    void setUniform1iv(const std::string& name, const int* data, int count);
    void setUniform2iv(const std::string& name, const int* data, int count);
    void setUniform3iv(const std::string& name, const int* data, int count);
    void setUniform4iv(const std::string& name, const int* data, int count);
    void setUniform1fv(const std::string& name, const float* data, int count);
    void setUniform2fv(const std::string& name, const float* data, int count);
    void setUniform3fv(const std::string& name, const float* data, int count);
    void setUniform4fv(const std::string& name, const float* data, int count);
    // count column-major 4x4 matrices, handed to GL as stored.
    void setUniformMatrix4f(const std::string& name, const float* matrices, int count);
    // count column-major 3x3 matrices, handed to GL as stored.
    void setUniformMatrix3f(const std::string& name, const float* matrices, int count);
    // matrix is the first of count contiguous matrices, handed to GL as stored.
    void setUniformMatrix4f(const std::string& name, const Mat4& matrix, int count);
    // Each Affine {a, c, tx, b, d, ty} becomes the 3x3 columns (a, b, 0), (c, d, 0), (tx, ty, 1).
    void setUniformMatrix3f(const std::string& name, const Affine* affines, int count);

    // Vertex attribute arrays: enable the array and point it at data (an offset into the bound
    // buffer when one is bound); stride in bytes. Nothing without a program or for location -1.
    void setAttribute1fv(const std::string& name, const float* data, int stride);
    void setAttribute2fv(const std::string& name, const float* data, int stride);
    void setAttribute3fv(const std::string& name, const float* data, int stride);
    void setAttribute4fv(const std::string& name, const float* data, int stride);
    void setAttribute1iv(int location, const int* data, int stride);
    void setAttribute1fv(int location, const float* data, int stride);
    void setAttribute2fv(int location, const float* data, int stride);
    void setAttribute3fv(int location, const float* data, int stride);
    void setAttribute4fv(int location, const float* data, int stride);

    void disableVertexAttributeArray(const std::string& name);
    void disableVertexAttributeArray(int location);

private:
    // Location of name for a setter; -1 when the setter must do nothing.
    int uniformFor(const std::string& name);
    int cachedLocation(std::map<std::string, int>& cache, const std::string& name, int (*query)(unsigned, const char*));
    void attributeArray(int location, int components, unsigned type, const void* data, int stride);
    static bool compileStage(unsigned shader, const std::string& source, const char* stageName);

    std::string mVertexSource;
    std::string mFragmentSource;
    uint32_t mProgram = 0;
    std::map<std::string, int> mUniformLocations;
    std::map<std::string, int> mAttributeLocations;
};

}  // namespace Orrin::Core
