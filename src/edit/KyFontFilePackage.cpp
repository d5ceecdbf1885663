/*
 * Accepts a path as a font only when it is a file; otherwise no field is set, not even the path.
 */
#include "edit/KyFontFilePackage.h"

#include "foundation/FileManager.h"

namespace KyEdit {

using Orrin::Core::FileManager;

KyFontFilePackage::KyFontFilePackage(const std::string& path) : KyPackage(KyWYResourceTypeFontFile) {
    if (!FileManager::isFile(path)) return;
    mData.fileType = KyWYFileTypeFont;
    mData.resourcePath = path;
    mData.description = FileManager::getFileName(path, true);
}

}  // namespace KyEdit
