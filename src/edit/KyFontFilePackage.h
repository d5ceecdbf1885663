#pragma once
// A font file; only its presence is checked here. Threading: as KyPackage.

#include "edit/KyPackage.h"

namespace KyEdit {

class KyFontFilePackage : public KyPackage {
public:
    explicit KyFontFilePackage(const std::string& path);
    bool isValid() const override { return mData.fileType == KyWYFileTypeFont; }
    const std::string& fontFile() const { return mData.resourcePath; }
};

}  // namespace KyEdit
