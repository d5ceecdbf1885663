/*
 * Reads and changes the sound settings of one audio track of the session. Each method passes a
 * small function to ask, which runs it on the engine's KyWYAudioTrack, or answers the fallback
 * given as first argument when there is no such track. No value is kept in the handle, so each
 * read goes to the engine track again.
 */
#include "api/edit/KyAudioTrack.h"

#include "api/edit/internal/TrackCall.h"
#include "edit/public/KyWYAudioTrack.h"

using KyEdit::KyWYAudioTrack;

KyAudioTrack::~KyAudioTrack() = default;

float KyAudioTrack::volume() {
    return ask<KyWYAudioTrack>(0.0f, [](KyWYAudioTrack& t) { return t.volume(); });
}

void KyAudioTrack::setVolume(float volume) {
    // The comma drops the result of the engine's setter and yields true, which fits the bool
    // fallback; nobody reads the answer, so a refused or missed change is not reported.
    ask<KyWYAudioTrack>(false, [volume](KyWYAudioTrack& t) { return t.setVolume(volume), true; });
}

float KyAudioTrack::fadeInDuration() {
    return ask<KyWYAudioTrack>(0.0f, [](KyWYAudioTrack& t) { return static_cast<float>(t.fadeInDuration()); });
}

void KyAudioTrack::setFadeInDuration(float seconds) {
    ask<KyWYAudioTrack>(false, [seconds](KyWYAudioTrack& t) { return t.setFadeInDuration(seconds), true; });
}

float KyAudioTrack::fadeOutDuration() {
    return ask<KyWYAudioTrack>(0.0f, [](KyWYAudioTrack& t) { return static_cast<float>(t.fadeOutDuration()); });
}

void KyAudioTrack::setFadeOutDuration(float seconds) {
    ask<KyWYAudioTrack>(false, [seconds](KyWYAudioTrack& t) { return t.setFadeOutDuration(seconds), true; });
}

float KyAudioTrack::speed() {
    return ask<KyWYAudioTrack>(0.0f, [](KyWYAudioTrack& t) { return t.speed(); });
}

void KyAudioTrack::setSpeed(float speed) {
    ask<KyWYAudioTrack>(false, [speed](KyWYAudioTrack& t) { return t.setSpeed(speed), true; });
}

float KyAudioTrack::pitch() {
    return ask<KyWYAudioTrack>(0.0f, [](KyWYAudioTrack& t) { return t.pitch(); });
}

void KyAudioTrack::setPitch(float pitch) {
    ask<KyWYAudioTrack>(false, [pitch](KyWYAudioTrack& t) { return t.setPitch(pitch), true; });
}

float KyAudioTrack::resourceDuration() {
    return ask<KyWYAudioTrack>(0.0f, [](KyWYAudioTrack& t) {
        // There are two ways to 0 here: no audio track, through the fallback, or a track without a
        // resource.
        const KyEdit::KyWYResource* resource = t.resource();
        return resource != nullptr ? static_cast<float>(resource->duration()) : 0.0f;
    });
}

std::optional<std::string> KyAudioTrack::filePath() {
    // The fallback is spelled out as an optional string so that both outcomes share one type. The
    // path is copied into it, so the caller's value does not depend on the engine's resource.
    return ask<KyWYAudioTrack>(std::optional<std::string>(), [](KyWYAudioTrack& t) {
        const KyEdit::KyWYResource* resource = t.resource();
        return resource != nullptr ? std::optional<std::string>(resource->resourcePath()) : std::nullopt;
    });
}
