// Masks on the real GL context: outlines read inline or from a packed template data file, drawn
// over a layer texture and compared with ImageMagick's drawing of the same outline; inversion,
// even-odd overlap, the stencil left behind, frame selection and resizing.
#include <rapidjson/document.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "comp/RenderLayer.h"
#include "foundation/TimeUnit.h"
#include "gl/GLFrameBufferManager.h"
#include "gl/MaskRender.h"
#include "gl/PictureVersion.h"
#include "gl/StencilBuffer.h"
#include "gl/shape/Brush.h"
#include "gl/shape/DrawableShape.h"
#include "gl/shape/PaintTestUtil.h"
#include "gl/shape/Shape.h"
#include "render/RenderManager.h"
#include "support/LogCapture.h"
#include "support/TestUtil.h"
#include "template/Config.h"
#include "template/filecodec/FileCodec.h"

using namespace Orrin::Core;

namespace {

constexpr int kSize = 200;

// Path JSON of a closed circle of four cubics.
std::string circleJson(float cx, float cy, float r) {
    const float k = 0.5522847498f * r;
    const auto pt = [](float x, float y) { return "[" + std::to_string(x) + "," + std::to_string(y) + "]"; };
    const auto cubic = [&](float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3) {
        return "[" + pt(x0, y0) + "," + pt(x1, y1) + "," + pt(x2, y2) + "," + pt(x3, y3) + "]";
    };
    return "{\"lines\":[" + cubic(cx + r, cy, cx + r, cy + k, cx + k, cy + r, cx, cy + r) + "," +
           cubic(cx, cy + r, cx - k, cy + r, cx - r, cy + k, cx - r, cy) + "," +
           cubic(cx - r, cy, cx - r, cy - k, cx - k, cy - r, cx, cy - r) + "," +
           cubic(cx, cy - r, cx + k, cy - r, cx + r, cy - k, cx + r, cy) + "]}";
}

std::string rectJson(float x, float y, float w, float h) {
    const auto pt = [](float px, float py) { return "[" + std::to_string(px) + "," + std::to_string(py) + "]"; };
    return "{\"lines\":[[" + pt(x, y) + "," + pt(x + w, y) + "],[" + pt(x + w, y) + "," + pt(x + w, y + h) + "],[" +
           pt(x + w, y + h) + "," + pt(x, y + h) + "],[" + pt(x, y + h) + "," + pt(x, y) + "]]}";
}

class MaskRenderTest : public kytest::GLTest {
protected:
    void SetUp() override {
        kytest::GLTest::SetUp();
        makeManager(kSize, kSize, 100);
        std::vector<uint8_t> white(kSize * kSize * 4, 255);
        mTexture = kytest::makeTextureRGBA(kSize, kSize, white.data());
    }
    void TearDown() override {
        mLayer.reset();
        mManager.reset();
        mConfig.reset();
        glDeleteTextures(1, &mTexture);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        kytest::GLTest::TearDown();
    }
    void makeManager(int width, int height, int ratio) {
        mLayer.reset();
        mManager.reset();
        mConfig = std::make_unique<Config>(width, height, 25.0, 50, "main", TemplateNormal);
        mConfig->getSettings()->setResolutionRatio(ratio);
        mManager = std::make_unique<RenderManager>(mConfig.get(), false, 0u, -1);
        mLayer = std::make_unique<RenderLayer>(mManager.get(), 0, true);
    }
    // Draws the mask over the white texture at frame; returns its target's pixels, rows bottom-up.
    std::vector<uint8_t> drawMask(MaskRender& mask, int64_t frame = 0) {
        mask.draw(GLTexture(mTexture, false), TimeUnit(frame, 25.0));
        const GLTexture out = mask.getOutputTexture();
        EXPECT_NE(out.id, 0u);
        return kytest::readTextureRGBA(out.id, mask.width(true), mask.height(true));
    }
    static std::vector<uint8_t> alphaOf(const std::vector<uint8_t>& rgba) {
        std::vector<uint8_t> a(rgba.size() / 4);
        for (size_t i = 0; i < a.size(); ++i) a[i] = rgba[i * 4 + 3];
        return a;
    }
    static rapidjson::Document parse(const std::string& text) {
        rapidjson::Document d;
        d.Parse(text.c_str());
        return d;
    }
    // A template folder whose datas/ holds name packed from text by the codec's writer.
    std::unique_ptr<Config> templateWithDataFile(const kytest::TempDir& dir, const std::string& name,
                                                 const std::string& text) {
        const std::string source = dir.file("source");
        const std::string folder = dir.file("template");
        kytest::runCommand("mkdir -p '" + source + "' '" + folder + "/datas'");
        EXPECT_TRUE(kytest::writeText(source + "/" + name, text));
        FileCodec writer(FileCodecVersionPack);
        EXPECT_TRUE(writer.createPack(source, name, folder + "/datas/" + name));
        EXPECT_EQ(FileCodec::getFileCodecVersion(folder + "/datas/" + name), FileCodecVersionPack);
        return std::make_unique<Config>(std::string("{}"), folder + "/");
    }

    std::unique_ptr<Config> mConfig;
    std::unique_ptr<RenderManager> mManager;
    std::unique_ptr<RenderLayer> mLayer;
    GLuint mTexture = 0;
};

TEST_F(MaskRenderTest, PackedCircleMatchesImageMagickExceptOnTheEdge) {
    KY_REQUIRE_TOOLS("convert");
    kytest::TempDir dir;
    const std::string data = "{\"index\":0,\"data\":[[" + circleJson(100, 100, 60) + "]]}";
    auto folderConfig = templateWithDataFile(dir, "circle.mask", data);
    MaskRender mask(mLayer.get());
    mask.loadFromJson(parse("\"circle.mask\""), folderConfig.get());
    ASSERT_EQ(mask.shapeData().size(), 1u);
    const auto ours = drawMask(mask);
    const auto reference = kytest::magickRGBA(kSize, kSize, "circle 100,100 160,100", dir);
    ASSERT_FALSE(reference.empty());

    // Coverage of the rim in pixels (alpha / 255), summed over each drawing.
    double oursOnRim = 0;
    double theirsOnRim = 0;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            // ImageMagick rows are top-down, GL's bottom-up.
            const uint8_t* want = &reference[(y * kSize + x) * 4];
            const uint8_t* got = &ours[((kSize - 1 - y) * kSize + x) * 4];
            const float d = std::hypot(x + 0.5f - 100, y + 0.5f - 100);
            // Edge pixels: the two-pixel rim in which either drawing may be partly covered
            // (ImageMagick centres its circle on a pixel centre, half a pixel off ours).
            const bool edge = std::abs(d - 60) <= 2.0f;
            if (edge) {
                oursOnRim += got[3] / 255.0;
                theirsOnRim += want[3] / 255.0;
                continue;
            }
            ASSERT_EQ(got[3], want[3]) << x << "," << y;
            if (want[3] == 255) {
                ASSERT_TRUE(got[0] == 255 && got[1] == 255 && got[2] == 255) << x << "," << y;
            }
        }
    }
    // The rims may differ pixel by pixel (ImageMagick's circle lies about half a pixel further out),
    // but their areas agree within a band one pixel wide along the circle: an exact edge passes, an
    // edge without its soft rim or a radius off by more than a pixel does not.
    const double perimeter = 2 * 3.14159 * 60;
    EXPECT_NEAR(oursOnRim, theirsOnRim, perimeter);

    // Inverted: the complement, away from the edge.
    mask.setShapeInverse(true);
    EXPECT_TRUE(mask.isShapeInverse());
    const auto inverted = drawMask(mask);
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const float d = std::hypot(x + 0.5f - 100, y + 0.5f - 100);
            if (std::abs(d - 60) <= 2.0f) continue;
            const uint8_t want = 255 - reference[(y * kSize + x) * 4 + 3];
            ASSERT_EQ(inverted[((kSize - 1 - y) * kSize + x) * 4 + 3], want) << x << "," << y;
        }
    }
}

TEST_F(MaskRenderTest, OverlappingContoursLeaveTheOverlapEmpty) {
    MaskRender mask(mLayer.get());
    // Edges a quarter pixel off the pixel grid, so that the soft rims show at pixel centres.
    const std::string outline = rectJson(20.25f, 20.25f, 100, 100) + "," + rectJson(70.25f, 70.25f, 100, 100);
    mask.loadFromJson(parse("[[" + outline + "]]"), nullptr);
    ASSERT_EQ(mask.shapeData().size(), 1u);
    // Pixel centres x + 0.5 within [o + 0.25, o + 100.25).
    const auto in = [](int x, int y, int o) { return x >= o && x < o + 100 && y >= o && y < o + 100; };
    const auto nearEdge = [](int x, int y) {
        for (int o : {20, 70}) {
            for (int e : {o, o + 100}) {
                if (std::abs(x - e) <= 1 || std::abs(y - e) <= 1) return true;
            }
        }
        return false;
    };
    for (bool inverse : {false, true}) {
        mask.setShapeInverse(inverse);
        const auto alpha = alphaOf(drawMask(mask));
        const auto coverage = kytest::stencilCoverage(mask.getStencilBuffer()->renderbuffer(), kSize, kSize);
        int soft = 0;
        for (int y = 0; y < kSize; ++y) {
            for (int x = 0; x < kSize; ++x) {
                const uint8_t a = alpha[(kSize - 1 - y) * kSize + x];
                const bool interior = in(x, y, 20) != in(x, y, 70);
                if (a != 0 && a != 255) {
                    ++soft;
                    // The soft rim lies outside the filled stencil, or inside it when inverted.
                    ASSERT_EQ(coverage[(kSize - 1 - y) * kSize + x] != 0, inverse) << x << "," << y;
                }
                if (nearEdge(x, y)) continue;  // the anti-aliased rims
                ASSERT_EQ(a, interior != inverse ? 255 : 0) << x << "," << y << " inverse " << inverse;
            }
        }
        EXPECT_GT(soft, 100) << inverse;
    }
}

// Two overlapping circles in one outline: the even-odd rule leaves their overlap empty, and nothing
// of the anti-aliasing rims may light it away from the outlines (ImageMagick's even-odd path is the
// reference there).
TEST_F(MaskRenderTest, OverlapOfTwoCirclesStaysEmptyAwayFromTheOutlines) {
    KY_REQUIRE_TOOLS("convert");
    kytest::TempDir dir;
    MaskRender mask(mLayer.get());
    mask.loadFromJson(parse("[[" + circleJson(80, 100, 50) + "," + circleJson(120, 100, 50) + "]]"), nullptr);
    const auto alpha = alphaOf(drawMask(mask));
    const auto reference =
        kytest::magickRGBA(kSize, kSize,
                           "fill-rule evenodd path 'M 30,100 a 50,50 0 1,0 100,0 a 50,50 0 1,0 -100,0 Z "
                           "M 70,100 a 50,50 0 1,0 100,0 a 50,50 0 1,0 -100,0 Z'",
                           dir);
    ASSERT_FALSE(reference.empty());
    int overlap = 0;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const float da = std::hypot(x + 0.5f - 80, y + 0.5f - 100);
            const float db = std::hypot(x + 0.5f - 120, y + 0.5f - 100);
            const float nearest = std::min(std::abs(da - 50), std::abs(db - 50));
            const uint8_t got = alpha[(kSize - 1 - y) * kSize + x];
            // A pixel centre a pixel or more from both outlines inside the overlap reads 0.
            if (da < 50 && db < 50 && nearest >= 1.0f) {
                ASSERT_EQ(got, 0) << x << "," << y;
                ++overlap;
            }
            // Beyond the rims the drawing is ImageMagick's, up to its own faint anti-aliasing.
            if (nearest > 1.5f) {
                ASSERT_NEAR(got, reference[(y * kSize + x) * 4 + 3], 16) << x << "," << y;
            }
        }
    }
    EXPECT_GT(overlap, 1000);
}

TEST_F(MaskRenderTest, StencilReproducesTheMaskCoverage) {
    MaskRender mask(mLayer.get());
    mask.loadFromJson(parse("[[" + circleJson(90, 110, 50) + "]]"), nullptr);
    const auto alpha = alphaOf(drawMask(mask));
    ASSERT_NE(mask.getStencilBuffer(), nullptr);
    const auto coverage = kytest::stencilCoverage(mask.getStencilBuffer()->renderbuffer(), kSize, kSize);
    int covered = 0;
    for (size_t i = 0; i < coverage.size(); ++i) {
        // Inside the stencil the mask is opaque; outside it only the soft rim may be non-zero.
        if (coverage[i] != 0) {
            ASSERT_EQ(alpha[i], 255) << i;
            ++covered;
        } else {
            ASSERT_LT(alpha[i], 255) << i;
        }
    }
    EXPECT_NEAR(covered, 3.14159 * 50 * 50, 400);
}

TEST_F(MaskRenderTest, EachFrameUsesItsOutline) {
    kytest::TempDir dir;
    // Frames 10, 11 and 12 have squares at x = 0, 50 and 100.
    const std::string data = "{\"index\":10,\"data\":[[" + rectJson(0, 0, 40, 40) + "],[" + rectJson(50, 0, 40, 40) +
                             "],[" + rectJson(100, 0, 40, 40) + "]]}";
    auto folderConfig = templateWithDataFile(dir, "frames.mask", data);
    MaskRender mask(mLayer.get());
    mask.loadFromJson(parse("\"frames.mask\""), folderConfig.get());
    ASSERT_EQ(mask.shapeData().size(), 3u);
    EXPECT_TRUE(mask.isEnable());
    EXPECT_EQ(mask.firstFrame(), 10);
    const struct {
        int64_t frame;
        int square;
    } cases[] = {{0, 0}, {9, 0}, {10, 0}, {11, 1}, {12, 2}, {13, 2}, {400, 2}};
    for (const auto& c : cases) {
        const auto alpha = alphaOf(drawMask(mask, c.frame));
        for (int s = 0; s < 3; ++s) {
            const int x = s * 50 + 20, y = 20;
            EXPECT_EQ(alpha[(kSize - 1 - y) * kSize + x], s == c.square ? 255 : 0) << "frame " << c.frame;
        }
        EXPECT_EQ(mask.getDrawableShape()->getContentShape(), mask.shapeData()[c.square]);
    }
    // An inline array always starts at frame 0.
    mask.loadFromJson(parse("[[" + rectJson(0, 0, 40, 40) + "],[" + rectJson(50, 0, 40, 40) + "]]"), nullptr);
    EXPECT_EQ(mask.firstFrame(), 0);
    drawMask(mask, 1);
    EXPECT_EQ(mask.getDrawableShape()->getContentShape(), mask.shapeData()[1]);
}

TEST_F(MaskRenderTest, NoOutlinesDrawNothing) {
    MaskRender mask(mLayer.get());
    EXPECT_TRUE(mask.isEnable());
    const auto rgba = drawMask(mask);
    for (uint8_t v : rgba) ASSERT_EQ(v, 0);
    EXPECT_EQ(mask.getDrawableShape()->getContentShape(), nullptr);
}

TEST_F(MaskRenderTest, LayerResizeReplacesStencilAndDestination) {
    MaskRender mask(mLayer.get());
    mask.loadFromJson(parse("[[" + rectJson(10, 10, 50, 50) + "]]"), nullptr);
    drawMask(mask);
    StencilBuffer* first = mask.getStencilBuffer();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->suitable(kSize, kSize));
    GLRenderDestination* firstDestination = mask.getDestination();
    ASSERT_NE(firstDestination, nullptr);
    drawMask(mask, 1);
    EXPECT_EQ(mask.getStencilBuffer(), first);  // same size: kept
    EXPECT_EQ(mask.getDestination(), firstDestination);

    mLayer->setWidth(120);
    mLayer->setHeight(90);
    const auto rgba = drawMask(mask, 2);
    ASSERT_NE(mask.getStencilBuffer(), nullptr);
    EXPECT_TRUE(mask.getStencilBuffer()->suitable(120, 90));
    ASSERT_NE(mask.getDestination(), nullptr);
    EXPECT_EQ(mask.getDestination()->width(), 120);
    EXPECT_EQ(mask.getDestination()->height(), 90);
    // Still masks correctly at the new size (the square at 10..60, top-left origin).
    EXPECT_EQ(rgba[((90 - 1 - 30) * 120 + 30) * 4 + 3], 255);
    EXPECT_EQ(rgba[((90 - 1 - 80) * 120 + 100) * 4 + 3], 0);

    mask.unprepare();
    EXPECT_EQ(mask.getStencilBuffer(), nullptr);
    EXPECT_EQ(mask.getDestination(), nullptr);
}

TEST_F(MaskRenderTest, ThirdStencilIsUsedInsteadOfAnOwnOne) {
    GLuint renderbuffer = 0;
    glGenRenderbuffers(1, &renderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_STENCIL_INDEX8, kSize, kSize);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    MaskRender mask(mLayer.get());
    mask.loadFromJson(parse("[[" + rectJson(10, 10, 50, 50) + "]]"), nullptr);
    mask.setThirdStencil(static_cast<int>(renderbuffer));
    const auto alpha = alphaOf(drawMask(mask));
    EXPECT_EQ(mask.getStencilBuffer(), nullptr);
    EXPECT_EQ(alpha[(kSize - 1 - 30) * kSize + 30], 255);
    const auto coverage = kytest::stencilCoverage(renderbuffer, kSize, kSize);
    EXPECT_EQ(coverage[(kSize - 1 - 30) * kSize + 30], 255);
    EXPECT_EQ(coverage[(kSize - 1 - 100) * kSize + 100], 0);
    mask.removeThirdStencil();
    EXPECT_EQ(mask.thirdStencil(), -1);
    drawMask(mask);
    EXPECT_NE(mask.getStencilBuffer(), nullptr);
    glDeleteRenderbuffers(1, &renderbuffer);
}

TEST_F(MaskRenderTest, BadDataFilesLeaveTheLayerUnmaskedWithALogLine) {
    kytest::TempDir dir;
    auto folderConfig = templateWithDataFile(dir, "broken.mask", "{\"index\": 3, \"data\": [");
    kytest::writeText(dir.file("outside.mask"), "{\"data\":[[" + rectJson(0, 0, 10, 10) + "]]}");
    kytest::writeText(dir.file("template/datas/array.mask"), "[1, 2]");
    kytest::writeText(dir.file("template/datas/nodata.mask"), "{\"index\": 2}");
    kytest::writeText(dir.file("template/datas/emptydata.mask"), "{\"index\": 2, \"data\": []}");
    // Nesting deep enough to overflow the stack of a recursive parse (400 KB).
    kytest::writeText(dir.file("template/datas/deep.mask"),
                      "{\"data\":" + std::string(200000, '[') + std::string(200000, ']') + "}");
    // A link inside the template that leads out of it.
    std::filesystem::create_symlink(dir.file("outside.mask"), dir.file("template/datas/link.mask"));
    const char* names[] = {"broken.mask", "missing.mask", "../../outside.mask", "/etc/passwd",
                           "array.mask",  "nodata.mask",  "emptydata.mask",     "",
                           "deep.mask",   "link.mask"};
    for (const char* name : names) {
        MaskRender mask(mLayer.get());
        mask.loadFromJson(parse("[[" + rectJson(0, 0, 10, 10) + "]]"), nullptr);
        ASSERT_EQ(mask.shapeData().size(), 1u);
        const std::string log =
            kytest::captureLog([&] { mask.loadFromJson(parse(std::string("\"") + name + "\""), folderConfig.get()); });
        EXPECT_TRUE(mask.shapeData().empty()) << name;
        EXPECT_FALSE(mask.isEnable()) << name;  // the layer shows unmasked
        EXPECT_FALSE(log.empty()) << name;
        const auto rgba = drawMask(mask);
        EXPECT_EQ(rgba[3], 0) << name;
    }
    // Without a template the name cannot be resolved either.
    MaskRender mask(mLayer.get());
    const std::string log = kytest::captureLog([&] { mask.loadFromJson(parse("\"a.mask\""), nullptr); });
    EXPECT_TRUE(mask.shapeData().empty());
    EXPECT_FALSE(log.empty());
}

TEST_F(MaskRenderTest, OutlinesAreScaledByTheResolutionRatio) {
    makeManager(kSize, kSize, 50);
    MaskRender mask(mLayer.get());
    mask.loadFromJson(parse("[[" + rectJson(100, 100, 80, 80) + "]]"), nullptr);
    ASSERT_EQ(mask.shapeData().size(), 1u);
    const Rect box = mask.shapeData()[0]->getBbox();
    EXPECT_FLOAT_EQ(box.x, 50);
    EXPECT_FLOAT_EQ(box.width, 40);
    EXPECT_EQ(mask.width(true), 100);
    const auto alpha = alphaOf(drawMask(mask));
    EXPECT_EQ(alpha[(100 - 1 - 70) * 100 + 70], 255);
    EXPECT_EQ(alpha[(100 - 1 - 20) * 100 + 20], 0);
}

TEST_F(MaskRenderTest, CopyAndShapeDataOwnership) {
    MaskRender mask(mLayer.get());
    std::vector<Shape*> shapes = {Shape::createRect(0, 0, 10, 10), Shape::createRect(5, 5, 10, 10)};
    mask.setShapeData(shapes, false);  // copies
    ASSERT_EQ(mask.shapeData().size(), 2u);
    EXPECT_NE(mask.shapeData()[0], shapes[0]);
    mask.setShapeData(shapes, true);  // adopts
    EXPECT_EQ(mask.shapeData()[1], shapes[1]);
    mask.setEnable(false);
    mask.setShapeInverse(true);

    MaskRender copy(mask);
    EXPECT_EQ(copy.parent(), mLayer.get());
    ASSERT_EQ(copy.shapeData().size(), 2u);
    EXPECT_NE(copy.shapeData()[0], mask.shapeData()[0]);
    EXPECT_EQ(copy.shapeData()[0]->getBbox(), mask.shapeData()[0]->getBbox());
    EXPECT_FALSE(copy.isEnable());
    EXPECT_FALSE(copy.isShapeInverse());
    EXPECT_NE(copy.getDrawableShape(), mask.getDrawableShape());
    EXPECT_TRUE(copy.getDrawableShape()->isAntiAlias());
    EXPECT_EQ(copy.getBrush()->getStyle(), Brush::ImagePattern);
    EXPECT_EQ(copy.getDrawableShape()->getFillBrush(), copy.getBrush());

    // A new parent reaches the drawable too.
    RenderLayer other(mManager.get(), 0, true);
    copy.setParent(&other);
    EXPECT_EQ(copy.parent(), &other);
    EXPECT_EQ(copy.getDrawableShape()->parent(), &other);
}

}  // namespace

namespace {

// A still input keeps the masked picture until its outline, inversion, size or input changes;
// the kept picture is the one drawing it again would give.
TEST_F(MaskRenderTest, StillInputKeepsThePictureUntilSomethingChanges) {
    MaskRender mask(mLayer.get());
    mask.loadFromJson(parse("[[" + rectJson(10, 10, 50, 50) + "],[" + rectJson(100, 10, 50, 50) + "]]"), nullptr);
    const GLTexture input(mTexture, false);
    const uint64_t still = NewPictureVersion();
    const auto alphaAt = [&](int x, int y) {
        const auto rgba = kytest::readTextureRGBA(mask.getOutputTexture().id, kSize, kSize);
        return rgba[((kSize - 1 - y) * kSize + x) * 4 + 3];
    };
    const uint64_t first = mask.drawVersioned(input, still, TimeUnit(int64_t(0), 25.0));
    EXPECT_NE(first, 0u);
    // Frame 1 takes the second outline (drawn again); frames past the last keep it (kept).
    const uint64_t onLast = mask.drawVersioned(input, still, TimeUnit(int64_t(1), 25.0));
    EXPECT_NE(onLast, first);
    EXPECT_EQ(mask.drawVersioned(input, still, TimeUnit(int64_t(2), 25.0)), onLast);
    EXPECT_EQ(mask.drawVersioned(input, still, TimeUnit(int64_t(30), 25.0)), onLast);
    EXPECT_EQ(alphaAt(120, 30), 255);
    EXPECT_EQ(alphaAt(30, 30), 0);

    mask.setShapeInverse(true);
    const uint64_t inverted = mask.drawVersioned(input, still, TimeUnit(int64_t(3), 25.0));
    EXPECT_NE(inverted, onLast);
    EXPECT_EQ(alphaAt(120, 30), 0);
    EXPECT_EQ(alphaAt(30, 30), 255);
    mask.setShapeInverse(false);

    // New outlines, a new input, an unknown input, a new size, unprepare: drawn again.
    mask.loadFromJson(parse("[[" + rectJson(10, 10, 50, 50) + "]]"), nullptr);
    const uint64_t reloaded = mask.drawVersioned(input, still, TimeUnit(int64_t(4), 25.0));
    EXPECT_NE(reloaded, inverted);
    EXPECT_EQ(alphaAt(30, 30), 255);
    const uint64_t other = mask.drawVersioned(input, NewPictureVersion(), TimeUnit(int64_t(5), 25.0));
    EXPECT_NE(other, reloaded);
    EXPECT_EQ(mask.drawVersioned(input, 0, TimeUnit(int64_t(6), 25.0)), 0u);
    const uint64_t again = mask.drawVersioned(input, still, TimeUnit(int64_t(7), 25.0));
    EXPECT_EQ(mask.drawVersioned(input, still, TimeUnit(int64_t(8), 25.0)), again);
    mLayer->setWidth(120);
    EXPECT_NE(mask.drawVersioned(input, still, TimeUnit(int64_t(9), 25.0)), again);
    const uint64_t resized = mask.pictureVersion();
    mask.unprepare();
    EXPECT_EQ(mask.pictureVersion(), 0u);
    EXPECT_NE(mask.drawVersioned(input, still, TimeUnit(int64_t(10), 25.0)), resized);
    // Any plain draw replaces the kept picture.
    mask.draw(input, TimeUnit(int64_t(11), 25.0));
    EXPECT_EQ(mask.pictureVersion(), 0u);
}

}  // namespace
