#include "gl/OpenGLSuite.h"

#include <EGL/egl.h>

#include <array>
#include <cstddef>

namespace Orrin::Core {

namespace {

constexpr std::array<const char*, OpenGLSuite::kEntryCount> kEntryNames = {
    "glActiveTexture",
    "glAttachShader",
    "glBindAttribLocation",
    "glBindBuffer",
    "glBindFramebuffer",
    "glBindRenderbuffer",
    "glBindTexture",
    "glBlendColor",
    "glBlendEquation",
    "glBlendEquationSeparate",
    "glBlendFunc",
    "glBlendFuncSeparate",
    "glBufferData",
    "glBufferSubData",
    "glCheckFramebufferStatus",
    "glClear",
    "glClearColor",
    "glClearDepthf",
    "glClearStencil",
    "glColorMask",
    "glCompileShader",
    "glCompressedTexImage2D",
    "glCompressedTexSubImage2D",
    "glCopyTexImage2D",
    "glCopyTexSubImage2D",
    "glCreateProgram",
    "glCreateShader",
    "glCullFace",
    "glDeleteBuffers",
    "glDeleteFramebuffers",
    "glDeleteProgram",
    "glDeleteRenderbuffers",
    "glDeleteShader",
    "glDeleteTextures",
    "glDepthFunc",
    "glDepthMask",
    "glDepthRangef",
    "glDetachShader",
    "glDisable",
    "glDisableVertexAttribArray",
    "glDrawArrays",
    "glDrawElements",
    "glEnable",
    "glEnableVertexAttribArray",
    "glFinish",
    "glFlush",
    "glFramebufferRenderbuffer",
    "glFramebufferTexture2D",
    "glFrontFace",
    "glGenBuffers",
    "glGenerateMipmap",
    "glGenFramebuffers",
    "glGenRenderbuffers",
    "glGenTextures",
    "glGetActiveAttrib",
    "glGetActiveUniform",
    "glGetAttachedShaders",
    "glGetAttribLocation",
    "glGetBooleanv",
    "glGetBufferParameteriv",
    "glGetError",
    "glGetFloatv",
    "glGetFramebufferAttachmentParameteriv",
    "glGetIntegerv",
    "glGetProgramiv",
    "glGetProgramInfoLog",
    "glGetRenderbufferParameteriv",
    "glGetShaderiv",
    "glGetShaderInfoLog",
    "glGetShaderPrecisionFormat",
    "glGetShaderSource",
    "glGetString",
    "glGetTexParameterfv",
    "glGetTexParameteriv",
    "glGetUniformfv",
    "glGetUniformiv",
    "glGetUniformLocation",
    "glGetVertexAttribfv",
    "glGetVertexAttribiv",
    "glGetVertexAttribPointerv",
    "glHint",
    "glIsBuffer",
    "glIsEnabled",
    "glIsFramebuffer",
    "glIsProgram",
    "glIsRenderbuffer",
    "glIsShader",
    "glIsTexture",
    "glLineWidth",
    "glLinkProgram",
    "glPixelStorei",
    "glPolygonOffset",
    "glReadPixels",
    "glReleaseShaderCompiler",
    "glRenderbufferStorage",
    "glSampleCoverage",
    "glScissor",
    "glShaderBinary",
    "glShaderSource",
    "glStencilFunc",
    "glStencilFuncSeparate",
    "glStencilMask",
    "glStencilMaskSeparate",
    "glStencilOp",
    "glStencilOpSeparate",
    "glTexImage2D",
    "glTexParameterf",
    "glTexParameterfv",
    "glTexParameteri",
    "glTexParameteriv",
    "glTexSubImage2D",
    "glUniform1f",
    "glUniform1fv",
    "glUniform1i",
    "glUniform1iv",
    "glUniform2f",
    "glUniform2fv",
    "glUniform2i",
    "glUniform2iv",
    "glUniform3f",
    "glUniform3fv",
    "glUniform3i",
    "glUniform3iv",
    "glUniform4f",
    "glUniform4fv",
    "glUniform4i",
    "glUniform4iv",
    "glUniformMatrix2fv",
    "glUniformMatrix3fv",
    "glUniformMatrix4fv",
    "glUseProgram",
    "glValidateProgram",
    "glVertexAttrib1f",
    "glVertexAttrib1fv",
    "glVertexAttrib2f",
    "glVertexAttrib2fv",
    "glVertexAttrib3f",
    "glVertexAttrib3fv",
    "glVertexAttrib4f",
    "glVertexAttrib4fv",
    "glVertexAttribPointer",
    "glViewport",
    "glReadBuffer",
    "glDrawRangeElements",
    "glTexImage3D",
    "glTexSubImage3D",
    "glCopyTexSubImage3D",
    "glCompressedTexImage3D",
    "glCompressedTexSubImage3D",
    "glGenQueries",
    "glDeleteQueries",
    "glIsQuery",
    "glBeginQuery",
    "glEndQuery",
    "glGetQueryiv",
    "glGetQueryObjectuiv",
    "glUnmapBuffer",
    "glGetBufferPointerv",
    "glDrawBuffers",
    "glUniformMatrix2x3fv",
    "glUniformMatrix3x2fv",
    "glUniformMatrix2x4fv",
    "glUniformMatrix4x2fv",
    "glUniformMatrix3x4fv",
    "glUniformMatrix4x3fv",
    "glBlitFramebuffer",
    "glRenderbufferStorageMultisample",
    "glFramebufferTextureLayer",
    "glMapBufferRange",
    "glFlushMappedBufferRange",
    "glBindVertexArray",
    "glDeleteVertexArrays",
    "glGenVertexArrays",
    "glIsVertexArray",
    "glGetIntegeri_v",
    "glBeginTransformFeedback",
    "glEndTransformFeedback",
    "glBindBufferRange",
    "glBindBufferBase",
    "glTransformFeedbackVaryings",
    "glGetTransformFeedbackVarying",
    "glVertexAttribIPointer",
    "glGetVertexAttribIiv",
    "glGetVertexAttribIuiv",
    "glVertexAttribI4i",
    "glVertexAttribI4ui",
    "glVertexAttribI4iv",
    "glVertexAttribI4uiv",
    "glGetUniformuiv",
    "glGetFragDataLocation",
    "glUniform1ui",
    "glUniform2ui",
    "glUniform3ui",
    "glUniform4ui",
    "glUniform1uiv",
    "glUniform2uiv",
    "glUniform3uiv",
    "glUniform4uiv",
    "glClearBufferiv",
    "glClearBufferuiv",
    "glClearBufferfv",
    "glClearBufferfi",
    "glGetStringi",
    "glCopyBufferSubData",
    "glGetUniformIndices",
    "glGetActiveUniformsiv",
    "glGetUniformBlockIndex",
    "glGetActiveUniformBlockiv",
    "glGetActiveUniformBlockName",
    "glUniformBlockBinding",
    "glDrawArraysInstanced",
    "glDrawElementsInstanced",
    "glFenceSync",
    "glIsSync",
    "glDeleteSync",
    "glClientWaitSync",
    "glWaitSync",
    "glGetInteger64v",
    "glGetSynciv",
    "glGetInteger64i_v",
    "glGetBufferParameteri64v",
    "glGenSamplers",
    "glDeleteSamplers",
    "glIsSampler",
    "glBindSampler",
    "glSamplerParameteri",
    "glSamplerParameteriv",
    "glSamplerParameterf",
    "glSamplerParameterfv",
    "glGetSamplerParameteriv",
    "glGetSamplerParameterfv",
    "glVertexAttribDivisor",
    "glBindTransformFeedback",
    "glDeleteTransformFeedbacks",
    "glGenTransformFeedbacks",
    "glIsTransformFeedback",
    "glPauseTransformFeedback",
    "glResumeTransformFeedback",
    "glGetProgramBinary",
    "glProgramBinary",
    "glProgramParameteri",
    "glInvalidateFramebuffer",
    "glInvalidateSubFramebuffer",
    "glTexStorage2D",
    "glTexStorage3D",
    "glGetInternalformativ",
};

template <typename Fn>
void* address(Fn fn) {
    return reinterpret_cast<void*>(fn);
}

}  // namespace

OpenGLSuite::OpenGLSuite(const char* libraryPath) {
    clearEntries();
    if (libraryPath != nullptr && libraryPath[0] != '\0') {
        loadFunctionsFromDll(libraryPath);
        if (libraryHandle != nullptr) {
            return;
        }
    }
    loadFunctionsFromSystem();
}

OpenGLSuite::~OpenGLSuite() = default;

// Loading from a library file is not offered: the system's EGL resolves every entry.
void OpenGLSuite::loadFunctionsFromDll(const char*) {}

void OpenGLSuite::clearEntries() {
    libraryHandle = nullptr;
    glActiveTexture = nullptr;
    glAttachShader = nullptr;
    glBindAttribLocation = nullptr;
    glBindBuffer = nullptr;
    glBindFramebuffer = nullptr;
    glBindRenderbuffer = nullptr;
    glBindTexture = nullptr;
    glBlendColor = nullptr;
    glBlendEquation = nullptr;
    glBlendEquationSeparate = nullptr;
    glBlendFunc = nullptr;
    glBlendFuncSeparate = nullptr;
    glBufferData = nullptr;
    glBufferSubData = nullptr;
    glCheckFramebufferStatus = nullptr;
    glClear = nullptr;
    glClearColor = nullptr;
    glClearDepthf = nullptr;
    glClearStencil = nullptr;
    glColorMask = nullptr;
    glCompileShader = nullptr;
    glCompressedTexImage2D = nullptr;
    glCompressedTexSubImage2D = nullptr;
    glCopyTexImage2D = nullptr;
    glCopyTexSubImage2D = nullptr;
    glCreateProgram = nullptr;
    glCreateShader = nullptr;
    glCullFace = nullptr;
    glDeleteBuffers = nullptr;
    glDeleteFramebuffers = nullptr;
    glDeleteProgram = nullptr;
    glDeleteRenderbuffers = nullptr;
    glDeleteShader = nullptr;
    glDeleteTextures = nullptr;
    glDepthFunc = nullptr;
    glDepthMask = nullptr;
    glDepthRangef = nullptr;
    glDetachShader = nullptr;
    glDisable = nullptr;
    glDisableVertexAttribArray = nullptr;
    glDrawArrays = nullptr;
    glDrawElements = nullptr;
    glEnable = nullptr;
    glEnableVertexAttribArray = nullptr;
    glFinish = nullptr;
    glFlush = nullptr;
    glFramebufferRenderbuffer = nullptr;
    glFramebufferTexture2D = nullptr;
    glFrontFace = nullptr;
    glGenBuffers = nullptr;
    glGenerateMipmap = nullptr;
    glGenFramebuffers = nullptr;
    glGenRenderbuffers = nullptr;
    glGenTextures = nullptr;
    glGetActiveAttrib = nullptr;
    glGetActiveUniform = nullptr;
    glGetAttachedShaders = nullptr;
    glGetAttribLocation = nullptr;
    glGetBooleanv = nullptr;
    glGetBufferParameteriv = nullptr;
    glGetError = nullptr;
    glGetFloatv = nullptr;
    glGetFramebufferAttachmentParameteriv = nullptr;
    glGetIntegerv = nullptr;
    glGetProgramiv = nullptr;
    glGetProgramInfoLog = nullptr;
    glGetRenderbufferParameteriv = nullptr;
    glGetShaderiv = nullptr;
    glGetShaderInfoLog = nullptr;
    glGetShaderPrecisionFormat = nullptr;
    glGetShaderSource = nullptr;
    glGetString = nullptr;
    glGetTexParameterfv = nullptr;
    glGetTexParameteriv = nullptr;
    glGetUniformfv = nullptr;
    glGetUniformiv = nullptr;
    glGetUniformLocation = nullptr;
    glGetVertexAttribfv = nullptr;
    glGetVertexAttribiv = nullptr;
    glGetVertexAttribPointerv = nullptr;
    glHint = nullptr;
    glIsBuffer = nullptr;
    glIsEnabled = nullptr;
    glIsFramebuffer = nullptr;
    glIsProgram = nullptr;
    glIsRenderbuffer = nullptr;
    glIsShader = nullptr;
    glIsTexture = nullptr;
    glLineWidth = nullptr;
    glLinkProgram = nullptr;
    glPixelStorei = nullptr;
    glPolygonOffset = nullptr;
    glReadPixels = nullptr;
    glReleaseShaderCompiler = nullptr;
    glRenderbufferStorage = nullptr;
    glSampleCoverage = nullptr;
    glScissor = nullptr;
    glShaderBinary = nullptr;
    glShaderSource = nullptr;
    glStencilFunc = nullptr;
    glStencilFuncSeparate = nullptr;
    glStencilMask = nullptr;
    glStencilMaskSeparate = nullptr;
    glStencilOp = nullptr;
    glStencilOpSeparate = nullptr;
    glTexImage2D = nullptr;
    glTexParameterf = nullptr;
    glTexParameterfv = nullptr;
    glTexParameteri = nullptr;
    glTexParameteriv = nullptr;
    glTexSubImage2D = nullptr;
    glUniform1f = nullptr;
    glUniform1fv = nullptr;
    glUniform1i = nullptr;
    glUniform1iv = nullptr;
    glUniform2f = nullptr;
    glUniform2fv = nullptr;
    glUniform2i = nullptr;
    glUniform2iv = nullptr;
    glUniform3f = nullptr;
    glUniform3fv = nullptr;
    glUniform3i = nullptr;
    glUniform3iv = nullptr;
    glUniform4f = nullptr;
    glUniform4fv = nullptr;
    glUniform4i = nullptr;
    glUniform4iv = nullptr;
    glUniformMatrix2fv = nullptr;
    glUniformMatrix3fv = nullptr;
    glUniformMatrix4fv = nullptr;
    glUseProgram = nullptr;
    glValidateProgram = nullptr;
    glVertexAttrib1f = nullptr;
    glVertexAttrib1fv = nullptr;
    glVertexAttrib2f = nullptr;
    glVertexAttrib2fv = nullptr;
    glVertexAttrib3f = nullptr;
    glVertexAttrib3fv = nullptr;
    glVertexAttrib4f = nullptr;
    glVertexAttrib4fv = nullptr;
    glVertexAttribPointer = nullptr;
    glViewport = nullptr;
    glReadBuffer = nullptr;
    glDrawRangeElements = nullptr;
    glTexImage3D = nullptr;
    glTexSubImage3D = nullptr;
    glCopyTexSubImage3D = nullptr;
    glCompressedTexImage3D = nullptr;
    glCompressedTexSubImage3D = nullptr;
    glGenQueries = nullptr;
    glDeleteQueries = nullptr;
    glIsQuery = nullptr;
    glBeginQuery = nullptr;
    glEndQuery = nullptr;
    glGetQueryiv = nullptr;
    glGetQueryObjectuiv = nullptr;
    glUnmapBuffer = nullptr;
    glGetBufferPointerv = nullptr;
    glDrawBuffers = nullptr;
    glUniformMatrix2x3fv = nullptr;
    glUniformMatrix3x2fv = nullptr;
    glUniformMatrix2x4fv = nullptr;
    glUniformMatrix4x2fv = nullptr;
    glUniformMatrix3x4fv = nullptr;
    glUniformMatrix4x3fv = nullptr;
    glBlitFramebuffer = nullptr;
    glRenderbufferStorageMultisample = nullptr;
    glFramebufferTextureLayer = nullptr;
    glMapBufferRange = nullptr;
    glFlushMappedBufferRange = nullptr;
    glBindVertexArray = nullptr;
    glDeleteVertexArrays = nullptr;
    glGenVertexArrays = nullptr;
    glIsVertexArray = nullptr;
    glGetIntegeri_v = nullptr;
    glBeginTransformFeedback = nullptr;
    glEndTransformFeedback = nullptr;
    glBindBufferRange = nullptr;
    glBindBufferBase = nullptr;
    glTransformFeedbackVaryings = nullptr;
    glGetTransformFeedbackVarying = nullptr;
    glVertexAttribIPointer = nullptr;
    glGetVertexAttribIiv = nullptr;
    glGetVertexAttribIuiv = nullptr;
    glVertexAttribI4i = nullptr;
    glVertexAttribI4ui = nullptr;
    glVertexAttribI4iv = nullptr;
    glVertexAttribI4uiv = nullptr;
    glGetUniformuiv = nullptr;
    glGetFragDataLocation = nullptr;
    glUniform1ui = nullptr;
    glUniform2ui = nullptr;
    glUniform3ui = nullptr;
    glUniform4ui = nullptr;
    glUniform1uiv = nullptr;
    glUniform2uiv = nullptr;
    glUniform3uiv = nullptr;
    glUniform4uiv = nullptr;
    glClearBufferiv = nullptr;
    glClearBufferuiv = nullptr;
    glClearBufferfv = nullptr;
    glClearBufferfi = nullptr;
    glGetStringi = nullptr;
    glCopyBufferSubData = nullptr;
    glGetUniformIndices = nullptr;
    glGetActiveUniformsiv = nullptr;
    glGetUniformBlockIndex = nullptr;
    glGetActiveUniformBlockiv = nullptr;
    glGetActiveUniformBlockName = nullptr;
    glUniformBlockBinding = nullptr;
    glDrawArraysInstanced = nullptr;
    glDrawElementsInstanced = nullptr;
    glFenceSync = nullptr;
    glIsSync = nullptr;
    glDeleteSync = nullptr;
    glClientWaitSync = nullptr;
    glWaitSync = nullptr;
    glGetInteger64v = nullptr;
    glGetSynciv = nullptr;
    glGetInteger64i_v = nullptr;
    glGetBufferParameteri64v = nullptr;
    glGenSamplers = nullptr;
    glDeleteSamplers = nullptr;
    glIsSampler = nullptr;
    glBindSampler = nullptr;
    glSamplerParameteri = nullptr;
    glSamplerParameteriv = nullptr;
    glSamplerParameterf = nullptr;
    glSamplerParameterfv = nullptr;
    glGetSamplerParameteriv = nullptr;
    glGetSamplerParameterfv = nullptr;
    glVertexAttribDivisor = nullptr;
    glBindTransformFeedback = nullptr;
    glDeleteTransformFeedbacks = nullptr;
    glGenTransformFeedbacks = nullptr;
    glIsTransformFeedback = nullptr;
    glPauseTransformFeedback = nullptr;
    glResumeTransformFeedback = nullptr;
    glGetProgramBinary = nullptr;
    glProgramBinary = nullptr;
    glProgramParameteri = nullptr;
    glInvalidateFramebuffer = nullptr;
    glInvalidateSubFramebuffer = nullptr;
    glTexStorage2D = nullptr;
    glTexStorage3D = nullptr;
    glGetInternalformativ = nullptr;
}

void OpenGLSuite::loadFunctionsFromSystem() {
    libraryHandle = nullptr;
    glActiveTexture = reinterpret_cast<PFNGLACTIVETEXTUREPROC>(eglGetProcAddress("glActiveTexture"));
    glAttachShader = reinterpret_cast<PFNGLATTACHSHADERPROC>(eglGetProcAddress("glAttachShader"));
    glBindAttribLocation = reinterpret_cast<PFNGLBINDATTRIBLOCATIONPROC>(eglGetProcAddress("glBindAttribLocation"));
    glBindBuffer = reinterpret_cast<PFNGLBINDBUFFERPROC>(eglGetProcAddress("glBindBuffer"));
    glBindFramebuffer = reinterpret_cast<PFNGLBINDFRAMEBUFFERPROC>(eglGetProcAddress("glBindFramebuffer"));
    glBindRenderbuffer = reinterpret_cast<PFNGLBINDRENDERBUFFERPROC>(eglGetProcAddress("glBindRenderbuffer"));
    glBindTexture = reinterpret_cast<PFNGLBINDTEXTUREPROC>(eglGetProcAddress("glBindTexture"));
    glBlendColor = reinterpret_cast<PFNGLBLENDCOLORPROC>(eglGetProcAddress("glBlendColor"));
    glBlendEquation = reinterpret_cast<PFNGLBLENDEQUATIONPROC>(eglGetProcAddress("glBlendEquation"));
    glBlendEquationSeparate = reinterpret_cast<PFNGLBLENDEQUATIONSEPARATEPROC>(eglGetProcAddress("glBlendEquationSeparate"));
    glBlendFunc = reinterpret_cast<PFNGLBLENDFUNCPROC>(eglGetProcAddress("glBlendFunc"));
    glBlendFuncSeparate = reinterpret_cast<PFNGLBLENDFUNCSEPARATEPROC>(eglGetProcAddress("glBlendFuncSeparate"));
    glBufferData = reinterpret_cast<PFNGLBUFFERDATAPROC>(eglGetProcAddress("glBufferData"));
    glBufferSubData = reinterpret_cast<PFNGLBUFFERSUBDATAPROC>(eglGetProcAddress("glBufferSubData"));
    glCheckFramebufferStatus = reinterpret_cast<PFNGLCHECKFRAMEBUFFERSTATUSPROC>(eglGetProcAddress("glCheckFramebufferStatus"));
    glClear = reinterpret_cast<PFNGLCLEARPROC>(eglGetProcAddress("glClear"));
    glClearColor = reinterpret_cast<PFNGLCLEARCOLORPROC>(eglGetProcAddress("glClearColor"));
    glClearDepthf = reinterpret_cast<PFNGLCLEARDEPTHFPROC>(eglGetProcAddress("glClearDepthf"));
    glClearStencil = reinterpret_cast<PFNGLCLEARSTENCILPROC>(eglGetProcAddress("glClearStencil"));
    glColorMask = reinterpret_cast<PFNGLCOLORMASKPROC>(eglGetProcAddress("glColorMask"));
    glCompileShader = reinterpret_cast<PFNGLCOMPILESHADERPROC>(eglGetProcAddress("glCompileShader"));
    glCompressedTexImage2D = reinterpret_cast<PFNGLCOMPRESSEDTEXIMAGE2DPROC>(eglGetProcAddress("glCompressedTexImage2D"));
    glCompressedTexSubImage2D = reinterpret_cast<PFNGLCOMPRESSEDTEXSUBIMAGE2DPROC>(eglGetProcAddress("glCompressedTexSubImage2D"));
    glCopyTexImage2D = reinterpret_cast<PFNGLCOPYTEXIMAGE2DPROC>(eglGetProcAddress("glCopyTexImage2D"));
    glCopyTexSubImage2D = reinterpret_cast<PFNGLCOPYTEXSUBIMAGE2DPROC>(eglGetProcAddress("glCopyTexSubImage2D"));
    glCreateProgram = reinterpret_cast<PFNGLCREATEPROGRAMPROC>(eglGetProcAddress("glCreateProgram"));
    glCreateShader = reinterpret_cast<PFNGLCREATESHADERPROC>(eglGetProcAddress("glCreateShader"));
    glCullFace = reinterpret_cast<PFNGLCULLFACEPROC>(eglGetProcAddress("glCullFace"));
    glDeleteBuffers = reinterpret_cast<PFNGLDELETEBUFFERSPROC>(eglGetProcAddress("glDeleteBuffers"));
    glDeleteFramebuffers = reinterpret_cast<PFNGLDELETEFRAMEBUFFERSPROC>(eglGetProcAddress("glDeleteFramebuffers"));
    glDeleteProgram = reinterpret_cast<PFNGLDELETEPROGRAMPROC>(eglGetProcAddress("glDeleteProgram"));
    glDeleteRenderbuffers = reinterpret_cast<PFNGLDELETERENDERBUFFERSPROC>(eglGetProcAddress("glDeleteRenderbuffers"));
    glDeleteShader = reinterpret_cast<PFNGLDELETESHADERPROC>(eglGetProcAddress("glDeleteShader"));
    glDeleteTextures = reinterpret_cast<PFNGLDELETETEXTURESPROC>(eglGetProcAddress("glDeleteTextures"));
    glDepthFunc = reinterpret_cast<PFNGLDEPTHFUNCPROC>(eglGetProcAddress("glDepthFunc"));
    glDepthMask = reinterpret_cast<PFNGLDEPTHMASKPROC>(eglGetProcAddress("glDepthMask"));
    glDepthRangef = reinterpret_cast<PFNGLDEPTHRANGEFPROC>(eglGetProcAddress("glDepthRangef"));
    glDetachShader = reinterpret_cast<PFNGLDETACHSHADERPROC>(eglGetProcAddress("glDetachShader"));
    glDisable = reinterpret_cast<PFNGLDISABLEPROC>(eglGetProcAddress("glDisable"));
    glDisableVertexAttribArray = reinterpret_cast<PFNGLDISABLEVERTEXATTRIBARRAYPROC>(eglGetProcAddress("glDisableVertexAttribArray"));
    glDrawArrays = reinterpret_cast<PFNGLDRAWARRAYSPROC>(eglGetProcAddress("glDrawArrays"));
    glDrawElements = reinterpret_cast<PFNGLDRAWELEMENTSPROC>(eglGetProcAddress("glDrawElements"));
    glEnable = reinterpret_cast<PFNGLENABLEPROC>(eglGetProcAddress("glEnable"));
    glEnableVertexAttribArray = reinterpret_cast<PFNGLENABLEVERTEXATTRIBARRAYPROC>(eglGetProcAddress("glEnableVertexAttribArray"));
    glFinish = reinterpret_cast<PFNGLFINISHPROC>(eglGetProcAddress("glFinish"));
    glFlush = reinterpret_cast<PFNGLFLUSHPROC>(eglGetProcAddress("glFlush"));
    glFramebufferRenderbuffer = reinterpret_cast<PFNGLFRAMEBUFFERRENDERBUFFERPROC>(eglGetProcAddress("glFramebufferRenderbuffer"));
    glFramebufferTexture2D = reinterpret_cast<PFNGLFRAMEBUFFERTEXTURE2DPROC>(eglGetProcAddress("glFramebufferTexture2D"));
    glFrontFace = reinterpret_cast<PFNGLFRONTFACEPROC>(eglGetProcAddress("glFrontFace"));
    glGenBuffers = reinterpret_cast<PFNGLGENBUFFERSPROC>(eglGetProcAddress("glGenBuffers"));
    glGenerateMipmap = reinterpret_cast<PFNGLGENERATEMIPMAPPROC>(eglGetProcAddress("glGenerateMipmap"));
    glGenFramebuffers = reinterpret_cast<PFNGLGENFRAMEBUFFERSPROC>(eglGetProcAddress("glGenFramebuffers"));
    glGenRenderbuffers = reinterpret_cast<PFNGLGENRENDERBUFFERSPROC>(eglGetProcAddress("glGenRenderbuffers"));
    glGenTextures = reinterpret_cast<PFNGLGENTEXTURESPROC>(eglGetProcAddress("glGenTextures"));
    glGetActiveAttrib = reinterpret_cast<PFNGLGETACTIVEATTRIBPROC>(eglGetProcAddress("glGetActiveAttrib"));
    glGetActiveUniform = reinterpret_cast<PFNGLGETACTIVEUNIFORMPROC>(eglGetProcAddress("glGetActiveUniform"));
    glGetAttachedShaders = reinterpret_cast<PFNGLGETATTACHEDSHADERSPROC>(eglGetProcAddress("glGetAttachedShaders"));
    glGetAttribLocation = reinterpret_cast<PFNGLGETATTRIBLOCATIONPROC>(eglGetProcAddress("glGetAttribLocation"));
    glGetBooleanv = reinterpret_cast<PFNGLGETBOOLEANVPROC>(eglGetProcAddress("glGetBooleanv"));
    glGetBufferParameteriv = reinterpret_cast<PFNGLGETBUFFERPARAMETERIVPROC>(eglGetProcAddress("glGetBufferParameteriv"));
    glGetError = reinterpret_cast<PFNGLGETERRORPROC>(eglGetProcAddress("glGetError"));
    glGetFloatv = reinterpret_cast<PFNGLGETFLOATVPROC>(eglGetProcAddress("glGetFloatv"));
    glGetFramebufferAttachmentParameteriv = reinterpret_cast<PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVPROC>(eglGetProcAddress("glGetFramebufferAttachmentParameteriv"));
    glGetIntegerv = reinterpret_cast<PFNGLGETINTEGERVPROC>(eglGetProcAddress("glGetIntegerv"));
    glGetProgramiv = reinterpret_cast<PFNGLGETPROGRAMIVPROC>(eglGetProcAddress("glGetProgramiv"));
    glGetProgramInfoLog = reinterpret_cast<PFNGLGETPROGRAMINFOLOGPROC>(eglGetProcAddress("glGetProgramInfoLog"));
    glGetRenderbufferParameteriv = reinterpret_cast<PFNGLGETRENDERBUFFERPARAMETERIVPROC>(eglGetProcAddress("glGetRenderbufferParameteriv"));
    glGetShaderiv = reinterpret_cast<PFNGLGETSHADERIVPROC>(eglGetProcAddress("glGetShaderiv"));
    glGetShaderInfoLog = reinterpret_cast<PFNGLGETSHADERINFOLOGPROC>(eglGetProcAddress("glGetShaderInfoLog"));
    glGetShaderPrecisionFormat = reinterpret_cast<PFNGLGETSHADERPRECISIONFORMATPROC>(eglGetProcAddress("glGetShaderPrecisionFormat"));
    glGetShaderSource = reinterpret_cast<PFNGLGETSHADERSOURCEPROC>(eglGetProcAddress("glGetShaderSource"));
    glGetString = reinterpret_cast<PFNGLGETSTRINGPROC>(eglGetProcAddress("glGetString"));
    glGetTexParameterfv = reinterpret_cast<PFNGLGETTEXPARAMETERFVPROC>(eglGetProcAddress("glGetTexParameterfv"));
    glGetTexParameteriv = reinterpret_cast<PFNGLGETTEXPARAMETERIVPROC>(eglGetProcAddress("glGetTexParameteriv"));
    glGetUniformfv = reinterpret_cast<PFNGLGETUNIFORMFVPROC>(eglGetProcAddress("glGetUniformfv"));
    glGetUniformiv = reinterpret_cast<PFNGLGETUNIFORMIVPROC>(eglGetProcAddress("glGetUniformiv"));
    glGetUniformLocation = reinterpret_cast<PFNGLGETUNIFORMLOCATIONPROC>(eglGetProcAddress("glGetUniformLocation"));
    glGetVertexAttribfv = reinterpret_cast<PFNGLGETVERTEXATTRIBFVPROC>(eglGetProcAddress("glGetVertexAttribfv"));
    glGetVertexAttribiv = reinterpret_cast<PFNGLGETVERTEXATTRIBIVPROC>(eglGetProcAddress("glGetVertexAttribiv"));
    glGetVertexAttribPointerv = reinterpret_cast<PFNGLGETVERTEXATTRIBPOINTERVPROC>(eglGetProcAddress("glGetVertexAttribPointerv"));
    glHint = reinterpret_cast<PFNGLHINTPROC>(eglGetProcAddress("glHint"));
    glIsBuffer = reinterpret_cast<PFNGLISBUFFERPROC>(eglGetProcAddress("glIsBuffer"));
    glIsEnabled = reinterpret_cast<PFNGLISENABLEDPROC>(eglGetProcAddress("glIsEnabled"));
    glIsFramebuffer = reinterpret_cast<PFNGLISFRAMEBUFFERPROC>(eglGetProcAddress("glIsFramebuffer"));
    glIsProgram = reinterpret_cast<PFNGLISPROGRAMPROC>(eglGetProcAddress("glIsProgram"));
    glIsRenderbuffer = reinterpret_cast<PFNGLISRENDERBUFFERPROC>(eglGetProcAddress("glIsRenderbuffer"));
    glIsShader = reinterpret_cast<PFNGLISSHADERPROC>(eglGetProcAddress("glIsShader"));
    glIsTexture = reinterpret_cast<PFNGLISTEXTUREPROC>(eglGetProcAddress("glIsTexture"));
    glLineWidth = reinterpret_cast<PFNGLLINEWIDTHPROC>(eglGetProcAddress("glLineWidth"));
    glLinkProgram = reinterpret_cast<PFNGLLINKPROGRAMPROC>(eglGetProcAddress("glLinkProgram"));
    glPixelStorei = reinterpret_cast<PFNGLPIXELSTOREIPROC>(eglGetProcAddress("glPixelStorei"));
    glPolygonOffset = reinterpret_cast<PFNGLPOLYGONOFFSETPROC>(eglGetProcAddress("glPolygonOffset"));
    glReadPixels = reinterpret_cast<PFNGLREADPIXELSPROC>(eglGetProcAddress("glReadPixels"));
    glReleaseShaderCompiler = reinterpret_cast<PFNGLRELEASESHADERCOMPILERPROC>(eglGetProcAddress("glReleaseShaderCompiler"));
    glRenderbufferStorage = reinterpret_cast<PFNGLRENDERBUFFERSTORAGEPROC>(eglGetProcAddress("glRenderbufferStorage"));
    glSampleCoverage = reinterpret_cast<PFNGLSAMPLECOVERAGEPROC>(eglGetProcAddress("glSampleCoverage"));
    glScissor = reinterpret_cast<PFNGLSCISSORPROC>(eglGetProcAddress("glScissor"));
    glShaderBinary = reinterpret_cast<PFNGLSHADERBINARYPROC>(eglGetProcAddress("glShaderBinary"));
    glShaderSource = reinterpret_cast<PFNGLSHADERSOURCEPROC>(eglGetProcAddress("glShaderSource"));
    glStencilFunc = reinterpret_cast<PFNGLSTENCILFUNCPROC>(eglGetProcAddress("glStencilFunc"));
    glStencilFuncSeparate = reinterpret_cast<PFNGLSTENCILFUNCSEPARATEPROC>(eglGetProcAddress("glStencilFuncSeparate"));
    glStencilMask = reinterpret_cast<PFNGLSTENCILMASKPROC>(eglGetProcAddress("glStencilMask"));
    glStencilMaskSeparate = reinterpret_cast<PFNGLSTENCILMASKSEPARATEPROC>(eglGetProcAddress("glStencilMaskSeparate"));
    glStencilOp = reinterpret_cast<PFNGLSTENCILOPPROC>(eglGetProcAddress("glStencilOp"));
    glStencilOpSeparate = reinterpret_cast<PFNGLSTENCILOPSEPARATEPROC>(eglGetProcAddress("glStencilOpSeparate"));
    glTexImage2D = reinterpret_cast<PFNGLTEXIMAGE2DPROC>(eglGetProcAddress("glTexImage2D"));
    glTexParameterf = reinterpret_cast<PFNGLTEXPARAMETERFPROC>(eglGetProcAddress("glTexParameterf"));
    glTexParameterfv = reinterpret_cast<PFNGLTEXPARAMETERFVPROC>(eglGetProcAddress("glTexParameterfv"));
    glTexParameteri = reinterpret_cast<PFNGLTEXPARAMETERIPROC>(eglGetProcAddress("glTexParameteri"));
    glTexParameteriv = reinterpret_cast<PFNGLTEXPARAMETERIVPROC>(eglGetProcAddress("glTexParameteriv"));
    glTexSubImage2D = reinterpret_cast<PFNGLTEXSUBIMAGE2DPROC>(eglGetProcAddress("glTexSubImage2D"));
    glUniform1f = reinterpret_cast<PFNGLUNIFORM1FPROC>(eglGetProcAddress("glUniform1f"));
    glUniform1fv = reinterpret_cast<PFNGLUNIFORM1FVPROC>(eglGetProcAddress("glUniform1fv"));
    glUniform1i = reinterpret_cast<PFNGLUNIFORM1IPROC>(eglGetProcAddress("glUniform1i"));
    glUniform1iv = reinterpret_cast<PFNGLUNIFORM1IVPROC>(eglGetProcAddress("glUniform1iv"));
    glUniform2f = reinterpret_cast<PFNGLUNIFORM2FPROC>(eglGetProcAddress("glUniform2f"));
    glUniform2fv = reinterpret_cast<PFNGLUNIFORM2FVPROC>(eglGetProcAddress("glUniform2fv"));
    glUniform2i = reinterpret_cast<PFNGLUNIFORM2IPROC>(eglGetProcAddress("glUniform2i"));
    glUniform2iv = reinterpret_cast<PFNGLUNIFORM2IVPROC>(eglGetProcAddress("glUniform2iv"));
    glUniform3f = reinterpret_cast<PFNGLUNIFORM3FPROC>(eglGetProcAddress("glUniform3f"));
    glUniform3fv = reinterpret_cast<PFNGLUNIFORM3FVPROC>(eglGetProcAddress("glUniform3fv"));
    glUniform3i = reinterpret_cast<PFNGLUNIFORM3IPROC>(eglGetProcAddress("glUniform3i"));
    glUniform3iv = reinterpret_cast<PFNGLUNIFORM3IVPROC>(eglGetProcAddress("glUniform3iv"));
    glUniform4f = reinterpret_cast<PFNGLUNIFORM4FPROC>(eglGetProcAddress("glUniform4f"));
    glUniform4fv = reinterpret_cast<PFNGLUNIFORM4FVPROC>(eglGetProcAddress("glUniform4fv"));
    glUniform4i = reinterpret_cast<PFNGLUNIFORM4IPROC>(eglGetProcAddress("glUniform4i"));
    glUniform4iv = reinterpret_cast<PFNGLUNIFORM4IVPROC>(eglGetProcAddress("glUniform4iv"));
    glUniformMatrix2fv = reinterpret_cast<PFNGLUNIFORMMATRIX2FVPROC>(eglGetProcAddress("glUniformMatrix2fv"));
    glUniformMatrix3fv = reinterpret_cast<PFNGLUNIFORMMATRIX3FVPROC>(eglGetProcAddress("glUniformMatrix3fv"));
    glUniformMatrix4fv = reinterpret_cast<PFNGLUNIFORMMATRIX4FVPROC>(eglGetProcAddress("glUniformMatrix4fv"));
    glUseProgram = reinterpret_cast<PFNGLUSEPROGRAMPROC>(eglGetProcAddress("glUseProgram"));
    glValidateProgram = reinterpret_cast<PFNGLVALIDATEPROGRAMPROC>(eglGetProcAddress("glValidateProgram"));
    glVertexAttrib1f = reinterpret_cast<PFNGLVERTEXATTRIB1FPROC>(eglGetProcAddress("glVertexAttrib1f"));
    glVertexAttrib1fv = reinterpret_cast<PFNGLVERTEXATTRIB1FVPROC>(eglGetProcAddress("glVertexAttrib1fv"));
    glVertexAttrib2f = reinterpret_cast<PFNGLVERTEXATTRIB2FPROC>(eglGetProcAddress("glVertexAttrib2f"));
    glVertexAttrib2fv = reinterpret_cast<PFNGLVERTEXATTRIB2FVPROC>(eglGetProcAddress("glVertexAttrib2fv"));
    glVertexAttrib3f = reinterpret_cast<PFNGLVERTEXATTRIB3FPROC>(eglGetProcAddress("glVertexAttrib3f"));
    glVertexAttrib3fv = reinterpret_cast<PFNGLVERTEXATTRIB3FVPROC>(eglGetProcAddress("glVertexAttrib3fv"));
    glVertexAttrib4f = reinterpret_cast<PFNGLVERTEXATTRIB4FPROC>(eglGetProcAddress("glVertexAttrib4f"));
    glVertexAttrib4fv = reinterpret_cast<PFNGLVERTEXATTRIB4FVPROC>(eglGetProcAddress("glVertexAttrib4fv"));
    glVertexAttribPointer = reinterpret_cast<PFNGLVERTEXATTRIBPOINTERPROC>(eglGetProcAddress("glVertexAttribPointer"));
    glViewport = reinterpret_cast<PFNGLVIEWPORTPROC>(eglGetProcAddress("glViewport"));
    glReadBuffer = reinterpret_cast<PFNGLREADBUFFERPROC>(eglGetProcAddress("glReadBuffer"));
    glDrawRangeElements = reinterpret_cast<PFNGLDRAWRANGEELEMENTSPROC>(eglGetProcAddress("glDrawRangeElements"));
    glTexImage3D = reinterpret_cast<PFNGLTEXIMAGE3DPROC>(eglGetProcAddress("glTexImage3D"));
    glTexSubImage3D = reinterpret_cast<PFNGLTEXSUBIMAGE3DPROC>(eglGetProcAddress("glTexSubImage3D"));
    glCopyTexSubImage3D = reinterpret_cast<PFNGLCOPYTEXSUBIMAGE3DPROC>(eglGetProcAddress("glCopyTexSubImage3D"));
    glCompressedTexImage3D = reinterpret_cast<PFNGLCOMPRESSEDTEXIMAGE3DPROC>(eglGetProcAddress("glCompressedTexImage3D"));
    glCompressedTexSubImage3D = reinterpret_cast<PFNGLCOMPRESSEDTEXSUBIMAGE3DPROC>(eglGetProcAddress("glCompressedTexSubImage3D"));
    glGenQueries = reinterpret_cast<PFNGLGENQUERIESPROC>(eglGetProcAddress("glGenQueries"));
    glDeleteQueries = reinterpret_cast<PFNGLDELETEQUERIESPROC>(eglGetProcAddress("glDeleteQueries"));
    glIsQuery = reinterpret_cast<PFNGLISQUERYPROC>(eglGetProcAddress("glIsQuery"));
    glBeginQuery = reinterpret_cast<PFNGLBEGINQUERYPROC>(eglGetProcAddress("glBeginQuery"));
    glEndQuery = reinterpret_cast<PFNGLENDQUERYPROC>(eglGetProcAddress("glEndQuery"));
    glGetQueryiv = reinterpret_cast<PFNGLGETQUERYIVPROC>(eglGetProcAddress("glGetQueryiv"));
    glGetQueryObjectuiv = reinterpret_cast<PFNGLGETQUERYOBJECTUIVPROC>(eglGetProcAddress("glGetQueryObjectuiv"));
    glUnmapBuffer = reinterpret_cast<PFNGLUNMAPBUFFERPROC>(eglGetProcAddress("glUnmapBuffer"));
    glGetBufferPointerv = reinterpret_cast<PFNGLGETBUFFERPOINTERVPROC>(eglGetProcAddress("glGetBufferPointerv"));
    glDrawBuffers = reinterpret_cast<PFNGLDRAWBUFFERSPROC>(eglGetProcAddress("glDrawBuffers"));
    glUniformMatrix2x3fv = reinterpret_cast<PFNGLUNIFORMMATRIX2X3FVPROC>(eglGetProcAddress("glUniformMatrix2x3fv"));
    glUniformMatrix3x2fv = reinterpret_cast<PFNGLUNIFORMMATRIX3X2FVPROC>(eglGetProcAddress("glUniformMatrix3x2fv"));
    glUniformMatrix2x4fv = reinterpret_cast<PFNGLUNIFORMMATRIX2X4FVPROC>(eglGetProcAddress("glUniformMatrix2x4fv"));
    glUniformMatrix4x2fv = reinterpret_cast<PFNGLUNIFORMMATRIX4X2FVPROC>(eglGetProcAddress("glUniformMatrix4x2fv"));
    glUniformMatrix3x4fv = reinterpret_cast<PFNGLUNIFORMMATRIX3X4FVPROC>(eglGetProcAddress("glUniformMatrix3x4fv"));
    glUniformMatrix4x3fv = reinterpret_cast<PFNGLUNIFORMMATRIX4X3FVPROC>(eglGetProcAddress("glUniformMatrix4x3fv"));
    glBlitFramebuffer = reinterpret_cast<PFNGLBLITFRAMEBUFFERPROC>(eglGetProcAddress("glBlitFramebuffer"));
    glRenderbufferStorageMultisample = reinterpret_cast<PFNGLRENDERBUFFERSTORAGEMULTISAMPLEPROC>(eglGetProcAddress("glRenderbufferStorageMultisample"));
    glFramebufferTextureLayer = reinterpret_cast<PFNGLFRAMEBUFFERTEXTURELAYERPROC>(eglGetProcAddress("glFramebufferTextureLayer"));
    glMapBufferRange = reinterpret_cast<PFNGLMAPBUFFERRANGEPROC>(eglGetProcAddress("glMapBufferRange"));
    glFlushMappedBufferRange = reinterpret_cast<PFNGLFLUSHMAPPEDBUFFERRANGEPROC>(eglGetProcAddress("glFlushMappedBufferRange"));
    glBindVertexArray = reinterpret_cast<PFNGLBINDVERTEXARRAYPROC>(eglGetProcAddress("glBindVertexArray"));
    glDeleteVertexArrays = reinterpret_cast<PFNGLDELETEVERTEXARRAYSPROC>(eglGetProcAddress("glDeleteVertexArrays"));
    glGenVertexArrays = reinterpret_cast<PFNGLGENVERTEXARRAYSPROC>(eglGetProcAddress("glGenVertexArrays"));
    glIsVertexArray = reinterpret_cast<PFNGLISVERTEXARRAYPROC>(eglGetProcAddress("glIsVertexArray"));
    glGetIntegeri_v = reinterpret_cast<PFNGLGETINTEGERI_VPROC>(eglGetProcAddress("glGetIntegeri_v"));
    glBeginTransformFeedback = reinterpret_cast<PFNGLBEGINTRANSFORMFEEDBACKPROC>(eglGetProcAddress("glBeginTransformFeedback"));
    glEndTransformFeedback = reinterpret_cast<PFNGLENDTRANSFORMFEEDBACKPROC>(eglGetProcAddress("glEndTransformFeedback"));
    glBindBufferRange = reinterpret_cast<PFNGLBINDBUFFERRANGEPROC>(eglGetProcAddress("glBindBufferRange"));
    glBindBufferBase = reinterpret_cast<PFNGLBINDBUFFERBASEPROC>(eglGetProcAddress("glBindBufferBase"));
    glTransformFeedbackVaryings = reinterpret_cast<PFNGLTRANSFORMFEEDBACKVARYINGSPROC>(eglGetProcAddress("glTransformFeedbackVaryings"));
    glGetTransformFeedbackVarying = reinterpret_cast<PFNGLGETTRANSFORMFEEDBACKVARYINGPROC>(eglGetProcAddress("glGetTransformFeedbackVarying"));
    glVertexAttribIPointer = reinterpret_cast<PFNGLVERTEXATTRIBIPOINTERPROC>(eglGetProcAddress("glVertexAttribIPointer"));
    glGetVertexAttribIiv = reinterpret_cast<PFNGLGETVERTEXATTRIBIIVPROC>(eglGetProcAddress("glGetVertexAttribIiv"));
    glGetVertexAttribIuiv = reinterpret_cast<PFNGLGETVERTEXATTRIBIUIVPROC>(eglGetProcAddress("glGetVertexAttribIuiv"));
    glVertexAttribI4i = reinterpret_cast<PFNGLVERTEXATTRIBI4IPROC>(eglGetProcAddress("glVertexAttribI4i"));
    glVertexAttribI4ui = reinterpret_cast<PFNGLVERTEXATTRIBI4UIPROC>(eglGetProcAddress("glVertexAttribI4ui"));
    glVertexAttribI4iv = reinterpret_cast<PFNGLVERTEXATTRIBI4IVPROC>(eglGetProcAddress("glVertexAttribI4iv"));
    glVertexAttribI4uiv = reinterpret_cast<PFNGLVERTEXATTRIBI4UIVPROC>(eglGetProcAddress("glVertexAttribI4uiv"));
    glGetUniformuiv = reinterpret_cast<PFNGLGETUNIFORMUIVPROC>(eglGetProcAddress("glGetUniformuiv"));
    glGetFragDataLocation = reinterpret_cast<PFNGLGETFRAGDATALOCATIONPROC>(eglGetProcAddress("glGetFragDataLocation"));
    glUniform1ui = reinterpret_cast<PFNGLUNIFORM1UIPROC>(eglGetProcAddress("glUniform1ui"));
    glUniform2ui = reinterpret_cast<PFNGLUNIFORM2UIPROC>(eglGetProcAddress("glUniform2ui"));
    glUniform3ui = reinterpret_cast<PFNGLUNIFORM3UIPROC>(eglGetProcAddress("glUniform3ui"));
    glUniform4ui = reinterpret_cast<PFNGLUNIFORM4UIPROC>(eglGetProcAddress("glUniform4ui"));
    glUniform1uiv = reinterpret_cast<PFNGLUNIFORM1UIVPROC>(eglGetProcAddress("glUniform1uiv"));
    glUniform2uiv = reinterpret_cast<PFNGLUNIFORM2UIVPROC>(eglGetProcAddress("glUniform2uiv"));
    glUniform3uiv = reinterpret_cast<PFNGLUNIFORM3UIVPROC>(eglGetProcAddress("glUniform3uiv"));
    glUniform4uiv = reinterpret_cast<PFNGLUNIFORM4UIVPROC>(eglGetProcAddress("glUniform4uiv"));
    glClearBufferiv = reinterpret_cast<PFNGLCLEARBUFFERIVPROC>(eglGetProcAddress("glClearBufferiv"));
    glClearBufferuiv = reinterpret_cast<PFNGLCLEARBUFFERUIVPROC>(eglGetProcAddress("glClearBufferuiv"));
    glClearBufferfv = reinterpret_cast<PFNGLCLEARBUFFERFVPROC>(eglGetProcAddress("glClearBufferfv"));
    glClearBufferfi = reinterpret_cast<PFNGLCLEARBUFFERFIPROC>(eglGetProcAddress("glClearBufferfi"));
    glGetStringi = reinterpret_cast<PFNGLGETSTRINGIPROC>(eglGetProcAddress("glGetStringi"));
    glCopyBufferSubData = reinterpret_cast<PFNGLCOPYBUFFERSUBDATAPROC>(eglGetProcAddress("glCopyBufferSubData"));
    glGetUniformIndices = reinterpret_cast<PFNGLGETUNIFORMINDICESPROC>(eglGetProcAddress("glGetUniformIndices"));
    glGetActiveUniformsiv = reinterpret_cast<PFNGLGETACTIVEUNIFORMSIVPROC>(eglGetProcAddress("glGetActiveUniformsiv"));
    glGetUniformBlockIndex = reinterpret_cast<PFNGLGETUNIFORMBLOCKINDEXPROC>(eglGetProcAddress("glGetUniformBlockIndex"));
    glGetActiveUniformBlockiv = reinterpret_cast<PFNGLGETACTIVEUNIFORMBLOCKIVPROC>(eglGetProcAddress("glGetActiveUniformBlockiv"));
    glGetActiveUniformBlockName = reinterpret_cast<PFNGLGETACTIVEUNIFORMBLOCKNAMEPROC>(eglGetProcAddress("glGetActiveUniformBlockName"));
    glUniformBlockBinding = reinterpret_cast<PFNGLUNIFORMBLOCKBINDINGPROC>(eglGetProcAddress("glUniformBlockBinding"));
    glDrawArraysInstanced = reinterpret_cast<PFNGLDRAWARRAYSINSTANCEDPROC>(eglGetProcAddress("glDrawArraysInstanced"));
    glDrawElementsInstanced = reinterpret_cast<PFNGLDRAWELEMENTSINSTANCEDPROC>(eglGetProcAddress("glDrawElementsInstanced"));
    glFenceSync = reinterpret_cast<PFNGLFENCESYNCPROC>(eglGetProcAddress("glFenceSync"));
    glIsSync = reinterpret_cast<PFNGLISSYNCPROC>(eglGetProcAddress("glIsSync"));
    glDeleteSync = reinterpret_cast<PFNGLDELETESYNCPROC>(eglGetProcAddress("glDeleteSync"));
    glClientWaitSync = reinterpret_cast<PFNGLCLIENTWAITSYNCPROC>(eglGetProcAddress("glClientWaitSync"));
    glWaitSync = reinterpret_cast<PFNGLWAITSYNCPROC>(eglGetProcAddress("glWaitSync"));
    glGetInteger64v = reinterpret_cast<PFNGLGETINTEGER64VPROC>(eglGetProcAddress("glGetInteger64v"));
    glGetSynciv = reinterpret_cast<PFNGLGETSYNCIVPROC>(eglGetProcAddress("glGetSynciv"));
    glGetInteger64i_v = reinterpret_cast<PFNGLGETINTEGER64I_VPROC>(eglGetProcAddress("glGetInteger64i_v"));
    glGetBufferParameteri64v = reinterpret_cast<PFNGLGETBUFFERPARAMETERI64VPROC>(eglGetProcAddress("glGetBufferParameteri64v"));
    glGenSamplers = reinterpret_cast<PFNGLGENSAMPLERSPROC>(eglGetProcAddress("glGenSamplers"));
    glDeleteSamplers = reinterpret_cast<PFNGLDELETESAMPLERSPROC>(eglGetProcAddress("glDeleteSamplers"));
    glIsSampler = reinterpret_cast<PFNGLISSAMPLERPROC>(eglGetProcAddress("glIsSampler"));
    glBindSampler = reinterpret_cast<PFNGLBINDSAMPLERPROC>(eglGetProcAddress("glBindSampler"));
    glSamplerParameteri = reinterpret_cast<PFNGLSAMPLERPARAMETERIPROC>(eglGetProcAddress("glSamplerParameteri"));
    glSamplerParameteriv = reinterpret_cast<PFNGLSAMPLERPARAMETERIVPROC>(eglGetProcAddress("glSamplerParameteriv"));
    glSamplerParameterf = reinterpret_cast<PFNGLSAMPLERPARAMETERFPROC>(eglGetProcAddress("glSamplerParameterf"));
    glSamplerParameterfv = reinterpret_cast<PFNGLSAMPLERPARAMETERFVPROC>(eglGetProcAddress("glSamplerParameterfv"));
    glGetSamplerParameteriv = reinterpret_cast<PFNGLGETSAMPLERPARAMETERIVPROC>(eglGetProcAddress("glGetSamplerParameteriv"));
    glGetSamplerParameterfv = reinterpret_cast<PFNGLGETSAMPLERPARAMETERFVPROC>(eglGetProcAddress("glGetSamplerParameterfv"));
    glVertexAttribDivisor = reinterpret_cast<PFNGLVERTEXATTRIBDIVISORPROC>(eglGetProcAddress("glVertexAttribDivisor"));
    glBindTransformFeedback = reinterpret_cast<PFNGLBINDTRANSFORMFEEDBACKPROC>(eglGetProcAddress("glBindTransformFeedback"));
    glDeleteTransformFeedbacks = reinterpret_cast<PFNGLDELETETRANSFORMFEEDBACKSPROC>(eglGetProcAddress("glDeleteTransformFeedbacks"));
    glGenTransformFeedbacks = reinterpret_cast<PFNGLGENTRANSFORMFEEDBACKSPROC>(eglGetProcAddress("glGenTransformFeedbacks"));
    glIsTransformFeedback = reinterpret_cast<PFNGLISTRANSFORMFEEDBACKPROC>(eglGetProcAddress("glIsTransformFeedback"));
    glPauseTransformFeedback = reinterpret_cast<PFNGLPAUSETRANSFORMFEEDBACKPROC>(eglGetProcAddress("glPauseTransformFeedback"));
    glResumeTransformFeedback = reinterpret_cast<PFNGLRESUMETRANSFORMFEEDBACKPROC>(eglGetProcAddress("glResumeTransformFeedback"));
    glGetProgramBinary = reinterpret_cast<PFNGLGETPROGRAMBINARYPROC>(eglGetProcAddress("glGetProgramBinary"));
    glProgramBinary = reinterpret_cast<PFNGLPROGRAMBINARYPROC>(eglGetProcAddress("glProgramBinary"));
    glProgramParameteri = reinterpret_cast<PFNGLPROGRAMPARAMETERIPROC>(eglGetProcAddress("glProgramParameteri"));
    glInvalidateFramebuffer = reinterpret_cast<PFNGLINVALIDATEFRAMEBUFFERPROC>(eglGetProcAddress("glInvalidateFramebuffer"));
    glInvalidateSubFramebuffer = reinterpret_cast<PFNGLINVALIDATESUBFRAMEBUFFERPROC>(eglGetProcAddress("glInvalidateSubFramebuffer"));
    glTexStorage2D = reinterpret_cast<PFNGLTEXSTORAGE2DPROC>(eglGetProcAddress("glTexStorage2D"));
    glTexStorage3D = reinterpret_cast<PFNGLTEXSTORAGE3DPROC>(eglGetProcAddress("glTexStorage3D"));
    glGetInternalformativ = reinterpret_cast<PFNGLGETINTERNALFORMATIVPROC>(eglGetProcAddress("glGetInternalformativ"));
}

const char* OpenGLSuite::entryName(int index) {
    if (index < 0 || index >= kEntryCount) {
        return nullptr;
    }
    return kEntryNames[static_cast<std::size_t>(index)];
}

void* OpenGLSuite::entry(int index) const {
    const std::array<void*, kEntryCount> entries = {
        address(glActiveTexture),
        address(glAttachShader),
        address(glBindAttribLocation),
        address(glBindBuffer),
        address(glBindFramebuffer),
        address(glBindRenderbuffer),
        address(glBindTexture),
        address(glBlendColor),
        address(glBlendEquation),
        address(glBlendEquationSeparate),
        address(glBlendFunc),
        address(glBlendFuncSeparate),
        address(glBufferData),
        address(glBufferSubData),
        address(glCheckFramebufferStatus),
        address(glClear),
        address(glClearColor),
        address(glClearDepthf),
        address(glClearStencil),
        address(glColorMask),
        address(glCompileShader),
        address(glCompressedTexImage2D),
        address(glCompressedTexSubImage2D),
        address(glCopyTexImage2D),
        address(glCopyTexSubImage2D),
        address(glCreateProgram),
        address(glCreateShader),
        address(glCullFace),
        address(glDeleteBuffers),
        address(glDeleteFramebuffers),
        address(glDeleteProgram),
        address(glDeleteRenderbuffers),
        address(glDeleteShader),
        address(glDeleteTextures),
        address(glDepthFunc),
        address(glDepthMask),
        address(glDepthRangef),
        address(glDetachShader),
        address(glDisable),
        address(glDisableVertexAttribArray),
        address(glDrawArrays),
        address(glDrawElements),
        address(glEnable),
        address(glEnableVertexAttribArray),
        address(glFinish),
        address(glFlush),
        address(glFramebufferRenderbuffer),
        address(glFramebufferTexture2D),
        address(glFrontFace),
        address(glGenBuffers),
        address(glGenerateMipmap),
        address(glGenFramebuffers),
        address(glGenRenderbuffers),
        address(glGenTextures),
        address(glGetActiveAttrib),
        address(glGetActiveUniform),
        address(glGetAttachedShaders),
        address(glGetAttribLocation),
        address(glGetBooleanv),
        address(glGetBufferParameteriv),
        address(glGetError),
        address(glGetFloatv),
        address(glGetFramebufferAttachmentParameteriv),
        address(glGetIntegerv),
        address(glGetProgramiv),
        address(glGetProgramInfoLog),
        address(glGetRenderbufferParameteriv),
        address(glGetShaderiv),
        address(glGetShaderInfoLog),
        address(glGetShaderPrecisionFormat),
        address(glGetShaderSource),
        address(glGetString),
        address(glGetTexParameterfv),
        address(glGetTexParameteriv),
        address(glGetUniformfv),
        address(glGetUniformiv),
        address(glGetUniformLocation),
        address(glGetVertexAttribfv),
        address(glGetVertexAttribiv),
        address(glGetVertexAttribPointerv),
        address(glHint),
        address(glIsBuffer),
        address(glIsEnabled),
        address(glIsFramebuffer),
        address(glIsProgram),
        address(glIsRenderbuffer),
        address(glIsShader),
        address(glIsTexture),
        address(glLineWidth),
        address(glLinkProgram),
        address(glPixelStorei),
        address(glPolygonOffset),
        address(glReadPixels),
        address(glReleaseShaderCompiler),
        address(glRenderbufferStorage),
        address(glSampleCoverage),
        address(glScissor),
        address(glShaderBinary),
        address(glShaderSource),
        address(glStencilFunc),
        address(glStencilFuncSeparate),
        address(glStencilMask),
        address(glStencilMaskSeparate),
        address(glStencilOp),
        address(glStencilOpSeparate),
        address(glTexImage2D),
        address(glTexParameterf),
        address(glTexParameterfv),
        address(glTexParameteri),
        address(glTexParameteriv),
        address(glTexSubImage2D),
        address(glUniform1f),
        address(glUniform1fv),
        address(glUniform1i),
        address(glUniform1iv),
        address(glUniform2f),
        address(glUniform2fv),
        address(glUniform2i),
        address(glUniform2iv),
        address(glUniform3f),
        address(glUniform3fv),
        address(glUniform3i),
        address(glUniform3iv),
        address(glUniform4f),
        address(glUniform4fv),
        address(glUniform4i),
        address(glUniform4iv),
        address(glUniformMatrix2fv),
        address(glUniformMatrix3fv),
        address(glUniformMatrix4fv),
        address(glUseProgram),
        address(glValidateProgram),
        address(glVertexAttrib1f),
        address(glVertexAttrib1fv),
        address(glVertexAttrib2f),
        address(glVertexAttrib2fv),
        address(glVertexAttrib3f),
        address(glVertexAttrib3fv),
        address(glVertexAttrib4f),
        address(glVertexAttrib4fv),
        address(glVertexAttribPointer),
        address(glViewport),
        address(glReadBuffer),
        address(glDrawRangeElements),
        address(glTexImage3D),
        address(glTexSubImage3D),
        address(glCopyTexSubImage3D),
        address(glCompressedTexImage3D),
        address(glCompressedTexSubImage3D),
        address(glGenQueries),
        address(glDeleteQueries),
        address(glIsQuery),
        address(glBeginQuery),
        address(glEndQuery),
        address(glGetQueryiv),
        address(glGetQueryObjectuiv),
        address(glUnmapBuffer),
        address(glGetBufferPointerv),
        address(glDrawBuffers),
        address(glUniformMatrix2x3fv),
        address(glUniformMatrix3x2fv),
        address(glUniformMatrix2x4fv),
        address(glUniformMatrix4x2fv),
        address(glUniformMatrix3x4fv),
        address(glUniformMatrix4x3fv),
        address(glBlitFramebuffer),
        address(glRenderbufferStorageMultisample),
        address(glFramebufferTextureLayer),
        address(glMapBufferRange),
        address(glFlushMappedBufferRange),
        address(glBindVertexArray),
        address(glDeleteVertexArrays),
        address(glGenVertexArrays),
        address(glIsVertexArray),
        address(glGetIntegeri_v),
        address(glBeginTransformFeedback),
        address(glEndTransformFeedback),
        address(glBindBufferRange),
        address(glBindBufferBase),
        address(glTransformFeedbackVaryings),
        address(glGetTransformFeedbackVarying),
        address(glVertexAttribIPointer),
        address(glGetVertexAttribIiv),
        address(glGetVertexAttribIuiv),
        address(glVertexAttribI4i),
        address(glVertexAttribI4ui),
        address(glVertexAttribI4iv),
        address(glVertexAttribI4uiv),
        address(glGetUniformuiv),
        address(glGetFragDataLocation),
        address(glUniform1ui),
        address(glUniform2ui),
        address(glUniform3ui),
        address(glUniform4ui),
        address(glUniform1uiv),
        address(glUniform2uiv),
        address(glUniform3uiv),
        address(glUniform4uiv),
        address(glClearBufferiv),
        address(glClearBufferuiv),
        address(glClearBufferfv),
        address(glClearBufferfi),
        address(glGetStringi),
        address(glCopyBufferSubData),
        address(glGetUniformIndices),
        address(glGetActiveUniformsiv),
        address(glGetUniformBlockIndex),
        address(glGetActiveUniformBlockiv),
        address(glGetActiveUniformBlockName),
        address(glUniformBlockBinding),
        address(glDrawArraysInstanced),
        address(glDrawElementsInstanced),
        address(glFenceSync),
        address(glIsSync),
        address(glDeleteSync),
        address(glClientWaitSync),
        address(glWaitSync),
        address(glGetInteger64v),
        address(glGetSynciv),
        address(glGetInteger64i_v),
        address(glGetBufferParameteri64v),
        address(glGenSamplers),
        address(glDeleteSamplers),
        address(glIsSampler),
        address(glBindSampler),
        address(glSamplerParameteri),
        address(glSamplerParameteriv),
        address(glSamplerParameterf),
        address(glSamplerParameterfv),
        address(glGetSamplerParameteriv),
        address(glGetSamplerParameterfv),
        address(glVertexAttribDivisor),
        address(glBindTransformFeedback),
        address(glDeleteTransformFeedbacks),
        address(glGenTransformFeedbacks),
        address(glIsTransformFeedback),
        address(glPauseTransformFeedback),
        address(glResumeTransformFeedback),
        address(glGetProgramBinary),
        address(glProgramBinary),
        address(glProgramParameteri),
        address(glInvalidateFramebuffer),
        address(glInvalidateSubFramebuffer),
        address(glTexStorage2D),
        address(glTexStorage3D),
        address(glGetInternalformativ),
    };
    if (index < 0 || index >= kEntryCount) {
        return nullptr;
    }
    return entries[static_cast<std::size_t>(index)];
}

}  // namespace Orrin::Core
