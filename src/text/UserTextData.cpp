/*
 * Stores text overrides together with a mask of which ones were set. A setter raises its bit even
 * when the value equals the old one, so an empty content or a size of 0 still counts as set; reset
 * lowers all bits.
 */
#include "text/UserTextData.h"

#include <cmath>

#include "foundation/StringUtil.h"

namespace Orrin::Core {

void UserTextData::setContent(const std::string& content) {
    mContent = StringUtil::formatNewLine(content);
    mMask |= kContent;
}

void UserTextData::setFontFile(const std::string& path) {
    mFontFile = path;
    mMask |= kFontFile;
}

void UserTextData::setFillColor(const Color& color) {
    mFillColor = color;
    mMask |= kFillColor;
}

void UserTextData::setStrokeColor(const Color& color) {
    mStrokeColor = color;
    mMask |= kStrokeColor;
}

void UserTextData::setFontSize(int32_t size) {
    mFontSize = size;
    mMask |= kFontSize;
}

void UserTextData::setStrokeWidth(float width) {
    mStrokeWidth = width;
    mMask |= kStrokeWidth;
}

void UserTextData::setStrokeOverFill(bool over) {
    mStrokeOverFill = over;
    mMask |= kStrokeStyle;
}

void UserTextData::setAdapt(int32_t adapt) {
    mAdapt = adapt;
    mMask |= kAdapt;
}

void UserTextData::reset() {
    mContent.clear();
    mFontFile.clear();
    mSlot.clear();
    mFillColor.setNil();
    mStrokeColor.setNil();
    mFontSize = 0;
    mStrokeWidth = 0.0f;
    mStrokeOverFill = false;
    mAdapt = -1;
    mMask = 0;
}

// The mask takes part, so a size explicitly set to 0 differs from one never set; the slot counts
// too, though it has no bit. The width tolerance is absolute, whatever the width.
bool UserTextData::operator==(const UserTextData& other) const {
    return mMask == other.mMask && mContent == other.mContent && mFontSize == other.mFontSize &&
           mFontFile == other.mFontFile && mFillColor == other.mFillColor && mStrokeColor == other.mStrokeColor &&
           std::fabs(mStrokeWidth - other.mStrokeWidth) <= 1e-6f && mStrokeOverFill == other.mStrokeOverFill &&
           mAdapt == other.mAdapt && mSlot == other.mSlot;
}

}  // namespace Orrin::Core
