/*
 * Turns a pair of GLSL texts into a linked GL program on first use and feeds it uniforms and
 * vertex arrays. useProgram calls buildShader while mProgram is 0, and the lookups and setters
 * test that same zero to do nothing without a program. Setters that take a name go through a
 * cached location lookup before they reach the driver. The attribute map has two roles: it holds
 * locations requested before the link and locations found after it.
 */
#include "gl/GLShader.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "foundation/CoreLog.h"
#include "gl/Driver.h"

namespace Orrin::Core {

namespace {

constexpr int kInfoLogSize = 512;
std::atomic<uint64_t> gBuildCount{0};
std::atomic<int64_t> gLivePrograms{0};

}  // namespace

// Desktop GLSL gets the precision words defined away, while GL ES gets a default float precision,
// which its fragment stage lacks, so one source text can serve both.
const char* const GLShader::kPrelude =
    "#ifndef GL_ES\n"
    "#define highp\n"
    "#define mediump\n"
    "#define lowp\n"
    "#else\n"
    "precision highp float;\n"
    "#endif\n";

GLShader::GLShader(const std::string& vertexSource, const std::string& fragmentSource)
    : mVertexSource(vertexSource), mFragmentSource(fragmentSource) {}

GLShader::~GLShader() {
    if (mProgram == 0) {
        return;
    }
    auto* gl = Driver::GL();
    GLint current = 0;
    gl->glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    // GL postpones deleting a program that is still current, so it is unbound first. Another
    // program in use is left alone.
    if (static_cast<uint32_t>(current) == mProgram) {
        gl->glUseProgram(0);
    }
    gl->glDeleteProgram(mProgram);
    gLivePrograms.fetch_sub(1, std::memory_order_relaxed);
}

void GLShader::setSource(const std::string& vertexSource, const std::string& fragmentSource) {
    mVertexSource = vertexSource;
    mFragmentSource = fragmentSource;
}

void GLShader::print() const {
    WYLogInfo("********** begin glsl shader **********");
    WYLogInfo("**********Vertex Shader:------->\n%s", mVertexSource.c_str());
    WYLogInfo("**********Fragment Shader:----->\n%s", mFragmentSource.c_str());
    WYLogInfo("********** end glsl shader **********");
}

// Has to run before the link to have an effect in GL, because buildShader hands this map over just
// before linking.
void GLShader::addAttributeBinding(const std::string& name, int location) {
    mAttributeLocations.emplace(name, location);
}

// Compiles source with the prelude inserted after its leading #extension lines. On failure the
// shader object remains the caller's to delete.
bool GLShader::compileStage(unsigned shader, const std::string& source, const char* stageName) {
    auto* gl = Driver::GL();
    // Extension directives have to come before any other token, so before the prelude.
    size_t directives = 0;
    // Each pass steps over one line that begins with the 10 characters of #extension. If that line
    // has 21 characters, its newline is at index 21 and directives becomes 22. Without a newline
    // it becomes source.size(), where compare sees an empty rest and the loop ends.
    while (source.compare(directives, 10, "#extension") == 0) {
        const size_t end = source.find('\n', directives);
        directives = end == std::string::npos ? source.size() : end + 1;
    }
    const std::string text = source.substr(0, directives) + kPrelude + source.substr(directives);
    const GLchar* strings[] = {text.c_str()};
    gl->glShaderSource(shader, 1, strings, nullptr);
    gl->glCompileShader(shader);
    GLint status = 0;
    gl->glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status == GL_TRUE) {
        return true;
    }
    char log[kInfoLogSize + 1] = {};
    GLsizei length = 0;
    gl->glGetShaderInfoLog(shader, kInfoLogSize, &length, log);
    // The reported length excludes the terminator, and clamping it to 0..512 keeps the write
    // inside the 513-byte buffer.
    log[length < 0 ? 0 : (length > kInfoLogSize ? kInfoLogSize : length)] = '\0';
    WYLogWarn("Shader %s error:\n%s\n", stageName, log);
    return false;
}

uint64_t GLShader::buildCount() { return gBuildCount.load(std::memory_order_relaxed); }

int64_t GLShader::liveProgramCount() { return gLivePrograms.load(std::memory_order_relaxed); }

// Expects mProgram to be 0, as useProgram ensures, and sets it only after a successful link, so a
// failed build can be retried.
void GLShader::buildShader() {
    gBuildCount.fetch_add(1, std::memory_order_relaxed);
    auto* gl = Driver::GL();
    const GLuint vertex = gl->glCreateShader(GL_VERTEX_SHADER);
    const GLuint fragment = gl->glCreateShader(GL_FRAGMENT_SHADER);
    // Objects of a failed attempt are released at once; the next useProgram tries again.
    if (!compileStage(vertex, mVertexSource, "vert") || !compileStage(fragment, mFragmentSource, "frag")) {
        gl->glDeleteShader(vertex);
        gl->glDeleteShader(fragment);
        return;
    }
    const GLuint program = gl->glCreateProgram();
    gl->glAttachShader(program, vertex);
    gl->glAttachShader(program, fragment);
    // Attribute locations are fixed at link time, so the requests have to be made before
    // glLinkProgram.
    for (const auto& [name, location] : mAttributeLocations) {
        gl->glBindAttribLocation(program, static_cast<GLuint>(location), name.c_str());
    }
    gl->glLinkProgram(program);
    GLint status = 0;
    gl->glGetProgramiv(program, GL_LINK_STATUS, &status);
    // A shader marked for deletion lives on while attached, so detaching lets the deletes below
    // free it. The linked program keeps its own executable and needs neither object.
    gl->glDetachShader(program, vertex);
    gl->glDetachShader(program, fragment);
    gl->glDeleteShader(vertex);
    gl->glDeleteShader(fragment);
    if (status == GL_TRUE) {
        mProgram = program;
        gLivePrograms.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    char log[kInfoLogSize + 1] = {};
    GLsizei length = 0;
    gl->glGetProgramInfoLog(program, kInfoLogSize, &length, log);
    log[length < 0 ? 0 : (length > kInfoLogSize ? kInfoLogSize : length)] = '\0';
    WYLogWarn("Program error:\n%s\n", log);
    gl->glDeleteProgram(program);
}

// With a source that does not compile, every call compiles, logs and counts again, since nothing
// records the failure.
void GLShader::useProgram() {
    if (mProgram == 0) {
        buildShader();
    }
    Driver::GL()->glUseProgram(mProgram);
}

void GLShader::unuseProgram() { Driver::GL()->glUseProgram(0); }

int GLShader::getUniformLocation(const std::string& name) {
    return cachedLocation(mUniformLocations, name, Driver::GL()->glGetUniformLocation);
}

int GLShader::getAttributeLocation(const std::string& name) {
    return cachedLocation(mAttributeLocations, name, Driver::GL()->glGetAttribLocation);
}

// Asks GL through query only when cache has no entry. The program test comes before the map
// because mAttributeLocations may already hold requested locations while no program exists.
int GLShader::cachedLocation(std::map<std::string, int>& cache, const std::string& name,
                             int (*query)(unsigned, const char*)) {
    if (mProgram == 0) {
        return -1;
    }
    auto it = cache.find(name);
    if (it != cache.end()) {
        return it->second;
    }
    // Names GL does not know are not cached, so they are asked again next time.
    const int location = query(mProgram, name.c_str());
    if (location != -1) {
        cache.emplace(name, location);
    }
    return location;
}

int GLShader::uniformFor(const std::string& name) { return mProgram == 0 ? -1 : getUniformLocation(name); }

// The sampler takes the unit's index, not its GL enum: unit 2 activates GL_TEXTURE0 + 2 and stores
// 2 in the uniform. The texture is bound even when the name is unknown, and the unit stays active
// afterwards.
void GLShader::setUniformTexture(const std::string& name, int target, int texture, int unit) {
    if (mProgram == 0) {
        return;
    }
    auto* gl = Driver::GL();
    gl->glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
    gl->glBindTexture(static_cast<GLenum>(target), static_cast<GLuint>(texture));
    setUniform1i(name, unit);
}

// The location comes from mProgram, but glUniform writes to whichever program is current, so the
// two must be the same. The other uniform setters follow this pattern.
void GLShader::setUniform1i(const std::string& name, int x) {
    if (const int l = uniformFor(name); l != -1) Driver::GL()->glUniform1i(l, x);
}
void GLShader::setUniform2i(const std::string& name, int x, int y) {
    if (const int l = uniformFor(name); l != -1) Driver::GL()->glUniform2i(l, x, y);
}
void GLShader::setUniform3i(const std::string& name, int x, int y, int z) {
    if (const int l = uniformFor(name); l != -1) Driver::GL()->glUniform3i(l, x, y, z);
}
void GLShader::setUniform4i(const std::string& name, int x, int y, int z, int w) {
    if (const int l = uniformFor(name); l != -1) Driver::GL()->glUniform4i(l, x, y, z, w);
}
void GLShader::setUniform1f(const std::string& name, float x) {
    if (const int l = uniformFor(name); l != -1) Driver::GL()->glUniform1f(l, x);
}
void GLShader::setUniform2f(const std::string& name, float x, float y) {
    if (const int l = uniformFor(name); l != -1) Driver::GL()->glUniform2f(l, x, y);
}
void GLShader::setUniform3f(const std::string& name, float x, float y, float z) {
    if (const int l = uniformFor(name); l != -1) Driver::GL()->glUniform3f(l, x, y, z);
}
void GLShader::setUniform4f(const std::string& name, float x, float y, float z, float w) {
    if (const int l = uniformFor(name); l != -1) Driver::GL()->glUniform4f(l, x, y, z, w);
}
void GLShader::setUniform2f(const std::string& name, const Vec2& v) { setUniform2f(name, v.x, v.y); }
void GLShader::setUniform3f(const std::string& name, const Vec3& v) { setUniform3f(name, v.x, v.y, v.z); }
void GLShader::setUniform4f(const std::string& name, const Vec4& v) { setUniform4f(name, v.x, v.y, v.z, v.w); }
void GLShader::setUniform4f(const std::string& name, const Color& c) { setUniform4f(name, c.r, c.g, c.b, c.a); }
void GLShader::setUniform1iv(const std::string& name, const int* data, int count) {
    if (const int l = uniformFor(name); l != -1) Driver::GL()->glUniform1iv(l, count, data);
}
// count is a number of vectors, not of ints: a count of 3 reads 6 ints from data here, and 12 in
// the four-component version.
void GLShader::setUniform2iv(const std::string& name, const int* data, int count) {
    if (const int l = uniformFor(name); l != -1) Driver::GL()->glUniform2iv(l, count, data);
}
void GLShader::setUniform3iv(const std::string& name, const int* data, int count) {
    if (const int l = uniformFor(name); l != -1) Driver::GL()->glUniform3iv(l, count, data);
}
void GLShader::setUniform4iv(const std::string& name, const int* data, int count) {
    if (const int l = uniformFor(name); l != -1) Driver::GL()->glUniform4iv(l, count, data);
}
void GLShader::setUniform1fv(const std::string& name, const float* data, int count) {
    if (const int l = uniformFor(name); l != -1) Driver::GL()->glUniform1fv(l, count, data);
}
void GLShader::setUniform2fv(const std::string& name, const float* data, int count) {
    if (const int l = uniformFor(name); l != -1) Driver::GL()->glUniform2fv(l, count, data);
}
void GLShader::setUniform3fv(const std::string& name, const float* data, int count) {
    if (const int l = uniformFor(name); l != -1) Driver::GL()->glUniform3fv(l, count, data);
}
void GLShader::setUniform4fv(const std::string& name, const float* data, int count) {
    if (const int l = uniformFor(name); l != -1) Driver::GL()->glUniform4fv(l, count, data);
}
void GLShader::setUniformMatrix4f(const std::string& name, const float* matrices, int count) {
    if (const int l = uniformFor(name); l != -1) Driver::GL()->glUniformMatrix4fv(l, count, GL_FALSE, matrices);
}
void GLShader::setUniformMatrix3f(const std::string& name, const float* matrices, int count) {
    if (const int l = uniformFor(name); l != -1) Driver::GL()->glUniformMatrix3fv(l, count, GL_FALSE, matrices);
}

// Common end of the attribute setters. GL_FALSE turns normalisation off, so an integer 5 reaches
// the shader as 5.0, and a stride of 0 means tightly packed. With no buffer bound, GL reads data
// at draw time, so the memory has to stay valid until then.
void GLShader::attributeArray(int location, int components, unsigned type, const void* data, int stride) {
    if (mProgram == 0 || location == -1) {
        return;
    }
    auto* gl = Driver::GL();
    gl->glEnableVertexAttribArray(static_cast<GLuint>(location));
    gl->glVertexAttribPointer(static_cast<GLuint>(location), components, type, GL_FALSE, stride, data);
}

void GLShader::setAttribute1fv(const std::string& name, const float* data, int stride) {
    attributeArray(getAttributeLocation(name), 1, GL_FLOAT, data, stride);
}
void GLShader::setAttribute2fv(const std::string& name, const float* data, int stride) {
    attributeArray(getAttributeLocation(name), 2, GL_FLOAT, data, stride);
}
void GLShader::setAttribute3fv(const std::string& name, const float* data, int stride) {
    attributeArray(getAttributeLocation(name), 3, GL_FLOAT, data, stride);
}
void GLShader::setAttribute4fv(const std::string& name, const float* data, int stride) {
    attributeArray(getAttributeLocation(name), 4, GL_FLOAT, data, stride);
}
void GLShader::setAttribute1iv(int location, const int* data, int stride) {
    attributeArray(location, 1, GL_INT, data, stride);
}
void GLShader::setAttribute1fv(int location, const float* data, int stride) {
    attributeArray(location, 1, GL_FLOAT, data, stride);
}
// A location of -1 is refused here too: GL would only raise GL_INVALID_VALUE for it.
void GLShader::setAttribute2fv(int location, const float* data, int stride) {
    attributeArray(location, 2, GL_FLOAT, data, stride);
}
void GLShader::setAttribute3fv(int location, const float* data, int stride) {
    attributeArray(location, 3, GL_FLOAT, data, stride);
}
void GLShader::setAttribute4fv(int location, const float* data, int stride) {
    attributeArray(location, 4, GL_FLOAT, data, stride);
}

void GLShader::disableVertexAttributeArray(const std::string& name) {
    disableVertexAttributeArray(getAttributeLocation(name));
}

// The enabled flag belongs to GL's vertex array state, not to the program, so an array stays on
// for later draws with other programs until it is disabled.
void GLShader::disableVertexAttributeArray(int location) {
    if (mProgram == 0 || location == -1) {
        return;
    }
    Driver::GL()->glDisableVertexAttribArray(static_cast<GLuint>(location));
}

void GLShader::setUniformMatrix4f(const std::string& name, const Mat4& matrix, int count) {
    setUniformMatrix4f(name, matrix.elements, count);
}

// Unlike the raw matrix overload, this one reads the data itself, so it rejects null and a count
// of 0 or less; a negative count would otherwise become a huge vector size.
void GLShader::setUniformMatrix3f(const std::string& name, const Affine* affines, int count) {
    const int l = uniformFor(name);
    if (l == -1 || affines == nullptr || count <= 0) {
        return;
    }
    // Nine floats per matrix, so affine i starts at i * 9: with a count of 2 the second fills
    // elements 9 to 17 of 18.
    std::vector<float> expanded(static_cast<size_t>(count) * 9);
    for (int i = 0; i < count; ++i) {
        const Affine& m = affines[i];
        // With a = 2, d = 3, tx = 10, ty = 20 and b = c = 0 the columns are (2, 0, 0), (0, 3, 0),
        // (10, 20, 1), which take the point (1, 1) to (12, 23).
        const float columns[9] = {m.a, m.b, 0.0f, m.c, m.d, 0.0f, m.tx, m.ty, 1.0f};
        std::copy(columns, columns + 9, expanded.begin() + static_cast<ptrdiff_t>(i) * 9);
    }
    Driver::GL()->glUniformMatrix3fv(l, count, GL_FALSE, expanded.data());
}

}  // namespace Orrin::Core
