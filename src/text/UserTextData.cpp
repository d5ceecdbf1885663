#include "text/UserTextData.h"

#include <cmath>

#include "foundation/StringUtil.h"

namespace Orrin::Core {

void UserTextData::setContent(const std::string& content) {
    content_ = StringUtil::formatNewLine(content);
    mask_ |= kContent;
}

void UserTextData::setFontFile(const std::string& path) {
    fontFile_ = path;
    mask_ |= kFontFile;
}

void UserTextData::setFillColor(const Color& color) {
    fillColor_ = color;
    mask_ |= kFillColor;
}

void UserTextData::setStrokeColor(const Color& color) {
    strokeColor_ = color;
    mask_ |= kStrokeColor;
}

void UserTextData::setFontSize(int32_t size) {
    fontSize_ = size;
    mask_ |= kFontSize;
}

void UserTextData::setStrokeWidth(float width) {
    strokeWidth_ = width;
    mask_ |= kStrokeWidth;
}

void UserTextData::setStrokeOverFill(bool over) {
    strokeOverFill_ = over;
    mask_ |= kStrokeStyle;
}

void UserTextData::setAdapt(int32_t adapt) {
    adapt_ = adapt;
    mask_ |= kAdapt;
}

void UserTextData::reset() {
    content_.clear();
    fontFile_.clear();
    fillColor_.setNil();
    strokeColor_.setNil();
    fontSize_ = 0;
    strokeWidth_ = 0.0f;
    strokeOverFill_ = false;
    adapt_ = -1;
    mask_ = 0;
}

bool UserTextData::operator==(const UserTextData& other) const {
    return mask_ == other.mask_ && content_ == other.content_ && fontSize_ == other.fontSize_ &&
           fontFile_ == other.fontFile_ && fillColor_ == other.fillColor_ && strokeColor_ == other.strokeColor_ &&
           std::fabs(strokeWidth_ - other.strokeWidth_) <= 1e-6f && strokeOverFill_ == other.strokeOverFill_ &&
           adapt_ == other.adapt_;
}

}  // namespace Orrin::Core
