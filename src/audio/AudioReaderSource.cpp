/*
 * Fills a block from the reader at a stored position and moves that position on by the samples
 * played, splitting the read in two where a loop wraps.
 */
#include "audio/AudioReaderSource.h"

namespace Orrin::Audio {

AudioReaderSource::AudioReaderSource(AudioReader* reader, bool deleteReaderWhenThisIsDeleted)
    : mReader(reader), mOwnsReader(deleteReaderWhenThisIsDeleted) {}

AudioReaderSource::~AudioReaderSource() {
    if (mOwnsReader) delete mReader;
}

int64_t AudioReaderSource::getNextReadPosition() const {
    const int64_t position = mReadPosition.load();
    const int64_t length = mReader->lengthInSamples;
    if (mLooping && length > 0) return position % length;
    return position;
}

void AudioReaderSource::getNextAudioBlock(const AudioSourceChannelInfo& info) {
    const int n = info.numSamples;
    if (n <= 0) return;
    // setNextReadPosition stores the position before the flag, so taking the flag before loading
    // the position means that a block that restarts the reader also starts from the new place.
    if (mRestart.exchange(false)) mReader->restart();
    const int64_t start = mReadPosition.load();
    if (!mLooping) {
        mReader->read(info.buffer, info.startSample, n, start, true, true);
        mReadPosition = start + n;
        return;
    }
    const int64_t length = mReader->lengthInSamples;
    if (length <= 0) {
        // Nothing to loop over.
        info.clearActiveBufferRegion();
        return;
    }
    const int64_t s = start % length;
    const int64_t e = (start + n) % length;
    if (e > s) {
        mReader->read(info.buffer, info.startSample, static_cast<int>(e - s), s, true, true);
    } else {
        // With length 1000, s 900 and n 200, e is 100: 100 samples are read from 900, then 100
        // from 0. A block of exactly one loop has e equal to s and also comes here.
        const int endSamps = static_cast<int>(length - s);
        mReader->read(info.buffer, info.startSample, endSamps, s, true, true);
        mReader->read(info.buffer, info.startSample + endSamps, static_cast<int>(e), 0, true, true);
    }
    mReadPosition = e;
}

}  // namespace Orrin::Audio
