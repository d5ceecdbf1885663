/*
 * Turns blocks of interleaved float samples into a 16-bit PCM file under a temporary name, which
 * replaces the real path only after everything has succeeded. openOutput writes a header with a
 * data size of 0 to reserve its 44 bytes, writeOutput appends samples after it and counts the
 * frames, and closeOutput rewrites the header from that count. The first failure latches mFailed,
 * which stops later writes and makes closeOutput delete the temporary file.
 */
#include "platform/WavFileAudioSink.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include "foundation/CoreLog.h"
#include "foundation/TempFolder.h"
#include "foundation/WholeFile.h"

namespace Orrin::Core {

namespace {
void put16(uint8_t* p, uint16_t v) {
    p[0] = v & 0xff;
    p[1] = v >> 8;
}
// WAV numbers are little-endian, so the low byte goes first whatever the host's order: 44100
// (0xAC44) is stored as 44 AC 00 00.
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = (v >> (8 * i)) & 0xff;
}
constexpr uint32_t kHeaderBytes = 44;
constexpr uint32_t kBytesPerFrame = AudioSink::kChannels * 2;
}  // namespace

WavFileAudioSink::WavFileAudioSink(std::string path, bool realTime, uint64_t maxFrames)
    : mPath(std::move(path)), mRealTime(realTime), mMaxFrames(maxFrames) {}

// A virtual call reaches closeOutput only until this destructor ends, so closing cannot be left to
// the base class.
WavFileAudioSink::~WavFileAudioSink() { close(); }

int16_t WavFileAudioSink::toInt16(float sample) {
    // NaN would pass through std::clamp, and lround has no defined result for it.
    if (!(sample == sample)) {
        return 0;  // NaN
    }
    const float clamped = std::clamp(sample, -1.0f, 1.0f);
    // The scale is symmetric: -1 gives -32767, never -32768, and 0.5 gives 16383.5, rounded to
    // 16384.
    return static_cast<int16_t>(std::lround(clamped * 32767.0f));
}

bool WavFileAudioSink::writeHeader(uint32_t dataBytes) {
    uint8_t h[kHeaderBytes];
    std::memcpy(h, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, plus the samples.
    put32(h + 4, 36 + dataBytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, 1);  // PCM
    put16(h + 22, kChannels);
    put32(h + 24, kSampleRate);
    put32(h + 28, kSampleRate * kBytesPerFrame);
    put16(h + 32, kBytesPerFrame);
    put16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, dataBytes);
    return std::fseek(mFile, 0, SEEK_SET) == 0 && std::fwrite(h, 1, sizeof(h), mFile) == sizeof(h);
}

bool WavFileAudioSink::openOutput() {
    mFailed = false;
    mTemporary = TempFolder::createFileBeside(mPath);
    mFile = mTemporary.empty() ? nullptr : std::fopen(mTemporary.c_str(), "wb");
    if (!mFile) {
        // Saved first, because std::remove may change errno.
        const int why = errno;
        if (!mTemporary.empty()) std::remove(mTemporary.c_str());
        mTemporary.clear();
        fail(WholeFile::failure(mPath, why));
        return false;
    }
    mWritten = 0;
    if (!writeHeader(0)) {
        fail(WholeFile::failure(mPath, errno));
        std::fclose(mFile);
        mFile = nullptr;
        std::remove(mTemporary.c_str());
        mTemporary.clear();
        return false;
    }
    return true;
}

void WavFileAudioSink::fail(const std::string& why) {
    if (mFailed) return;
    mFailed = true;
    if (mOnFailure) mOnFailure(why);
}

bool WavFileAudioSink::outputFull() const { return mMaxFrames != 0 && mWritten.load() >= mMaxFrames; }

bool WavFileAudioSink::writeOutput(const float* interleaved, uint32_t frames) {
    uint64_t take = frames;
    if (mMaxFrames != 0) {
        // The inner min keeps the subtraction from wrapping below zero. With a limit of 1000 and
        // 900 written, a block of 512 is cut to 100.
        take = std::min<uint64_t>(take, mMaxFrames - std::min(mMaxFrames, mWritten.load()));
    }
    // The RIFF sizes are 32-bit: a file stops growing before they would overflow.
    const uint64_t limit = (std::numeric_limits<uint32_t>::max() - kHeaderBytes) / kBytesPerFrame;
    take = std::min<uint64_t>(take, limit - std::min(limit, mWritten.load()));
    if (take == 0) {
        return false;
    }
    mPcm.resize(take * kChannels);
    for (uint64_t i = 0; i < take * kChannels; ++i) {
        mPcm[i] = toInt16(interleaved[i]);
    }
    if (mFailed || std::fwrite(mPcm.data(), kBytesPerFrame, take, mFile) != take) {
        if (!mFailed) fail(WholeFile::failure(mPath, errno));
        return false;
    }
    mWritten += take;
    if (mRealTime) {
        paceRealTime(frames);
    }
    return true;
}

void WavFileAudioSink::closeOutput() {
    if (!mFile) {
        return;
    }
    // The limit in writeOutput keeps this product within 32 bits, so the cast below loses nothing.
    const uint64_t bytes = mWritten.load() * kBytesPerFrame;
    if (!mFailed && !writeHeader(static_cast<uint32_t>(bytes))) fail(WholeFile::failure(mPath, errno));
    if (mFailed) {
        std::fclose(mFile);  // said already: the file goes
    } else if (std::string why; !WholeFile::close(mFile, mPath, &why)) {
        fail(why);
    }
    mFile = nullptr;
    if (!mFailed && mTemporary != mPath && std::rename(mTemporary.c_str(), mPath.c_str()) != 0) {
        fail(WholeFile::failure(mPath, errno));
    }
    if (mFailed) std::remove(mTemporary.c_str());
    mTemporary.clear();
}

}  // namespace Orrin::Core
