/*
 * Stores waveform levels as signed byte pairs and answers range and peak queries over them. Float
 * levels enter through MinMaxValue::setFloat, and whole runs of entries are copied in by
 * ThumbData::write, which grows the list as needed. The peak is cached, with a negative value
 * meaning unknown, so entries changed through getData need a resetPeak before the next getPeak.
 */
#include "audio/ThumbData.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "audio/InputStream.h"
#include "audio/OutputStream.h"

namespace Orrin::Audio {

int MinMaxValue::getPeak() const {
    // Widening to int first lets -128 give 128, which a signed byte cannot hold.
    return std::max(std::abs(static_cast<int>(mMinValue)), std::abs(static_cast<int>(mMaxValue)));
}

void MinMaxValue::setFloat(Range<float> range) {
    int lo = static_cast<int>(std::clamp(std::nearbyint(range.start * 127.0f), -128.0f, 127.0f));
    int hi = static_cast<int>(std::clamp(std::nearbyint(range.end * 127.0f), -128.0f, 127.0f));
    // Equal ends are forced one step apart, since getMinMax treats min >= max as nothing found:
    // 0.5 to 0.5 becomes 64 to 65, and 1.0 to 1.0 becomes 126 to 127.
    if (lo == hi) {
        if (hi < 127) {
            ++hi;
        } else {
            --lo;
        }
    }
    mMinValue = static_cast<int8_t>(lo);
    mMaxValue = static_cast<int8_t>(hi);
}

void MinMaxValue::read(InputStream& in) {
    int8_t bytes[2] = {0, 0};
    in.read(bytes, 2);
    mMinValue = bytes[0];
    mMaxValue = bytes[1];
}

void MinMaxValue::write(OutputStream& out) const {
    out.writeByte(static_cast<char>(mMinValue));
    out.writeByte(static_cast<char>(mMaxValue));
}

ThumbData::ThumbData(int numEntries) : mValues(static_cast<size_t>(std::max(0, numEntries))) {}

void ThumbData::ensureSize(int numEntries) {
    if (numEntries > getSize()) mValues.resize(static_cast<size_t>(numEntries));
}

void ThumbData::write(const MinMaxValue* values, int startIndex, int numValues) {
    resetPeak();
    if (startIndex < 0 || numValues <= 0) return;
    ensureSize(startIndex + numValues);
    std::copy(values, values + numValues, mValues.begin() + startIndex);
}

void ThumbData::getMinMax(int startIndex, int endIndex, MinMaxValue& result) const {
    if (startIndex < 0) {
        result.set(1, 0);
        return;
    }
    endIndex = std::min(endIndex, getSize() - 1);
    // The limits start inverted, so a range that lies past the end of the list leaves them so and
    // yields (1, 0).
    int8_t mn = 127;
    int8_t mx = -128;
    for (int i = startIndex; i <= endIndex; ++i) {
        mn = std::min(mn, mValues[static_cast<size_t>(i)].getMinValue());
        mx = std::max(mx, mValues[static_cast<size_t>(i)].getMaxValue());
    }
    if (mn < mx) {
        result.set(mn, mx);
    } else {
        result.set(1, 0);
    }
}

int ThumbData::getPeak() {
    if (mPeak < 0) {
        mPeak = 0;
        for (const MinMaxValue& v : mValues) mPeak = std::max(mPeak, v.getPeak());
    }
    return mPeak;
}

}  // namespace Orrin::Audio
