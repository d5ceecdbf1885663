/*
 * Wraps a VideoReverser, which owns the job's state and paths; this class stores nothing else and
 * converts only the status and the error into public types.
 */
#include "api/KyReverseVideo.h"

#include "platform/VideoReverser.h"

using Orrin::Core::VideoReverser;

std::unique_ptr<KyReverseVideo> KyReverseVideo::create(const std::string& input, const std::string& output) {
    if (input.empty() || output.empty()) return nullptr;
    // The constructor is private, so std::make_unique could not reach it.
    return std::unique_ptr<KyReverseVideo>(new KyReverseVideo(std::make_unique<VideoReverser>(input, output)));
}

KyReverseVideo::KyReverseVideo(std::unique_ptr<VideoReverser> reverser) : mReverser(std::move(reverser)) {}

// Defined here because the header only forward-declares VideoReverser, and unique_ptr needs the
// complete type to delete it.
KyReverseVideo::~KyReverseVideo() = default;

void KyReverseVideo::exportAsynchronously(std::function<void()> completion, std::function<void(float)> progress) {
    mReverser->start(std::move(completion), std::move(progress));
}

void KyReverseVideo::cancelExport() { mReverser->cancel(); }

// A cast by number: the reverser's status values have to stay equal to those of Status, or hosts
// would read a wrong state.
KyReverseVideo::Status KyReverseVideo::status() const { return static_cast<Status>(mReverser->status()); }

KyError KyReverseVideo::error() const {
    const Orrin::Core::ReverserError error = mReverser->error();
    KyError result;
    // Without an error the result keeps its defaults, domain "WYError" and no message entry;
    // otherwise the reverser's own domain replaces the default.
    if (error.code == 0) return result;
    result.domain = error.domain;
    result.code = error.code;
    result.userInfo[KyError::kMessageKey] = error.message;
    return result;
}

void KyReverseVideo::setReverseTempURL(const std::string& path) { mReverser->setReverseTempURL(path); }

std::string KyReverseVideo::reverseTempURL() const { return mReverser->reverseTempURL(); }

void KyReverseVideo::setAuidoURL(const std::string& path) { mReverser->setAuidoURL(path); }

std::string KyReverseVideo::auidoURL() const { return mReverser->auidoURL(); }

void KyReverseVideo::accessAudioFromVideoCompletion(std::function<void(const std::string& path, bool ok)> handler) {
    mReverser->accessAudioFromVideoCompletion(std::move(handler));
}
