#pragma once
// The level entries of one channel of a waveform thumbnail: per block of source samples its
// minimum and maximum as signed bytes (level × 127).
//
// Threading: guarded by the owning thumbnail's lock.

#include <cstdint>
#include <vector>

#include "audio/Range.h"

namespace Orrin::Audio {

class InputStream;
class OutputStream;

class MinMaxValue {
public:
    void set(int8_t newMin, int8_t newMax) {
        mMinValue = newMin;
        mMaxValue = newMax;
    }
    int8_t getMinValue() const { return mMinValue; }
    int8_t getMaxValue() const { return mMaxValue; }
    int getPeak() const;
    // Rounds range × 127 (ties to even) into -128..127; a stored entry always has min < max.
    void setFloat(Range<float> range);
    void read(InputStream& in);
    void write(OutputStream& out) const;

private:
    int8_t mMinValue = 0;
    int8_t mMaxValue = 0;
};

class ThumbData {
public:
    explicit ThumbData(int numEntries = 0);

    void ensureSize(int numEntries);
    MinMaxValue* getData(int index) { return &mValues[static_cast<size_t>(index)]; }
    const MinMaxValue& entry(int index) const { return mValues[static_cast<size_t>(index)]; }
    int getSize() const { return static_cast<int>(mValues.size()); }
    void write(const MinMaxValue* values, int startIndex, int numValues);
    // Smallest minimum and largest maximum of entries first..last (inclusive, last cut to the
    // list); (1, 0) when nothing with min < max was found or first is negative.
    void getMinMax(int startIndex, int endIndex, MinMaxValue& result) const;
    int getPeak();
    void resetPeak() { mPeak = -1; }

private:
    std::vector<MinMaxValue> mValues;
    int mPeak = -1;
};

}  // namespace Orrin::Audio
