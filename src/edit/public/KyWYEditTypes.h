#pragma once
// The enumerations shared by the public edit interfaces: error codes written through optional
// out pointers, track kinds, resource kinds and the file kinds a resource probe reports.

#include <cstdint>

namespace KyEdit {

enum KyWY_ERROR_CODE : int32_t {
    KyWY_ERROR_SUCCESS = 0,
    KyWY_ERROR_FAILED = -1,
    KyWY_ERROR_INVALID_RESOURCE = -201,
    KyWY_ERROR_RESOURCE_TYPE = -202,
    KyWY_ERROR_EFFECT_NOT_ALLOWED = -301,
    KyWY_ERROR_AUDIO_DISABLED = -500,
};

// Writes code through an optional out pointer (none given, nothing written).
inline void KySetError(KyWY_ERROR_CODE* error, KyWY_ERROR_CODE code) {
    if (error != nullptr) *error = code;
}

enum KyWYTrackType : int32_t {
    KyWYTrackTypeMedia = 0,
    KyWYTrackTypeSticker = 1,
    KyWYTrackTypeText = 2,
    KyWYTrackTypeAudio = 3,
};

enum KyWYResourceType : int32_t {
    KyWYResourceTypeNone = 0,
    KyWYResourceTypeTexture = 1,
    KyWYResourceTypeComposite = 2,
    KyWYResourceTypeAudioFile = 3,
    KyWYResourceTypeMediaFile = 4,
    KyWYResourceTypeSticker = 5,
    KyWYResourceTypeTextStyle = 6,
    KyWYResourceTypeTextBubble = 7,
    KyWYResourceTypeTextAnimation = 8,
    KyWYResourceTypeFilter = 9,
    KyWYResourceTypeTransition = 10,
    KyWYResourceTypeAnimation = 11,
    KyWYResourceTypeVideoEffect = 12,
    KyWYResourceTypeTrackAnimation = 13,
    KyWYResourceTypeFontFile = 14,
};

// What a probe found behind a resource's path.
enum KyWYFileType : int32_t {
    KyWYFileTypeNone = 0,
    KyWYFileTypeTemplate = 1,
    KyWYFileTypeAudio = 2,
    KyWYFileTypeVideo = 3,
    KyWYFileTypeImage = 4,
    KyWYFileTypeGif = 5,
    KyWYFileTypeVideoSequence = 6,
    KyWYFileTypeFont = 7,
};

}  // namespace KyEdit
