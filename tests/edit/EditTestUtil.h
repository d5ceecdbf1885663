#pragma once
// Helpers of the edit suite: fixtures made by ffmpeg and ImageMagick, and a session on the shared
// headless GL context.

#include <memory>
#include <string>

#include "edit/KyAudioTrackImpl.h"
#include "edit/KyMediaTrackImpl.h"
#include "edit/KyTextTrackImpl.h"
#include "edit/public/KyWYEditManager.h"
#include "support/GLTestContext.h"
#include "support/TestUtil.h"

namespace edittest {

// Runs a command that must succeed.
inline void run(const std::string& command) { ASSERT_EQ(kytest::runCommand(command), 0) << command; }

// A sine tone as a 16-bit WAV file.
inline std::string sineWav(const kytest::TempDir& dir, const std::string& name, int frequency, int rate, int channels,
                           double seconds) {
    const std::string path = dir.file(name);
    kytest::runCommand("ffmpeg -v error -y -f lavfi -i sine=frequency=" + std::to_string(frequency) +
                       ":sample_rate=" + std::to_string(rate) + ":duration=" + std::to_string(seconds) + " -ac " +
                       std::to_string(channels) + " -c:a pcm_s16le '" + path + "'");
    return path;
}

inline std::unique_ptr<KyEdit::KyWYEditManager> newSession(int width = 1280, int height = 720, int fps = 30,
                                                           bool audio = true) {
    KyEdit::KyWYOptions options(width, height, fps);
    options.setEnableAudio(audio);
    return std::make_unique<KyEdit::KyWYEditManager>(options, false, 0u, -1);
}

// A stand-alone audio track of the root composite over a file.
inline KyEdit::KyAudioTrackImpl* audioTrack(KyEdit::KyWYEditManager& session, const std::string& path) {
    return static_cast<KyEdit::KyAudioTrackImpl*>(
        session.createAudioTrack(KyEdit::KyWYResource(KyEdit::KyWYResourceTypeAudioFile, path), nullptr));
}

// A media track over a file of the root composite, grouped at display time 0; null when it cannot
// be made. A duration of 0 takes the media's own length.
inline KyEdit::KyMediaTrackImpl* groupedMediaTrack(KyEdit::KyWYEditManager& session, const std::string& path,
                                                   double duration) {
    auto* track = dynamic_cast<KyEdit::KyMediaTrackImpl*>(
        session.createMediaTrack(KyEdit::KyWYResource(KyEdit::KyWYResourceTypeMediaFile, path), duration, nullptr));
    if (track != nullptr) session.addGroupAtIndex(-1)->addTrack(track->trackId(), 0.0);
    return track;
}

// The first media track of a session (a loaded project's), or null.
inline KyEdit::KyMediaTrackImpl* onlyMediaTrack(KyEdit::KyWYEditManager& session) {
    for (auto& [id, t] : session.tracks()) {
        if (auto* media = dynamic_cast<KyEdit::KyMediaTrackImpl*>(t)) return media;
    }
    return nullptr;
}

// The session's picture at frame, rows top first.
inline std::vector<uint8_t> drawnFrame(KyEdit::KyWYEditManager& session, int64_t frame, int width, int height) {
    session.setCurrentFrame(frame);
    session.draw();
    return kytest::readTextureRGBA(session.outputTexture(), width, height);
}

// Options of a session without sound, for reloading a project.
inline KyEdit::KyWYOptions silentOptions(int width, int height, int fps) {
    KyEdit::KyWYOptions options(width, height, fps);
    options.setEnableAudio(false);
    return options;
}

// A text track of seconds in the root composite, grouped at display time 0; null when it cannot be made.
inline KyEdit::KyTextTrackImpl* groupedTextTrack(KyEdit::KyWYEditManager& session, double seconds) {
    auto* track = dynamic_cast<KyEdit::KyTextTrackImpl*>(session.createTextTrack(seconds, nullptr));
    if (track != nullptr) session.addGroupAtIndex(-1)->addTrack(track->trackId(), 0.0);
    return track;
}

// A silent session at 30 fps, 90 frames long, holding one grouped text track of 3 s.
class TextTrackTest : public kytest::GLTest {
protected:
    void makeTextTrack(int width, int height, const std::string& content) {
        session = newSession(width, height, 30, false);
        session->setDurationInFrame(90);
        track = groupedTextTrack(*session, 3.0);
        if (track != nullptr) track->setContent(content);
    }

    std::unique_ptr<KyEdit::KyWYEditManager> session;
    KyEdit::KyTextTrackImpl* track = nullptr;
};

}  // namespace edittest
