/*
 * Builds an edit manager that draws into the render session's output and passes the session's
 * requests on to it. make comes first, from project text or from bare options; until then, and
 * again after release, the drawing calls do nothing and the queries answer null or false. Picture
 * and sound share the one edit manager: seek moves both, draw handles the picture, and the object
 * from sound() lets the writer pull the mix block by block.
 */
#include "api/edit/internal/EditSessionContent.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "api/KyCommon.h"
#include "edit/KyAudioManagerImpl.h"
#include "edit/KyEditManagerInternal.h"
#include "edit/WyEditRender.h"
#include "edit/public/KyWYEditManager.h"
#include "foundation/TimeUnit.h"
#include "gl/Driver.h"
#include "platform/AudioSink.h"

// The audio manager as the writer pulls it. While the writer takes it, the export waits for the
// tracks' read-ahead instead of taking silence on an underrun.
class EditSessionContent::EditSound : public Orrin::Core::RenderSessionContent::Sound {
public:
    explicit EditSound(KyEdit::KyWYEditManager& edit) : mEdit(edit) {}

    void start(int samplesPerBlock) override {
        KyEdit::KyWYAudioManager* audio = mEdit.audioManager();
        if (audio == nullptr) return;
        audio->seek(0.0);
        // Waiting is switched on after the seek and before the start, so it already holds for the
        // first block the writer pulls.
        if (KyEdit::KyAudioManagerImpl* mixer = existingMixer()) mixer->setWaitBufferReady(true);
        audio->start(samplesPerBlock);
    }
    bool isFinished() override {
        KyEdit::KyWYAudioManager* audio = mEdit.audioManager();
        return audio == nullptr || audio->isStreamFinished();
    }
    // No null check here or in pull: sound() hands this object out only after it has found an
    // audio manager.
    int64_t position() override { return mEdit.audioManager()->currentSamplePosition(); }
    void pull(float* interleaved, int samples) override {
        std::vector<float*> blocks = mEdit.audioManager()->getNextBlock(static_cast<unsigned>(samples));
        if (!blocks.empty() && blocks[0] != nullptr) {
            // A mono mix goes to both sides. The count passed on is in floats, not frames: 1024
            // samples make 2048 interleaved values.
            const float* right = blocks.size() > 1 && blocks[1] != nullptr ? blocks[1] : blocks[0];
            Orrin::Core::InterleaveFloatChannel2(blocks[0], right, interleaved, uint32_t(samples) * 2);
        }
        // The blocks are the caller's to release, with free rather than delete, even when nothing
        // was copied from them.
        for (float* block : blocks) std::free(block);
    }
    void stop() override {
        // Only the waiting ends here; the mixer itself is not stopped.
        if (KyEdit::KyAudioManagerImpl* mixer = existingMixer()) mixer->setWaitBufferReady(false);
    }

private:
    KyEdit::KyAudioManagerImpl* existingMixer() const {
        return mEdit.internal() != nullptr ? mEdit.internal()->existingAudioManager() : nullptr;
    }
    KyEdit::KyWYEditManager& mEdit;
};

EditSessionContent::EditSessionContent(const KyEdit::KyWYOptions& options, std::optional<std::string> json)
    : mOptions(options), mJson(std::move(json)) {}

EditSessionContent::~EditSessionContent() = default;

void EditSessionContent::scaledSize(KyEdit::KyWYEditManager& edit, int& width, int& height) {
    KyEdit::KyWYOptions scaled(edit.width(), edit.height());
    scaled.setPreviewScale(static_cast<KyEdit::KyWYPreviewScale>(edit.options().previewScale()));
    width = scaled.width(true);
    height = scaled.height(true);
}

bool EditSessionContent::make(const Output& output) {
    // The edit's final pass draws into the session's output, which previews and exports read.
    if (mJson) {
        mEdit = std::make_unique<KyEdit::KyWYEditManager>(mOptions, *mJson, output.flip, output.outputTexture,
                                                          output.outputFramebuffer);
        // The text is the edit's own now.
        mJson.reset();
    } else {
        mEdit = std::make_unique<KyEdit::KyWYEditManager>(mOptions, output.flip, output.outputTexture,
                                                          output.outputFramebuffer);
    }
    mEdit->setGLContext(output.glContext);
    return true;
}

void EditSessionContent::release() {
    // The sound keeps a reference to the edit manager, so it goes first.
    mSound.reset();
    mEdit.reset();
}

Orrin::Core::RenderManager* EditSessionContent::renderManager() const {
    return mEdit && mEdit->internal() != nullptr ? mEdit->internal()->render() : nullptr;
}

bool EditSessionContent::outputSize(int& width, int& height) {
    if (!mEdit) return false;
    scaledSize(*mEdit, width, height);
    GLint largest = 0;
    Orrin::Core::Driver::GL()->glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &largest);
    if (width < 1 || height < 1 || width > largest || height > largest) {
        // A refused document leaves an empty session of no size: the refusal is the reason, said
        // already.
        if (mEdit->loadError().empty()) {
            KyCommon::printLog("KyEditManager: the edit size " + std::to_string(width) + "x" + std::to_string(height) +
                                   " cannot be drawn",
                               5);
        }
        // Each side is clamped on its own, so the proportions may change: with a limit of 4096,
        // 5000x2000 becomes 4096x2000, and 0x0 becomes 1x1. The inner max keeps the upper bound at
        // 1 or more, which std::clamp needs if the query leaves largest at 0.
        width = std::clamp(width, 1, std::max(largest, 1));
        height = std::clamp(height, 1, std::max(largest, 1));
    }
    return true;
}

bool EditSessionContent::seek(const Orrin::Core::TimeUnit& time) {
    if (!mEdit) return false;
    const bool moved = mEdit->setCurrentFrame(time.frame());
    // A sound that was never asked for is not made for a seek.
    KyEdit::KyEditManagerInternal* internal = mEdit->internal();
    if (KyEdit::KyAudioManagerImpl* audio = internal != nullptr ? internal->existingAudioManager() : nullptr) {
        // The sound is moved even when the picture reports no move; the result speaks for the
        // picture alone.
        audio->seek(time.seconds());
    }
    return moved;
}

void EditSessionContent::draw() {
    if (mEdit) mEdit->draw();
}

void EditSessionContent::beginReadContent() {
    if (mEdit) mEdit->beginReadContent();
}

void EditSessionContent::endReadContent() {
    if (mEdit) mEdit->endReadContent();
}

Orrin::Core::RenderSessionContent::Sound* EditSessionContent::sound() {
    if (!mEdit || mEdit->audioManager() == nullptr) return nullptr;
    // Made once and kept until release, so repeated calls return the same object, which stays
    // owned here.
    if (!mSound) mSound = std::make_unique<EditSound>(*mEdit);
    return mSound.get();
}
