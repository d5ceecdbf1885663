/*
 * Serves sample requests at any frame position by clamping and padding them, then handing the
 * remaining part to the reader's own readSamples. Samples travel through int pointers whatever
 * their format: when usesFloatingPointData is set the 32-bit slots already hold float bits,
 * otherwise they hold full-range integers. The integer read does the work for the two float
 * versions, which pass their float memory to it and convert in place afterwards. The peak scan
 * goes through the same path block by block.
 */
#include "audio/AudioReader.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "audio/FloatVectorOperations.h"

namespace Orrin::Audio {

namespace {
// 2^-31, so a full-range 32-bit sample lands in -1 to 1: INT32_MIN gives -1.0 and 1073741824 gives
// 0.5.
constexpr float kIntToFloat = 1.0f / 2147483648.0f;

// Zero bytes are silence both as int and as float, so this works before the sample format is
// considered. Null channels are skipped.
void clearChannels(int* const* dest, int numDestChannels, int start, int count) {
    for (int c = 0; c < numDestChannels; ++c) {
        if (dest[c] != nullptr) std::memset(dest[c] + start, 0, sizeof(int) * static_cast<size_t>(count));
    }
}
}  // namespace

// When the request runs past the end, the whole range is zeroed, not just its tail, and numSamples
// is cut to what exists; so it has to run before samples are written there. With a length of 1000,
// a start of 900 and 256 samples, 256 are cleared and numSamples becomes 100; from a start of 1200
// it becomes 0.
void AudioReader::clearSamplesBeyondAvailableLength(int** destChannels, int numDestChannels, int startOffsetInDest,
                                                    int64_t startSampleInFile, int& numSamples,
                                                    int64_t fileLengthInSamples) {
    if (fileLengthInSamples - startSampleInFile < numSamples) {
        clearChannels(destChannels, numDestChannels, startOffsetInDest, numSamples);
        numSamples = static_cast<int>(std::max<int64_t>(0, fileLengthInSamples - startSampleInFile));
    }
}

bool AudioReader::read(int* const* destChannels, int numDestChannels, int64_t startSampleInSource, int numSamplesToRead,
                       bool fillLeftoverChannelsWithCopies) {
    int startOffsetInDest = 0;
    if (numSamplesToRead <= 0) return true;
    // Frames before the file's start are silence: a start of -100 with 256 samples writes 100
    // zeros, then reads 156 samples from frame 0 at offset 100.
    if (startSampleInSource < 0) {
        const int silence = static_cast<int>(std::min<int64_t>(-startSampleInSource, numSamplesToRead));
        clearChannels(destChannels, numDestChannels, 0, silence);
        startOffsetInDest += silence;
        numSamplesToRead -= silence;
        startSampleInSource = 0;
    }
    // The request lay wholly before frame 0; every destination channel, leftovers included, is
    // already cleared.
    if (numSamplesToRead <= 0) return true;

    const int channelsToRead = std::min(static_cast<int>(numChannels), numDestChannels);
    // readSamples takes a mutable pointer table, so it gets a copy and the caller's table stays as
    // it was.
    std::vector<int*> chans(destChannels, destChannels + numDestChannels);
    if (!readSamples(chans.data(), channelsToRead, startOffsetInDest, startSampleInSource, numSamplesToRead))
        return false;

    if (static_cast<int>(numChannels) < numDestChannels) {
        if (fillLeftoverChannelsWithCopies) {
            int* lastFullChannel = destChannels[0];
            // Searches down from the reader's last channel for one the caller supplied; channel 0
            // is the fallback, so the loop stops before it.
            for (int i = static_cast<int>(numChannels); --i > 0;) {
                if (destChannels[i] != nullptr) {
                    lastFullChannel = destChannels[i];
                    break;
                }
            }
            if (lastFullChannel != nullptr) {
                for (int i = static_cast<int>(numChannels); i < numDestChannels; ++i) {
                    if (destChannels[i] != nullptr && destChannels[i] != lastFullChannel) {
                        // Offset plus remaining count is the length first asked for, so the
                        // leading silence is copied too.
                        std::memcpy(destChannels[i], lastFullChannel,
                                    sizeof(int) * static_cast<size_t>(startOffsetInDest + numSamplesToRead));
                    }
                }
            }
        } else {
            for (int i = static_cast<int>(numChannels); i < numDestChannels; ++i) {
                if (destChannels[i] != nullptr) {
                    std::memset(destChannels[i], 0,
                                sizeof(int) * static_cast<size_t>(startOffsetInDest + numSamplesToRead));
                }
            }
        }
    }
    return true;
}

// Channels beyond the reader's own come back silent, not as copies. On failure it returns before
// any conversion, so the destination must not be used as float audio then.
bool AudioReader::read(float* const* destChannels, int numDestChannels, int64_t startSampleInSource,
                       int numSamplesToRead) {
    std::vector<int*> chans(static_cast<size_t>(numDestChannels));
    for (int c = 0; c < numDestChannels; ++c) chans[static_cast<size_t>(c)] = reinterpret_cast<int*>(destChannels[c]);
    if (!read(chans.data(), numDestChannels, startSampleInSource, numSamplesToRead, false)) return false;
    if (!usesFloatingPointData) {
        for (int c = 0; c < numDestChannels; ++c) {
            if (float* d = destChannels[c]) {
                FloatVectorOperations::convertFixedToFloat(d, reinterpret_cast<const int*>(d), kIntToFloat,
                                                           numSamplesToRead);
            }
        }
    }
    return true;
}

void AudioReader::read(AudioBuffer<float>* buffer, int startSample, int numSamples, int64_t readerStartSample,
                       bool useReaderLeftChan, bool useReaderRightChan) {
    if (numSamples <= 0 || buffer == nullptr) return;
    const int numTargetChannels = buffer->getNumChannels();
    if (numTargetChannels <= 2) {
        int* dests[2] = {
            reinterpret_cast<int*>(buffer->getWritePointer(0, startSample)),
            numTargetChannels > 1 ? reinterpret_cast<int*>(buffer->getWritePointer(1, startSample)) : nullptr};
        int* chans[3] = {nullptr, nullptr, nullptr};
        // Equal flags, even both false, mean both sides. A mono reader leaves chans[1] null, which
        // triggers the copy below.
        if (useReaderLeftChan == useReaderRightChan) {
            chans[0] = dests[0];
            if (numChannels > 1) chans[1] = dests[1];
        } else if (useReaderLeftChan || numChannels == 1) {
            chans[0] = dests[0];
        } else if (useReaderRightChan) {
            // Slot 1 receives the file's second channel, so pointing it at the first target
            // channel puts the right side there.
            chans[1] = dests[0];
        }
        read(chans, 2, readerStartSample, numSamples, true);
        // A single channel was read while two were given: copy it to the other side.
        if (numTargetChannels > 1 && (chans[0] == nullptr || chans[1] == nullptr)) {
            // Each branch above directs a channel into dests[0], so it is the one to copy from.
            std::memcpy(dests[1], dests[0], sizeof(float) * static_cast<size_t>(numSamples));
        }
        // The copy moved raw integers, so both channels still need converting.
        if (!usesFloatingPointData) {
            for (int j = 0; j < numTargetChannels; ++j) {
                float* d = buffer->getWritePointer(j, startSample);
                FloatVectorOperations::convertFixedToFloat(d, reinterpret_cast<const int*>(d), kIntToFloat, numSamples);
            }
        }
    } else {
        // Beyond two target channels the left and right flags play no part. Missing channels
        // repeat the last one read: a stereo file into six channels puts its second channel in the
        // last four as well.
        std::vector<int*> chans(static_cast<size_t>(numTargetChannels) + 1, nullptr);
        for (int j = 0; j < numTargetChannels; ++j)
            chans[static_cast<size_t>(j)] = reinterpret_cast<int*>(buffer->getWritePointer(j, startSample));
        read(chans.data(), numTargetChannels, readerStartSample, numSamples, true);
        if (!usesFloatingPointData) {
            for (int j = 0; j < numTargetChannels; ++j) {
                float* d = buffer->getWritePointer(j, startSample);
                FloatVectorOperations::convertFixedToFloat(d, reinterpret_cast<const int*>(d), kIntToFloat, numSamples);
            }
        }
    }
}

void AudioReader::readMaxLevels(int64_t startSampleInFile, int64_t numSamples, Range<float>* results,
                                int numChannelsToRead) {
    if (numSamples < 1) {
        for (int i = 0; i < numChannelsToRead; ++i) results[i] = Range<float>();
        return;
    }
    // Memory stays bounded for long ranges: 10000 samples are scanned as 4096, 4096 and 1808.
    const int bufferSize = static_cast<int>(std::min<int64_t>(numSamples, 4096));
    const int channels = static_cast<int>(numChannels);
    AudioBuffer<float> tempSampleBuffer(std::max(1, channels), bufferSize);
    tempSampleBuffer.clear();  // channels a reader does not deliver read as silence
    float* const* floatBuffer = tempSampleBuffer.getArrayOfWritePointers();
    bool isFirstBlock = true;
    while (numSamples > 0) {
        const int numToDo = static_cast<int>(std::min<int64_t>(numSamples, bufferSize));
        std::vector<int*> chans(static_cast<size_t>(std::max(1, channels)));
        for (int c = 0; c < channels; ++c) chans[static_cast<size_t>(c)] = reinterpret_cast<int*>(floatBuffer[c]);
        if (!read(chans.data(), channels, startSampleInFile, numToDo, false)) break;
        for (int i = 0; i < numChannelsToRead && i < channels; ++i) {
            Range<float> r;
            if (usesFloatingPointData) {
                const auto mm = FloatVectorOperations::findMinAndMax(floatBuffer[i], numToDo);
                r = {mm.first, mm.second};
            } else {
                // Integer samples stay unconverted in the float buffer's memory, so they are
                // compared as ints and only the two extremes are scaled.
                const int* ints = reinterpret_cast<const int*>(floatBuffer[i]);
                int lo = ints[0];
                int hi = ints[0];
                for (int k = 1; k < numToDo; ++k) {
                    lo = std::min(lo, ints[k]);
                    hi = std::max(hi, ints[k]);
                }
                // INT32_MAX rounds to 2^31 as a float, so INT32_MIN gives exactly -1.
                r = {lo / static_cast<float>(INT32_MAX), hi / static_cast<float>(INT32_MAX)};
            }
            // The first block replaces whatever the caller had in results; later ones widen it:
            // -0.2 to 0.5 joined with -0.6 to 0.1 gives -0.6 to 0.5.
            results[i] = isFirstBlock ? r : results[i].getUnionWith(r);
        }
        isFirstBlock = false;
        numSamples -= numToDo;
        startSampleInFile += numToDo;
    }
}

}  // namespace Orrin::Audio
