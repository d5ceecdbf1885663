// The render session the player, the renderer and kyhost render draw through, with content of the
// test's own (a Config, as the edit runtime will give): both outputs read back ImageMagick's
// composite of the template upright, the content is bound, unbound and destroyed in order, the
// writer gets every frame, failures say which step failed, and seek holds the draw lock.
#include "platform/TemplateRenderSession.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/SemaphoreGuard.h"
#include "foundation/TimeUnit.h"
#include "platform/GLContextPool.h"
#include "platform/RenderSessionContent.h"
#include "render/RenderContext.h"
#include "support/PictureUtil.h"
#include "support/SessionExport.h"
#include "support/TemplateFixture.h"
#include "support/TestUtil.h"
#include "template/Config.h"

using namespace Orrin::Core;

namespace {

using Events = std::vector<std::string>;

// A template folder's Config as content; every call is recorded.
class ConfigContent : public RenderContextContent {
public:
    // The events vector is held by reference, so it must outlive the content: the destructor still
    // writes to it. With drawable false, makeRenderContext returns null, which stands for content
    // that cannot be drawn.
    ConfigContent(const std::string& folder, Events& events, bool drawable = true)
        : mConfig(folder), mEvents(events), mDrawable(drawable) {}
    ~ConfigContent() override { mEvents.push_back("content gone"); }
    std::unique_ptr<RenderContext> makeRenderContext(const Output& output) override {
        // Recorded before the drawable check, so a refused request leaves its mark too: a content
        // with drawable false still yields "make" and then "bind nothing".
        mEvents.push_back("make");
        if (!mDrawable) return nullptr;
        // Ownership of the context goes to the caller, but it is handed a pointer to this object's
        // mConfig, not a Config of its own. The content therefore has to stay alive for as long as
        // the context may use it.
        return std::make_unique<RenderContext>(&mConfig, output.glContext, output.flip, output.outputTexture,
                                               output.outputFramebuffer);
    }
    // A null context is recorded under its own name, so a test can tell a session that bound a
    // usable context from one that had none to bind.
    void bind(RenderContext* context) override { mEvents.push_back(context ? "bind" : "bind nothing"); }
    void unbind() override { mEvents.push_back("unbind"); }

private:
    Config mConfig;
    Events& mEvents;
    bool mDrawable;
};

// Pixels whose R, G, B or A differ by more than tolerance.
int differingPixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int tolerance) {
    // Unequal sizes, an empty read-back included, give -1 rather than a count. A comparison with 0
    // then fails, and the loop below cannot read past the shorter buffer.
    if (a.size() != b.size()) return -1;
    int count = 0;
    for (size_t i = 0; i < a.size(); i += 4) {
        for (size_t c = 0; c < 4; ++c) {
            // The tolerance is inclusive and applies to each channel alone: with 3, values 100 and
            // 103 match, while 100 and 104 make the pixel differ.
            if (std::abs(int(a[i + c]) - int(b[i + c])) > tolerance) {
                ++count;
                // Leaves the channel loop only, so a pixel wrong in several channels counts once.
                break;
            }
        }
    }
    return count;
}

// Each test gets its own template folder, the composite to compare with and an empty event list.
// Sessions are locals of the test bodies, so they are gone before the members that their content
// refers to.
class TemplateRenderSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        KY_REQUIRE_TOOLS("convert");
        // The trailing slash matters: file names are appended to the folder directly, as with
        // reference.png below.
        folder = dir.file("fixture") + "/";
        ASSERT_TRUE(kytest::writeSolidUnderPictureTemplate(folder));
        reference = kytest::magickRGBA(folder + "reference.png");
        // 320 x 240 pixels of four bytes are 307200 bytes. Stopping here keeps a failed conversion
        // from showing up later as a rendering difference.
        ASSERT_EQ(reference.size(), size_t(320) * 240 * 4);
        // The pool is shared by the whole process, so tests compare with this starting count
        // instead of assuming zero.
        workingBefore = GLContextPool::shared().workingCount();
    }

    // Only a size of 0 by 0 is replaced by the fixture's 320 by 240; a single zero dimension is
    // passed on as it is. Each call makes a new content, which the session takes over, recording
    // into the shared events.
    std::unique_ptr<TemplateRenderSession> makeSession(TemplateRenderSession::Options options,
                                                       TemplateRenderSession::Failure* failure = nullptr,
                                                       bool drawable = true) {
        if (options.width == 0 && options.height == 0) {
            options.width = 320;
            options.height = 240;
        }
        return TemplateRenderSession::create(std::make_unique<ConfigContent>(folder, events, drawable), options,
                                             failure);
    }

    kytest::TempDir dir;
    std::string folder;
    std::vector<uint8_t> reference;
    Events events;
    size_t workingBefore = 0;
};

// One parameter set of the output test. The name becomes part of the test's name, so it must be
// unique and hold only letters, digits and underscores, as GoogleTest requires.
struct OutputCase {
    const char* name;
    TemplateRenderSession::Output output;
    int ring;
};

class TemplateRenderSessionOutputTest : public TemplateRenderSessionTest,
                                        public ::testing::WithParamInterface<OutputCase> {};

}  // namespace

TEST_P(TemplateRenderSessionOutputTest, EveryOutputReadsBackImageMagicksCompositeUpright) {
    TemplateRenderSession::Options options;
    options.output = GetParam().output;
    options.readerRing = GetParam().ring;
    auto session = makeSession(options);
    ASSERT_TRUE(session);
    ASSERT_TRUE(session->renderContext());
    // Creation alone makes the context and binds it, before any seek or draw.
    EXPECT_EQ(events, (Events{"make", "bind"}));
    EXPECT_EQ(GLContextPool::shared().workingCount(), workingBefore + 1);
    // Twice over, as a preview draws frame after frame.
    for (int64_t frame : {0, 1}) {
        // Frame 1 at 25 frames a second is 0.04 s. The order is fixed: seek sets the time,
        // drawFrame draws it, and readPicture asks for that same frame number. Even with a ring of
        // 6, the picture must be available after its own draw, without five more frames behind it.
        ASSERT_TRUE(session->seek(TimeUnit(frame, 25.0)));
        session->drawFrame();
        std::vector<uint8_t> rgba;
        ASSERT_TRUE(session->readPicture(frame, rgba)) << "frame " << frame;
        // The picture is lopsided: a flipped or mirrored read-back differs in most pixels.
        EXPECT_EQ(differingPixels(rgba, reference, 3), 0) << "frame " << frame;
    }
    // Unbinding has to come before the content is destroyed, and the event list checks exactly
    // that order.
    session.reset();
    EXPECT_EQ(events, (Events{"make", "bind", "unbind", "content gone"}));
    EXPECT_EQ(GLContextPool::shared().workingCount(), workingBefore) << "the GL context went back to the pool";
}

INSTANTIATE_TEST_SUITE_P(Outputs, TemplateRenderSessionOutputTest,
                         ::testing::Values(OutputCase{"Drawable", TemplateRenderSession::Output::Drawable, 1},
                                           OutputCase{"ReaderRing1", TemplateRenderSession::Output::FrameReader, 1},
                                           OutputCase{"ReaderRing6", TemplateRenderSession::Output::FrameReader, 6}),
                         [](const ::testing::TestParamInfo<OutputCase>& info) { return info.param.name; });

TEST_F(TemplateRenderSessionTest, ContentWithoutAValidRenderContextIsBoundToNothing) {
    struct Case {
        const char* name;
        bool drawable;       // the content makes a render context
        std::string folder;  // "" for the fixture
    };
    // The first case gets no context at all. The second does construct one, from a folder that was
    // never written, and the session must treat it the same way: no render context, and a bind
    // call with null.
    for (const Case& c : {Case{"cannot be drawn here", false, ""}, Case{"not a template", true, dir.file("none/")}}) {
        // Both cases record into the fixture's one list, so the first case's events must not be
        // left in it.
        events.clear();
        TemplateRenderSession::Options options;
        options.width = 320;
        options.height = 240;
        auto session = TemplateRenderSession::create(
            std::make_unique<ConfigContent>(c.folder.empty() ? folder : c.folder, events, c.drawable), options);
        ASSERT_TRUE(session) << c.name << ": the output is made all the same";
        EXPECT_EQ(session->renderContext(), nullptr) << c.name;
        EXPECT_EQ(session->mixer(), nullptr) << c.name;
        EXPECT_FALSE(session->seek(TimeUnit(int64_t{0}, 25.0))) << c.name;
        session->drawFrame();
        std::vector<uint8_t> rgba;
        EXPECT_FALSE(session->readPicture(0, rgba)) << c.name;
        session.reset();
        // There is no "unbind" here, because no context was ever bound.
        EXPECT_EQ(events, (Events{"make", "bind nothing", "content gone"})) << c.name;
        EXPECT_EQ(GLContextPool::shared().workingCount(), workingBefore) << c.name;
    }
}

TEST_F(TemplateRenderSessionTest, WriterGetsEveryFrameUprightAndASoundTrack) {
    KY_REQUIRE_TOOLS("ffprobe", "ffmpeg");
    TemplateRenderSession::Options options;
    options.readerRing = 6;
    Mp4WriterSettings settings;
    settings.path = dir.file("out.mp4");
    settings.width = 320;
    settings.height = 240;
    settings.frameRate = 25;
    // A writer given in the options is set up as part of create, so its failure would make create
    // fail.
    options.writer = settings;
    auto session = makeSession(options);
    ASSERT_TRUE(session && session->renderContext() && session->writer());
    const int64_t written = kytest::exportWholeComposition(*session);
    // The session ends before the file is probed, since an ordinary MP4 is readable only once its
    // index has been written.
    session.reset();
    // 50 frames at 25 a second: the template lasts two seconds.
    EXPECT_EQ(written, 50);

    auto video = kytest::ffprobeValues(settings.path, "v:0", "stream=nb_read_frames,width,height");
    EXPECT_EQ(video["nb_read_frames"], "50");
    EXPECT_EQ(video["width"], "320");
    EXPECT_EQ(video["height"], "240");
    EXPECT_EQ(kytest::ffprobeValues(settings.path, "a:0", "stream=codec_name")["codec_name"], "aac");
    const std::vector<uint8_t> first = kytest::ffmpegFrame(settings.path, 0, "rgba");
    // Video encoding is lossy, so the frame is judged by its signal-to-noise ratio instead of the
    // per-pixel tolerance used for direct read-backs.
    EXPECT_GE(kytest::psnr(first, reference), 30.0) << "upright, as the composite";
}

TEST_F(TemplateRenderSessionTest, FailuresNameTheStepAndLeaveNothingBehind) {
    const Mp4WriterProfile& profile = Mp4WriterProfile::forExporter(Mp4Exporter::TemplateRenderer);
    // A render target of no pixels.
    {
        TemplateRenderSession::Options options;
        // One zero dimension is enough to make the render target fail; the height is valid.
        options.width = 0;
        options.height = 240;
        TemplateRenderSession::Failure failure;
        EXPECT_FALSE(TemplateRenderSession::create(std::make_unique<ConfigContent>(folder, events), options, &failure));
        EXPECT_FALSE(failure.noGLContext);
        EXPECT_EQ(failure.step.step, Mp4WriterStep::RenderTarget);
        EXPECT_EQ(failure.step.code, profile.step(Mp4WriterStep::RenderTarget).code);
        EXPECT_EQ(failure.step.message, profile.message(Mp4WriterStep::RenderTarget, GL_INVALID_VALUE));
    }
    // A writer whose folder does not exist: the writer's own failure.
    {
        Mp4WriterSettings settings;
        settings.path = dir.file("missing/out.mp4");
        settings.width = 320;
        settings.height = 240;
        settings.frameRate = 25;
        // A bare writer with the same settings fails first and supplies the expected step, code
        // and message, so the test checks that the session passes the writer's failure on
        // unchanged.
        Mp4Writer alone(settings);
        ASSERT_FALSE(alone.setUp());
        TemplateRenderSession::Options options;
        options.writer = settings;
        TemplateRenderSession::Failure failure;
        EXPECT_FALSE(makeSession(options, &failure));
        EXPECT_FALSE(failure.noGLContext);
        EXPECT_EQ(failure.step.step, alone.failure().step);
        EXPECT_EQ(failure.step.code, alone.failure().code);
        EXPECT_EQ(failure.step.message, alone.failure().message);
    }
    // The content was never asked for a render context, and is gone; so is the GL context.
    EXPECT_EQ(events, (Events{"content gone", "content gone"}));
    EXPECT_EQ(GLContextPool::shared().workingCount(), workingBefore);
}

TEST_F(TemplateRenderSessionTest, SeekWaitsForTheDrawLockAndGivesItBack) {
    auto session = makeSession({});
    ASSERT_TRUE(session && session->renderContext());
    RenderContext& rc = *session->renderContext();
    // A plain bool is enough: the seeker writes it, and it is read only after join, which orders
    // the two.
    bool moved = false;
    std::thread seeker;
    {
        // A host thread holding the draw lock (a sticker being added, say).
        SemaphoreGuard host(rc.drawLock());
        seeker = std::thread([&] { moved = session->seek(TimeUnit(int64_t{10}, 25.0)); });
        while (rc.drawLock()->waiting() == 0) std::this_thread::yield();
        // By now the seeker is known to be waiting on the lock, so an unchanged time means that
        // seek was held back, not that its thread had yet to start.
        EXPECT_EQ(rc.currentLocalTime().frame(), 0) << "the time does not move while the lock is held";
    }
    // Joined only after the guard's scope has closed. Joining inside it would deadlock, with seek
    // waiting for the lock and this thread waiting for seek.
    seeker.join();
    EXPECT_TRUE(moved);
    EXPECT_EQ(rc.currentLocalTime().frame(), 10);
    // Given back: the next hold does not wait.
    { SemaphoreGuard again(rc.drawLock()); }
    // Frames run from 0 to 49, so 50, at 2.0 s, is the first one refused.
    EXPECT_FALSE(session->seek(TimeUnit(int64_t{50}, 25.0))) << "past the end";
}

// A previewing session (the edit's) takes a writer for one export at a time: its own ring reads
// the drawable, the file gets every frame upright, and afterwards the preview reads back as before.
TEST_F(TemplateRenderSessionTest, DrawableTakesAWriterForOneExportAtATime) {
    KY_REQUIRE_TOOLS("ffprobe", "ffmpeg");
    TemplateRenderSession::Options options;
    options.output = TemplateRenderSession::Output::Drawable;
    auto session = makeSession(options);
    ASSERT_TRUE(session && session->renderContext());
    // The second round shows that endWriter leaves the session able to take a new writer.
    for (const std::string name : {"first.mp4", "second.mp4"}) {
        Mp4WriterSettings settings;
        settings.path = dir.file(name);
        settings.width = 320;
        settings.height = 240;
        settings.frameRate = 25;
        ASSERT_TRUE(session->startWriter(settings)) << name;
        EXPECT_FALSE(session->startWriter(settings)) << name << ": one writer at a time";
        EXPECT_FALSE(session->resizeDrawable(160, 120)) << name << ": not while writing";
        EXPECT_EQ(kytest::exportWholeComposition(*session), 50) << name;
        // The file is finished here while the session lives on, unlike a writer given in the
        // options, which this suite ends with its session.
        session->endWriter();
        EXPECT_EQ(session->writer(), nullptr) << name;
        EXPECT_EQ(kytest::ffprobeValues(settings.path, "v:0", "stream=nb_read_frames")["nb_read_frames"], "50") << name;
        EXPECT_GE(kytest::psnr(kytest::ffmpegFrame(settings.path, 0, "rgba"), reference), 30.0) << name << ": upright";
        // The export has moved the session's time, so frame 0 is sought and drawn again before it
        // is read.
        ASSERT_TRUE(session->seek(TimeUnit(int64_t{0}, 25.0)));
        session->drawFrame();
        std::vector<uint8_t> rgba;
        ASSERT_TRUE(session->readPicture(0, rgba)) << name;
        EXPECT_EQ(differingPixels(rgba, reference, 3), 0) << name << ": the preview reads back as before";
    }
    // The same call that was refused during the export succeeds once no writer is attached.
    EXPECT_TRUE(session->resizeDrawable(160, 120));
    EXPECT_EQ(session->width(), 160);
    EXPECT_EQ(session->height(), 120);
}

// A content that chooses its size (an edit's own) gives the drawable its size once it is made.
TEST_F(TemplateRenderSessionTest, DrawableTakesTheContentsSize) {
    class SizedContent : public ConfigContent {
    public:
        using ConfigContent::ConfigContent;
        // Returning true says that the content has chosen a size, which it hands back through the
        // two references.
        bool outputSize(int& width, int& height) override {
            width = 160;
            height = 120;
            return true;
        }
    };
    TemplateRenderSession::Options options;
    options.output = TemplateRenderSession::Output::Drawable;
    options.sizeFromContent = true;
    // Calls create directly, because makeSession would fill in 320 by 240 and hide where the size
    // came from.
    auto session = TemplateRenderSession::create(std::make_unique<SizedContent>(folder, events), options);
    ASSERT_TRUE(session && session->renderContext());
    EXPECT_EQ(session->width(), 160);
    EXPECT_EQ(session->height(), 120);
    ASSERT_TRUE(session->seek(TimeUnit(int64_t{0}, 25.0)));
    session->drawFrame();
    std::vector<uint8_t> rgba;
    ASSERT_TRUE(session->readPicture(0, rgba));
    // 160 x 120 x 4 is 76800 bytes, so the read-back follows the content's size. Pixels are not
    // compared, as the reference is 320 by 240.
    EXPECT_EQ(rgba.size(), size_t(160) * 120 * 4);
}
