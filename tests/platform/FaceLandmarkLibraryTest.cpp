/*
 * Exercises run-time loading of a face-landmark library, and then what a video source and the face
 * provider do with the functions it installs. Two tests compile small C libraries into a temporary
 * folder, while the last loads the one named by KY_FACE_STANDIN. What a load installs is shared by
 * the whole process, so the fixture unloads after each test and the tests count on starting with
 * nothing installed.
 */
#include "platform/FaceLandmarkLibrary.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "comp/RenderAVLayer.h"
#include "face/FaceLandmarkProvider.h"
#include "render/RenderManager.h"
#include "source/AVSource.h"
#include "source/BaseVideoSourceProvider.h"
#include "source/FaceLandmarkFunctions.h"
#include "source/MediaFixtures.h"
#include "support/LogCapture.h"
#include "support/TestUtil.h"
#include "template/Config.h"
#include "template/TemplateType.h"

using namespace Orrin::Core;

namespace {

// A stand-in face-landmark library: graphs are 7 + count, only graph 8 starts, frames are counted.
const char* const kStandIn = R"(
#include <stdbool.h>
#include <stdint.h>
static int processed = 0;
int64_t ky_createFaceLandmarkGpuGraph(bool flag, int count) { return flag ? 7 + count : 0; }
bool ky_startFaceGraph(int64_t graph, void* options) { return graph == 8 && options == 0; }
void ky_processPixelbuffer(int64_t graph, const unsigned char* pixels, int width, int height) {
    if (graph == 8 && pixels && width == 2 && height == 2 && pixels[0] == 9) ++processed;
}
void ky_stopFaceGraph(int64_t graph) { (void)graph; }
void ky_destroyFaceLandmarkGpuGraph(int64_t graph) { (void)graph; }
int ky_getFaceNum(int64_t graph) { (void)graph; return 0; }
void ky_getFaceLandmarkData(int64_t graph, int index, float** points, int* count, void** extra) {
    (void)graph; (void)index; (void)points; (void)count; (void)extra;
}
int ky_processedCount(void) { return processed; }
)";

// A live provider (no frame count) of 2x2 frames whose first byte is 9.
class LiveProvider : public BaseVideoSourceProvider {
public:
    // The size must agree with ky_processPixelbuffer in kStandIn, which counts a frame only when
    // it is 2 wide, 2 high and starts with the byte 9.
    LiveProvider() {
        mMetadata.hasVideo = true;
        mMetadata.width = 2;
        mMetadata.height = 2;
        mMetadata.frameRate = 30;
    }
    bool isValid() override { return true; }
    const std::string& getFilePath() override { return path; }
    bool readNextFrame(RenderRoot*) override { return true; }
    bool readFrame(RenderRoot*, const TimeUnit&) override { return true; }
    bool updateTextureWithCurrentFrameData(RenderRoot*, GLTexture*) override { return false; }
    // Each call hands out a fresh block of 2 x 2 pixels x 4 bytes = 16 bytes. The provider keeps
    // no pointer to it, so releasing it falls to the caller.
    unsigned char* getCurrentFrameData() override {
        auto* data = static_cast<unsigned char*>(std::calloc(16, 1));
        data[0] = 9;
        return data;
    }
    ColorFormat outputColorFormat() override { return ColorFormatRGBA; }
    std::string path;
};

class FaceLandmarkLibraryTest : public ::testing::Test {
protected:
    void SetUp() override { KY_REQUIRE_TOOLS("cc"); }
    // Runs even when an assertion ends a test early. A library left loaded would break the last
    // test, which begins by expecting no provider.
    void TearDown() override { FaceLandmarkLibrary::unload(); }

    // Gives the path of the built library, or an empty string when the compiler fails, so callers
    // check for that before loading. The source is compiled as C, which keeps the function names
    // unmangled for lookup by name.
    std::string build(const std::string& name, const std::string& code) {
        const std::string source = dir.file(name + ".c");
        const std::string library = dir.file("lib" + name + ".so");
        kytest::writeText(source, code);
        return kytest::runCommand("cc -shared -fPIC -o '" + library + "' '" + source + "'") == 0 ? library : "";
    }
    kytest::TempDir dir;
};

TEST_F(FaceLandmarkLibraryTest, GraphsComeFromTheLoadedLibrary) {
    const std::string library = build("standin", kStandIn);
    ASSERT_FALSE(library.empty());
    // The provider outlives the manager, which deletes the source.
    LiveProvider live;
    Config config(64, 64, 30.0, 30, "main", TemplateNormal);
    RenderManager manager(&config, false, 0u, -1);
    RenderAVLayer layer(&manager);
    auto* source = new AVSource("live", &manager, &live, 0.0);
    source->useThisSource(&layer);

    // With nothing installed the request is accepted quietly and the graph stays 0, the value that
    // stands for no graph.
    source->addFaceLandmarkDetection(true, 1);
    EXPECT_EQ(source->faceLandmarkGraph(), 0);  // no library yet

    ASSERT_TRUE(FaceLandmarkLibrary::load(library));
    EXPECT_TRUE(FaceLandmarkLibrary::isLoaded());
    // A count of 2 makes graph 7 + 2 = 9, which the library refuses to start, so the source must
    // log the failure and fall back to 0. A count of 1 makes graph 8, which starts.
    const std::string log = kytest::captureLog([&] { source->addFaceLandmarkDetection(true, 2); });
    EXPECT_NE(log.find("Start face detection failed!"), std::string::npos);
    EXPECT_EQ(source->faceLandmarkGraph(), 0);
    source->addFaceLandmarkDetection(true, 1);
    EXPECT_EQ(source->faceLandmarkGraph(), 8);

    // Each frame of the live provider reaches the graph.
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
    // RTLD_NOLOAD gives a handle only if the library is already in the process. The counter read
    // through it is therefore the very one the source's graph increments, not that of a second
    // copy.
    ASSERT_NE(handle, nullptr);
    auto count = reinterpret_cast<int (*)()>(dlsym(handle, "ky_processedCount"));
    ASSERT_NE(count, nullptr);
    // Two updates at different times must hand over exactly two frames, at 0 s and 0.1 s.
    source->update(&layer, TimeUnit(0.0, 30.0), true);
    source->update(&layer, TimeUnit(0.1, 30.0), true);
    EXPECT_EQ(count(), 2);
    source->removeFaceLandmarkDetection();
    EXPECT_EQ(source->faceLandmarkGraph(), 0);
    // Balances the dlopen above. Without it this extra reference would keep the library mapped
    // after TearDown unloads it.
    dlclose(handle);
    source->unuseThisSource(&layer);
}

TEST_F(FaceLandmarkLibraryTest, MissingOrIncompleteLibrariesInstallNothing) {
    EXPECT_FALSE(FaceLandmarkLibrary::load(dir.file("libabsent.so")));
    EXPECT_FALSE(FaceLandmarkLibrary::load(""));
    // This library exports a single function, so the load opens it but must fail on the first name
    // it lacks, and must not leave a half-filled set of functions installed.
    const std::string partial = build("partial", "int ky_startFaceGraph(void) { return 1; }\n");
    ASSERT_FALSE(partial.empty());
    const std::string log = kytest::captureLog([&] { EXPECT_FALSE(FaceLandmarkLibrary::load(partial)); });
    EXPECT_NE(log.find("lacks ky_createFaceLandmarkGpuGraph"), std::string::npos) << log;
    EXPECT_FALSE(FaceLandmarkLibrary::isLoaded());
    EXPECT_EQ(FaceLandmarkFunctions::installed(), nullptr);
}

TEST_F(FaceLandmarkLibraryTest, TheFaceEffectsReadFacesThroughTheProviderAndEveryBufferIsFreed) {
    EXPECT_EQ(FaceLandmarkProvider::instance(), nullptr);
    ASSERT_TRUE(FaceLandmarkLibrary::load(KY_FACE_STANDIN));
    FaceLandmarkProvider* provider = FaceLandmarkProvider::instance();
    ASSERT_NE(provider, nullptr);
    const FaceLandmarkFunctions* functions = FaceLandmarkFunctions::installed();
    ASSERT_NE(functions, nullptr);
    // Unlike kStandIn, this library gives a graph for a false flag too. The count of 2 passed here
    // is what faceCount reports below.
    const int64_t graph = functions->createGraph(false, 2);
    ASSERT_NE(graph, 0);
    ASSERT_TRUE(functions->startGraph(graph, nullptr));
    EXPECT_EQ(provider->faceCount(graph), 2);
    EXPECT_EQ(provider->faceCount(0), 0);
    std::vector<float> triples;
    // Faces are numbered from 0, so 1 is the last of two and 2 is out of range. A good read gives
    // 1404 floats, that is 468 points of three; a refused one must also empty the vector, which
    // still holds the previous face.
    ASSERT_TRUE(provider->faceLandmarks(graph, 1, triples));
    EXPECT_EQ(triples.size(), 1404u);
    EXPECT_FALSE(provider->faceLandmarks(graph, 2, triples));
    EXPECT_TRUE(triples.empty());
    // Each face hands out two buffers (5,632 bytes and 16); kept, 2,000 reads would hold 11 MB.
    const size_t before = mallinfo2().uordblks;
    for (int i = 0; i < 2000; ++i) provider->faceLandmarks(graph, i % 2, triples);
    const size_t after = mallinfo2().uordblks;
    // 512 KB over 2,000 reads leaves room for about 262 bytes a read, far less than one 5,632-byte
    // buffer, while tolerating small unrelated allocations.
    EXPECT_LT(after, before + 512 * 1024);
    // The graph is stopped and destroyed before the unload, because both calls go through the
    // installed functions.
    functions->stopGraph(graph);
    functions->destroyGraph(graph);
    FaceLandmarkLibrary::unload();
    EXPECT_EQ(FaceLandmarkProvider::instance(), nullptr);
}

}  // namespace
