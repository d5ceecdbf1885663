#pragma once
// The table of GL ES 2.0 and 3.0 entry points through which the engine makes every GL call:
// Driver::GL()->glBindFramebuffer(...). The entries are plain function addresses looked up by name
// through EGL, so the table may be filled before a context exists; each call acts on the context
// current on the calling thread.
//
// Threading: filled once on first use; call the entries only on the thread whose context is current.

#include <GLES3/gl3.h>

namespace Orrin::Core {

class OpenGLSuite {
public:
    // A non-empty path asks for a GL library file; none is ever loaded, so the entries always come
    // from the system's EGL.
    explicit OpenGLSuite(const char* libraryPath);
    virtual ~OpenGLSuite();

    OpenGLSuite(const OpenGLSuite&) = delete;
    OpenGLSuite& operator=(const OpenGLSuite&) = delete;

    // Number of entries: every function of GL ES 2.0 (142) and those GL ES 3.0 adds (104).
    static constexpr int kEntryCount = 246;

    // Entry i (0..kEntryCount-1) as a plain address, for diagnostics and tests; null out of range.
    void* entry(int index) const;
    // The GL name of entry i; null out of range.
    static const char* entryName(int index);

    void* libraryHandle = nullptr;

    // GL ES 2.0, in the order of the Khronos header.
    PFNGLACTIVETEXTUREPROC glActiveTexture = nullptr;
    PFNGLATTACHSHADERPROC glAttachShader = nullptr;
    PFNGLBINDATTRIBLOCATIONPROC glBindAttribLocation = nullptr;
    PFNGLBINDBUFFERPROC glBindBuffer = nullptr;
    PFNGLBINDFRAMEBUFFERPROC glBindFramebuffer = nullptr;
    PFNGLBINDRENDERBUFFERPROC glBindRenderbuffer = nullptr;
    PFNGLBINDTEXTUREPROC glBindTexture = nullptr;
    PFNGLBLENDCOLORPROC glBlendColor = nullptr;
    PFNGLBLENDEQUATIONPROC glBlendEquation = nullptr;
    PFNGLBLENDEQUATIONSEPARATEPROC glBlendEquationSeparate = nullptr;
    PFNGLBLENDFUNCPROC glBlendFunc = nullptr;
    PFNGLBLENDFUNCSEPARATEPROC glBlendFuncSeparate = nullptr;
    PFNGLBUFFERDATAPROC glBufferData = nullptr;
    PFNGLBUFFERSUBDATAPROC glBufferSubData = nullptr;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC glCheckFramebufferStatus = nullptr;
    PFNGLCLEARPROC glClear = nullptr;
    PFNGLCLEARCOLORPROC glClearColor = nullptr;
    PFNGLCLEARDEPTHFPROC glClearDepthf = nullptr;
    PFNGLCLEARSTENCILPROC glClearStencil = nullptr;
    PFNGLCOLORMASKPROC glColorMask = nullptr;
    PFNGLCOMPILESHADERPROC glCompileShader = nullptr;
    PFNGLCOMPRESSEDTEXIMAGE2DPROC glCompressedTexImage2D = nullptr;
    PFNGLCOMPRESSEDTEXSUBIMAGE2DPROC glCompressedTexSubImage2D = nullptr;
    PFNGLCOPYTEXIMAGE2DPROC glCopyTexImage2D = nullptr;
    PFNGLCOPYTEXSUBIMAGE2DPROC glCopyTexSubImage2D = nullptr;
    PFNGLCREATEPROGRAMPROC glCreateProgram = nullptr;
    PFNGLCREATESHADERPROC glCreateShader = nullptr;
    PFNGLCULLFACEPROC glCullFace = nullptr;
    PFNGLDELETEBUFFERSPROC glDeleteBuffers = nullptr;
    PFNGLDELETEFRAMEBUFFERSPROC glDeleteFramebuffers = nullptr;
    PFNGLDELETEPROGRAMPROC glDeleteProgram = nullptr;
    PFNGLDELETERENDERBUFFERSPROC glDeleteRenderbuffers = nullptr;
    PFNGLDELETESHADERPROC glDeleteShader = nullptr;
    PFNGLDELETETEXTURESPROC glDeleteTextures = nullptr;
    PFNGLDEPTHFUNCPROC glDepthFunc = nullptr;
    PFNGLDEPTHMASKPROC glDepthMask = nullptr;
    PFNGLDEPTHRANGEFPROC glDepthRangef = nullptr;
    PFNGLDETACHSHADERPROC glDetachShader = nullptr;
    PFNGLDISABLEPROC glDisable = nullptr;
    PFNGLDISABLEVERTEXATTRIBARRAYPROC glDisableVertexAttribArray = nullptr;
    PFNGLDRAWARRAYSPROC glDrawArrays = nullptr;
    PFNGLDRAWELEMENTSPROC glDrawElements = nullptr;
    PFNGLENABLEPROC glEnable = nullptr;
    PFNGLENABLEVERTEXATTRIBARRAYPROC glEnableVertexAttribArray = nullptr;
    PFNGLFINISHPROC glFinish = nullptr;
    PFNGLFLUSHPROC glFlush = nullptr;
    PFNGLFRAMEBUFFERRENDERBUFFERPROC glFramebufferRenderbuffer = nullptr;
    PFNGLFRAMEBUFFERTEXTURE2DPROC glFramebufferTexture2D = nullptr;
    PFNGLFRONTFACEPROC glFrontFace = nullptr;
    PFNGLGENBUFFERSPROC glGenBuffers = nullptr;
    PFNGLGENERATEMIPMAPPROC glGenerateMipmap = nullptr;
    PFNGLGENFRAMEBUFFERSPROC glGenFramebuffers = nullptr;
    PFNGLGENRENDERBUFFERSPROC glGenRenderbuffers = nullptr;
    PFNGLGENTEXTURESPROC glGenTextures = nullptr;
    PFNGLGETACTIVEATTRIBPROC glGetActiveAttrib = nullptr;
    PFNGLGETACTIVEUNIFORMPROC glGetActiveUniform = nullptr;
    PFNGLGETATTACHEDSHADERSPROC glGetAttachedShaders = nullptr;
    PFNGLGETATTRIBLOCATIONPROC glGetAttribLocation = nullptr;
    PFNGLGETBOOLEANVPROC glGetBooleanv = nullptr;
    PFNGLGETBUFFERPARAMETERIVPROC glGetBufferParameteriv = nullptr;
    PFNGLGETERRORPROC glGetError = nullptr;
    PFNGLGETFLOATVPROC glGetFloatv = nullptr;
    PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVPROC glGetFramebufferAttachmentParameteriv = nullptr;
    PFNGLGETINTEGERVPROC glGetIntegerv = nullptr;
    PFNGLGETPROGRAMIVPROC glGetProgramiv = nullptr;
    PFNGLGETPROGRAMINFOLOGPROC glGetProgramInfoLog = nullptr;
    PFNGLGETRENDERBUFFERPARAMETERIVPROC glGetRenderbufferParameteriv = nullptr;
    PFNGLGETSHADERIVPROC glGetShaderiv = nullptr;
    PFNGLGETSHADERINFOLOGPROC glGetShaderInfoLog = nullptr;
    PFNGLGETSHADERPRECISIONFORMATPROC glGetShaderPrecisionFormat = nullptr;
    PFNGLGETSHADERSOURCEPROC glGetShaderSource = nullptr;
    PFNGLGETSTRINGPROC glGetString = nullptr;
    PFNGLGETTEXPARAMETERFVPROC glGetTexParameterfv = nullptr;
    PFNGLGETTEXPARAMETERIVPROC glGetTexParameteriv = nullptr;
    PFNGLGETUNIFORMFVPROC glGetUniformfv = nullptr;
    PFNGLGETUNIFORMIVPROC glGetUniformiv = nullptr;
    PFNGLGETUNIFORMLOCATIONPROC glGetUniformLocation = nullptr;
    PFNGLGETVERTEXATTRIBFVPROC glGetVertexAttribfv = nullptr;
    PFNGLGETVERTEXATTRIBIVPROC glGetVertexAttribiv = nullptr;
    PFNGLGETVERTEXATTRIBPOINTERVPROC glGetVertexAttribPointerv = nullptr;
    PFNGLHINTPROC glHint = nullptr;
    PFNGLISBUFFERPROC glIsBuffer = nullptr;
    PFNGLISENABLEDPROC glIsEnabled = nullptr;
    PFNGLISFRAMEBUFFERPROC glIsFramebuffer = nullptr;
    PFNGLISPROGRAMPROC glIsProgram = nullptr;
    PFNGLISRENDERBUFFERPROC glIsRenderbuffer = nullptr;
    PFNGLISSHADERPROC glIsShader = nullptr;
    PFNGLISTEXTUREPROC glIsTexture = nullptr;
    PFNGLLINEWIDTHPROC glLineWidth = nullptr;
    PFNGLLINKPROGRAMPROC glLinkProgram = nullptr;
    PFNGLPIXELSTOREIPROC glPixelStorei = nullptr;
    PFNGLPOLYGONOFFSETPROC glPolygonOffset = nullptr;
    PFNGLREADPIXELSPROC glReadPixels = nullptr;
    PFNGLRELEASESHADERCOMPILERPROC glReleaseShaderCompiler = nullptr;
    PFNGLRENDERBUFFERSTORAGEPROC glRenderbufferStorage = nullptr;
    PFNGLSAMPLECOVERAGEPROC glSampleCoverage = nullptr;
    PFNGLSCISSORPROC glScissor = nullptr;
    PFNGLSHADERBINARYPROC glShaderBinary = nullptr;
    PFNGLSHADERSOURCEPROC glShaderSource = nullptr;
    PFNGLSTENCILFUNCPROC glStencilFunc = nullptr;
    PFNGLSTENCILFUNCSEPARATEPROC glStencilFuncSeparate = nullptr;
    PFNGLSTENCILMASKPROC glStencilMask = nullptr;
    PFNGLSTENCILMASKSEPARATEPROC glStencilMaskSeparate = nullptr;
    PFNGLSTENCILOPPROC glStencilOp = nullptr;
    PFNGLSTENCILOPSEPARATEPROC glStencilOpSeparate = nullptr;
    PFNGLTEXIMAGE2DPROC glTexImage2D = nullptr;
    PFNGLTEXPARAMETERFPROC glTexParameterf = nullptr;
    PFNGLTEXPARAMETERFVPROC glTexParameterfv = nullptr;
    PFNGLTEXPARAMETERIPROC glTexParameteri = nullptr;
    PFNGLTEXPARAMETERIVPROC glTexParameteriv = nullptr;
    PFNGLTEXSUBIMAGE2DPROC glTexSubImage2D = nullptr;
    PFNGLUNIFORM1FPROC glUniform1f = nullptr;
    PFNGLUNIFORM1FVPROC glUniform1fv = nullptr;
    PFNGLUNIFORM1IPROC glUniform1i = nullptr;
    PFNGLUNIFORM1IVPROC glUniform1iv = nullptr;
    PFNGLUNIFORM2FPROC glUniform2f = nullptr;
    PFNGLUNIFORM2FVPROC glUniform2fv = nullptr;
    PFNGLUNIFORM2IPROC glUniform2i = nullptr;
    PFNGLUNIFORM2IVPROC glUniform2iv = nullptr;
    PFNGLUNIFORM3FPROC glUniform3f = nullptr;
    PFNGLUNIFORM3FVPROC glUniform3fv = nullptr;
    PFNGLUNIFORM3IPROC glUniform3i = nullptr;
    PFNGLUNIFORM3IVPROC glUniform3iv = nullptr;
    PFNGLUNIFORM4FPROC glUniform4f = nullptr;
    PFNGLUNIFORM4FVPROC glUniform4fv = nullptr;
    PFNGLUNIFORM4IPROC glUniform4i = nullptr;
    PFNGLUNIFORM4IVPROC glUniform4iv = nullptr;
    PFNGLUNIFORMMATRIX2FVPROC glUniformMatrix2fv = nullptr;
    PFNGLUNIFORMMATRIX3FVPROC glUniformMatrix3fv = nullptr;
    PFNGLUNIFORMMATRIX4FVPROC glUniformMatrix4fv = nullptr;
    PFNGLUSEPROGRAMPROC glUseProgram = nullptr;
    PFNGLVALIDATEPROGRAMPROC glValidateProgram = nullptr;
    PFNGLVERTEXATTRIB1FPROC glVertexAttrib1f = nullptr;
    PFNGLVERTEXATTRIB1FVPROC glVertexAttrib1fv = nullptr;
    PFNGLVERTEXATTRIB2FPROC glVertexAttrib2f = nullptr;
    PFNGLVERTEXATTRIB2FVPROC glVertexAttrib2fv = nullptr;
    PFNGLVERTEXATTRIB3FPROC glVertexAttrib3f = nullptr;
    PFNGLVERTEXATTRIB3FVPROC glVertexAttrib3fv = nullptr;
    PFNGLVERTEXATTRIB4FPROC glVertexAttrib4f = nullptr;
    PFNGLVERTEXATTRIB4FVPROC glVertexAttrib4fv = nullptr;
    PFNGLVERTEXATTRIBPOINTERPROC glVertexAttribPointer = nullptr;
    PFNGLVIEWPORTPROC glViewport = nullptr;

    // GL ES 3.0 additions, in the order of the Khronos header.
    PFNGLREADBUFFERPROC glReadBuffer = nullptr;
    PFNGLDRAWRANGEELEMENTSPROC glDrawRangeElements = nullptr;
    PFNGLTEXIMAGE3DPROC glTexImage3D = nullptr;
    PFNGLTEXSUBIMAGE3DPROC glTexSubImage3D = nullptr;
    PFNGLCOPYTEXSUBIMAGE3DPROC glCopyTexSubImage3D = nullptr;
    PFNGLCOMPRESSEDTEXIMAGE3DPROC glCompressedTexImage3D = nullptr;
    PFNGLCOMPRESSEDTEXSUBIMAGE3DPROC glCompressedTexSubImage3D = nullptr;
    PFNGLGENQUERIESPROC glGenQueries = nullptr;
    PFNGLDELETEQUERIESPROC glDeleteQueries = nullptr;
    PFNGLISQUERYPROC glIsQuery = nullptr;
    PFNGLBEGINQUERYPROC glBeginQuery = nullptr;
    PFNGLENDQUERYPROC glEndQuery = nullptr;
    PFNGLGETQUERYIVPROC glGetQueryiv = nullptr;
    PFNGLGETQUERYOBJECTUIVPROC glGetQueryObjectuiv = nullptr;
    PFNGLUNMAPBUFFERPROC glUnmapBuffer = nullptr;
    PFNGLGETBUFFERPOINTERVPROC glGetBufferPointerv = nullptr;
    PFNGLDRAWBUFFERSPROC glDrawBuffers = nullptr;
    PFNGLUNIFORMMATRIX2X3FVPROC glUniformMatrix2x3fv = nullptr;
    PFNGLUNIFORMMATRIX3X2FVPROC glUniformMatrix3x2fv = nullptr;
    PFNGLUNIFORMMATRIX2X4FVPROC glUniformMatrix2x4fv = nullptr;
    PFNGLUNIFORMMATRIX4X2FVPROC glUniformMatrix4x2fv = nullptr;
    PFNGLUNIFORMMATRIX3X4FVPROC glUniformMatrix3x4fv = nullptr;
    PFNGLUNIFORMMATRIX4X3FVPROC glUniformMatrix4x3fv = nullptr;
    PFNGLBLITFRAMEBUFFERPROC glBlitFramebuffer = nullptr;
    PFNGLRENDERBUFFERSTORAGEMULTISAMPLEPROC glRenderbufferStorageMultisample = nullptr;
    PFNGLFRAMEBUFFERTEXTURELAYERPROC glFramebufferTextureLayer = nullptr;
    PFNGLMAPBUFFERRANGEPROC glMapBufferRange = nullptr;
    PFNGLFLUSHMAPPEDBUFFERRANGEPROC glFlushMappedBufferRange = nullptr;
    PFNGLBINDVERTEXARRAYPROC glBindVertexArray = nullptr;
    PFNGLDELETEVERTEXARRAYSPROC glDeleteVertexArrays = nullptr;
    PFNGLGENVERTEXARRAYSPROC glGenVertexArrays = nullptr;
    PFNGLISVERTEXARRAYPROC glIsVertexArray = nullptr;
    PFNGLGETINTEGERI_VPROC glGetIntegeri_v = nullptr;
    PFNGLBEGINTRANSFORMFEEDBACKPROC glBeginTransformFeedback = nullptr;
    PFNGLENDTRANSFORMFEEDBACKPROC glEndTransformFeedback = nullptr;
    PFNGLBINDBUFFERRANGEPROC glBindBufferRange = nullptr;
    PFNGLBINDBUFFERBASEPROC glBindBufferBase = nullptr;
    PFNGLTRANSFORMFEEDBACKVARYINGSPROC glTransformFeedbackVaryings = nullptr;
    PFNGLGETTRANSFORMFEEDBACKVARYINGPROC glGetTransformFeedbackVarying = nullptr;
    PFNGLVERTEXATTRIBIPOINTERPROC glVertexAttribIPointer = nullptr;
    PFNGLGETVERTEXATTRIBIIVPROC glGetVertexAttribIiv = nullptr;
    PFNGLGETVERTEXATTRIBIUIVPROC glGetVertexAttribIuiv = nullptr;
    PFNGLVERTEXATTRIBI4IPROC glVertexAttribI4i = nullptr;
    PFNGLVERTEXATTRIBI4UIPROC glVertexAttribI4ui = nullptr;
    PFNGLVERTEXATTRIBI4IVPROC glVertexAttribI4iv = nullptr;
    PFNGLVERTEXATTRIBI4UIVPROC glVertexAttribI4uiv = nullptr;
    PFNGLGETUNIFORMUIVPROC glGetUniformuiv = nullptr;
    PFNGLGETFRAGDATALOCATIONPROC glGetFragDataLocation = nullptr;
    PFNGLUNIFORM1UIPROC glUniform1ui = nullptr;
    PFNGLUNIFORM2UIPROC glUniform2ui = nullptr;
    PFNGLUNIFORM3UIPROC glUniform3ui = nullptr;
    PFNGLUNIFORM4UIPROC glUniform4ui = nullptr;
    PFNGLUNIFORM1UIVPROC glUniform1uiv = nullptr;
    PFNGLUNIFORM2UIVPROC glUniform2uiv = nullptr;
    PFNGLUNIFORM3UIVPROC glUniform3uiv = nullptr;
    PFNGLUNIFORM4UIVPROC glUniform4uiv = nullptr;
    PFNGLCLEARBUFFERIVPROC glClearBufferiv = nullptr;
    PFNGLCLEARBUFFERUIVPROC glClearBufferuiv = nullptr;
    PFNGLCLEARBUFFERFVPROC glClearBufferfv = nullptr;
    PFNGLCLEARBUFFERFIPROC glClearBufferfi = nullptr;
    PFNGLGETSTRINGIPROC glGetStringi = nullptr;
    PFNGLCOPYBUFFERSUBDATAPROC glCopyBufferSubData = nullptr;
    PFNGLGETUNIFORMINDICESPROC glGetUniformIndices = nullptr;
    PFNGLGETACTIVEUNIFORMSIVPROC glGetActiveUniformsiv = nullptr;
    PFNGLGETUNIFORMBLOCKINDEXPROC glGetUniformBlockIndex = nullptr;
    PFNGLGETACTIVEUNIFORMBLOCKIVPROC glGetActiveUniformBlockiv = nullptr;
    PFNGLGETACTIVEUNIFORMBLOCKNAMEPROC glGetActiveUniformBlockName = nullptr;
    PFNGLUNIFORMBLOCKBINDINGPROC glUniformBlockBinding = nullptr;
    PFNGLDRAWARRAYSINSTANCEDPROC glDrawArraysInstanced = nullptr;
    PFNGLDRAWELEMENTSINSTANCEDPROC glDrawElementsInstanced = nullptr;
    PFNGLFENCESYNCPROC glFenceSync = nullptr;
    PFNGLISSYNCPROC glIsSync = nullptr;
    PFNGLDELETESYNCPROC glDeleteSync = nullptr;
    PFNGLCLIENTWAITSYNCPROC glClientWaitSync = nullptr;
    PFNGLWAITSYNCPROC glWaitSync = nullptr;
    PFNGLGETINTEGER64VPROC glGetInteger64v = nullptr;
    PFNGLGETSYNCIVPROC glGetSynciv = nullptr;
    PFNGLGETINTEGER64I_VPROC glGetInteger64i_v = nullptr;
    PFNGLGETBUFFERPARAMETERI64VPROC glGetBufferParameteri64v = nullptr;
    PFNGLGENSAMPLERSPROC glGenSamplers = nullptr;
    PFNGLDELETESAMPLERSPROC glDeleteSamplers = nullptr;
    PFNGLISSAMPLERPROC glIsSampler = nullptr;
    PFNGLBINDSAMPLERPROC glBindSampler = nullptr;
    PFNGLSAMPLERPARAMETERIPROC glSamplerParameteri = nullptr;
    PFNGLSAMPLERPARAMETERIVPROC glSamplerParameteriv = nullptr;
    PFNGLSAMPLERPARAMETERFPROC glSamplerParameterf = nullptr;
    PFNGLSAMPLERPARAMETERFVPROC glSamplerParameterfv = nullptr;
    PFNGLGETSAMPLERPARAMETERIVPROC glGetSamplerParameteriv = nullptr;
    PFNGLGETSAMPLERPARAMETERFVPROC glGetSamplerParameterfv = nullptr;
    PFNGLVERTEXATTRIBDIVISORPROC glVertexAttribDivisor = nullptr;
    PFNGLBINDTRANSFORMFEEDBACKPROC glBindTransformFeedback = nullptr;
    PFNGLDELETETRANSFORMFEEDBACKSPROC glDeleteTransformFeedbacks = nullptr;
    PFNGLGENTRANSFORMFEEDBACKSPROC glGenTransformFeedbacks = nullptr;
    PFNGLISTRANSFORMFEEDBACKPROC glIsTransformFeedback = nullptr;
    PFNGLPAUSETRANSFORMFEEDBACKPROC glPauseTransformFeedback = nullptr;
    PFNGLRESUMETRANSFORMFEEDBACKPROC glResumeTransformFeedback = nullptr;
    PFNGLGETPROGRAMBINARYPROC glGetProgramBinary = nullptr;
    PFNGLPROGRAMBINARYPROC glProgramBinary = nullptr;
    PFNGLPROGRAMPARAMETERIPROC glProgramParameteri = nullptr;
    PFNGLINVALIDATEFRAMEBUFFERPROC glInvalidateFramebuffer = nullptr;
    PFNGLINVALIDATESUBFRAMEBUFFERPROC glInvalidateSubFramebuffer = nullptr;
    PFNGLTEXSTORAGE2DPROC glTexStorage2D = nullptr;
    PFNGLTEXSTORAGE3DPROC glTexStorage3D = nullptr;
    PFNGLGETINTERNALFORMATIVPROC glGetInternalformativ = nullptr;

private:
    void loadFunctionsFromDll(const char* libraryPath);
    void loadFunctionsFromSystem();
    void clearEntries();
};

}  // namespace Orrin::Core
