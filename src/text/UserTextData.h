#pragma once
// A user's overrides of one text source: each setter stores its value and sets one bit of the
// change mask, which the text source reads on its next frame and applies to its TextBuilder.
//
// Threading: a plain value; the owner synchronises.

#include <cstdint>
#include <string>

#include "foundation/math/Color.h"

namespace Orrin::Core {

class UserTextData {
public:
    static constexpr uint32_t kContent = 0x01;
    static constexpr uint32_t kFontFile = 0x02;
    static constexpr uint32_t kFillColor = 0x04;
    static constexpr uint32_t kStrokeColor = 0x08;
    static constexpr uint32_t kFontSize = 0x10;
    static constexpr uint32_t kStrokeWidth = 0x20;
    static constexpr uint32_t kStrokeStyle = 0x40;
    static constexpr uint32_t kAdapt = 0x80;

    UserTextData() = default;
    UserTextData(const UserTextData&) = default;
    UserTextData& operator=(const UserTextData&) = default;

    // Line ends are normalised to "\n".
    void setContent(const std::string& content);
    void setFontFile(const std::string& path);
    void setFillColor(const Color& color);
    void setStrokeColor(const Color& color);
    void setFontSize(int32_t size);
    void setStrokeWidth(float width);
    void setStrokeOverFill(bool over);
    void setAdapt(int32_t adapt);
    // The template slot the text fills (its ui_key, else its key): the lines about the text's fit
    // name it. Not an override: no bit of the change mask.
    void setSlot(const std::string& slot) { mSlot = slot; }

    const std::string& getContent() const { return mContent; }
    const std::string& getFontFile() const { return mFontFile; }
    const Color& getFillColor() const { return mFillColor; }
    const Color& getStrokeColor() const { return mStrokeColor; }
    int32_t getFontSize() const { return mFontSize; }
    float getStrokeWidth() const { return mStrokeWidth; }
    bool strokeOverFill() const { return mStrokeOverFill; }
    int32_t adapt() const { return mAdapt; }
    const std::string& slot() const { return mSlot; }
    uint32_t changeMask() const { return mMask; }

    bool contentChanged() const { return (mMask & kContent) != 0; }
    bool fontFileChanged() const { return (mMask & kFontFile) != 0; }
    bool fillColorChanged() const { return (mMask & kFillColor) != 0; }
    bool strokeColorChanged() const { return (mMask & kStrokeColor) != 0; }
    bool fontSizeChanged() const { return (mMask & kFontSize) != 0; }
    bool strokeWidthChanged() const { return (mMask & kStrokeWidth) != 0; }
    bool strokeStyleChanged() const { return (mMask & kStrokeStyle) != 0; }
    bool adaptChanged() const { return (mMask & kAdapt) != 0; }

    // Empty strings (the slot's too), nil colours, size and width 0, strokeOverFill false, adapt -1, mask 0.
    void reset();

    // Masks, contents, slots, sizes, font files and colours equal, widths within 1e-6, the flags equal.
    bool operator==(const UserTextData& other) const;
    bool operator!=(const UserTextData& other) const { return !(*this == other); }

private:
    std::string mContent;
    std::string mFontFile;
    std::string mSlot;
    Color mFillColor{0.0f, 0.0f, 0.0f, 0.0f};
    Color mStrokeColor{0.0f, 0.0f, 0.0f, 0.0f};
    float mStrokeWidth = 0.0f;
    bool mStrokeOverFill = false;
    int32_t mFontSize = 0;
    int32_t mAdapt = -1;
    uint32_t mMask = 0;
};

}  // namespace Orrin::Core
