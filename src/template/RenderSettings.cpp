/*
 * Scales template-size values to the output resolution, caches the facts of media files by path,
 * and answers font lookups from a process-wide registry. The conversions share one factor, the
 * resolution ratio over 100 times the drawing scale, so 50 % with a drawing scale of 0.5 gives a
 * quarter. Font files enter the registry through registerFontFile, which reads names with
 * FreeType; the lookups then return a file path. The registry is static and unlocked, so
 * registration has to be finished before other threads look fonts up.
 */
#include "template/RenderSettings.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>

#include "foundation/CoreLog.h"
#include "foundation/FileManager.h"
#include "template/MediaProbe.h"
#include "template/SystemFont.h"

namespace Orrin::Core {

// Created in this order by the static initialisers of this file.
std::map<std::string, int> RenderSettings::mFontFilePostScriptMap;
// Family, then style, to a position in mFontFilePaths; the PostScript map holds the same kind of
// position. Paths are therefore only appended, or cleared together with both maps: removing or
// reordering one would make stored positions name the wrong file.
std::map<std::string, std::map<std::string, int>> RenderSettings::mFontFileFamilyMap;
std::vector<std::string> RenderSettings::mFontFilePaths;
std::string RenderSettings::mDefaultFont;

int RenderSettings::convertByResolutionRatio(int value) const {
    const int r = mResolutionRatio;
    if (r == 100 && mDrawingScale == 1.0f) return value;
    // Multiplied in 64 bits, so a large value times the ratio cannot overflow an int.
    const float x = static_cast<float>(static_cast<int64_t>(value) * r) / 100.0f * mDrawingScale;
    const float nearest = std::round(x);
    // Float error can leave a whole result slightly below its integer, and a plain floor would
    // then lose a pixel. Flooring also goes down for negatives: -3 at 50 % is -1.5 and gives -2.
    if (std::fabs(static_cast<double>(x) - static_cast<double>(nearest)) < 0.001) return static_cast<int>(nearest);
    return static_cast<int>(std::floor(x));
}

float RenderSettings::convertByResolutionRatio(float value) const {
    return value * static_cast<float>(mResolutionRatio) / 100.0f * mDrawingScale;
}

Vec2 RenderSettings::convertByResolutionRatio(const Vec2& value) const {
    const float r = static_cast<float>(mResolutionRatio);
    return Vec2(value.x * r / 100.0f * mDrawingScale, value.y * r / 100.0f * mDrawingScale);
}

// Truncates toward zero, without the int overload's rounding or floor: -3 at 50 % gives -1 here,
// but -2 there.
Vec2i RenderSettings::convertByResolutionRatio(const Vec2i& value) const {
    const float f = static_cast<float>(mResolutionRatio) / 100.0f * mDrawingScale;
    return Vec2i(static_cast<int32_t>(static_cast<float>(value.x) * f),
                 static_cast<int32_t>(static_cast<float>(value.y) * f));
}

Affine RenderSettings::convertByResolutionRatio(const Affine& value) const {
    Affine result = value;
    if (mResolutionRatio != 100 || mDrawingScale != 1.0f) {
        const float f = static_cast<float>(mResolutionRatio) / 100.0f * mDrawingScale;
        result.tx *= f;
        result.ty *= f;
    }
    return result;
}

Mat4 RenderSettings::convertByResolutionRatio(const Mat4& value, float width, float height,
                                              bool translationOnly) const {
    // At full size the matrix comes back unchanged, without the rounding error of a round trip
    // through pixels.
    if (mResolutionRatio == 100 && mDrawingScale == 1.0f) return value;
    const float f = static_cast<float>(mResolutionRatio) / 100.0f * mDrawingScale;
    if (translationOnly) {
        Mat4 result = value;
        for (int k = 12; k <= 14; ++k) result.elements[k] *= f;
        return result;
    }
    Mat4 pixels = Mat4::ConvertCoordinateFrom3DTo2D(value, width, height);
    for (int k = 12; k <= 14; ++k) pixels.elements[k] *= f;
    // The way back takes the scaled frame, since the translation is now in its pixels: 1920 x 1080
    // at 50 % converts back with 960 x 540.
    return Mat4::ConvertCoordinateFrom2DTo3D(pixels, convertByResolutionRatio(width), convertByResolutionRatio(height));
}

void RenderSettings::addVideoSourceMetadata(const std::string& path, VideoSourceMetadata metadata) {
    // Replaces an existing entry in place, so a pointer handed out earlier stays valid and sees
    // the new facts.
    mMetadata[path] = metadata;
}

void RenderSettings::removeVideoSourceMetadata(const std::string& path) { mMetadata.erase(path); }

VideoSourceMetadata* RenderSettings::findMetadataByName(const std::string& path) {
    auto it = mMetadata.find(path);
    return it == mMetadata.end() ? nullptr : &it->second;
}

VideoSourceMetadata* RenderSettings::findVideoMetaData(const std::string& path) {
    if (VideoSourceMetadata* cached = findMetadataByName(path)) return cached;
    // The result is stored even when the probe returns an empty record, so the file is not probed
    // again until its entry is removed. Videos and GIFs share this map: whichever lookup comes
    // first for a path decides what both return.
    return &(mMetadata[path] = MediaProbe::video(path));
}

VideoSourceMetadata* RenderSettings::findGifMetaData(const std::string& path) {
    if (VideoSourceMetadata* cached = findMetadataByName(path)) return cached;
    return &(mMetadata[path] = MediaProbe::gif(path));
}

bool RenderSettings::registerFontFile(const std::string& path, bool& validFace) {
    validFace = false;
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) {
        WYLogWarn("RenderSettings: Failed to load font:%s", path.c_str());
        return false;
    }
    // Face index -1 only counts the faces of the file (several in a collection).
    FT_Face probe = nullptr;
    if (FT_New_Face(library, path.c_str(), -1, &probe) != 0) {
        WYLogWarn("RenderSettings: Failed to load font:%s", path.c_str());
        FT_Done_FreeType(library);
        return false;
    }
    const FT_Long faceCount = probe->num_faces;
    FT_Done_Face(probe);

    // The position the path will get if it is appended below. With two files registered it is 2,
    // and all faces of a collection share it.
    const int index = static_cast<int>(mFontFilePaths.size());
    bool added = false;
    for (FT_Long i = 0; i < faceCount; ++i) {
        FT_Face face = nullptr;
        if (FT_New_Face(library, path.c_str(), i, &face) != 0) {
            WYLogWarn("RenderSettings: Failed to load a font-face:%s,%s", path.c_str(), "");
            continue;
        }
        // The names belong to the face, so they are copied before FT_Done_Face releases it.
        const std::string family = face->family_name ? face->family_name : "";
        const std::string style = face->style_name ? face->style_name : "";
        const char* postScriptName = FT_Get_Postscript_Name(face);
        const std::string postScript = postScriptName ? postScriptName : "";
        FT_Done_Face(face);
        // A usable face names its family and its style.
        if (family.empty() || style.empty()) {
            WYLogWarn("RenderSettings: Failed to load a font-face:%s,%s", path.c_str(), style.c_str());
            continue;
        }
        validFace = true;
        // emplace keeps an existing entry, so the first file to register a name keeps it.
        if (!postScript.empty() && mFontFilePostScriptMap.emplace(postScript, index).second) added = true;
        if (mFontFileFamilyMap[family].emplace(style, index).second) added = true;
    }
    FT_Done_FreeType(library);
    // Appended exactly when some map entry now holds index; otherwise that entry would point past
    // the end, or an unused path would be listed.
    if (added) mFontFilePaths.push_back(path);
    return added;
}

bool RenderSettings::loadFontFile(const std::string& path) {
    bool validFace = false;
    return registerFontFile(path, validFace);
}

void RenderSettings::loadFontFiles(const std::vector<std::string>& paths) {
    // Order matters: earlier files win duplicate names, and the first one registered is
    // getDefaultFont's last resort.
    for (const std::string& path : paths) loadFontFile(path);
}

void RenderSettings::loadFontFromFolder(const std::string& folder) {
    std::vector<std::string> paths;
    FileManager::listDir(folder, 3, paths);
    loadFontFiles(paths);
}

void RenderSettings::setDefaultFont(const std::string& path) {
    bool validFace = false;
    registerFontFile(path, validFace);
    // A file already registered (the host loads its font folder first) adds nothing new but is
    // still a usable default.
    if (validFace) mDefaultFont = path;
}

// Maps and paths are emptied together, because the maps hold positions in the path list.
void RenderSettings::clearFonts() {
    mFontFileFamilyMap.clear();
    mFontFilePaths.clear();
    mFontFilePostScriptMap.clear();
}

// Searches only files that added a name when registered; of several with the same file name, the
// first registered is returned.
std::string RenderSettings::findFontByFileName(const std::string& fileName) {
    for (const std::string& path : mFontFilePaths) {
        if (FileManager::getFileName(path, true) == fileName) return path;
    }
    return "";
}

std::string RenderSettings::findFontByFontName(const std::string& family, const std::string& style,
                                               const std::string& postScriptName) {
    if (mFontFilePaths.empty()) {
        WYLogWarn("RenderSettings: Font not set");
        return "";
    }
    if (family.empty()) return "";
    if (!postScriptName.empty()) {
        auto ps = mFontFilePostScriptMap.find(postScriptName);
        if (ps != mFontFilePostScriptMap.end()) return mFontFilePaths[ps->second];
    }
    auto fam = mFontFileFamilyMap.find(family);
    if (fam == mFontFileFamilyMap.end() || fam->second.empty()) return "";
    auto st = fam->second.find(style);
    // An unknown style falls back to the first key: with "Bold" and "Regular" registered, asking
    // for "Light" gives the "Bold" file.
    if (st == fam->second.end()) st = fam->second.begin();
    return mFontFilePaths[st->second];
}

std::string RenderSettings::getDefaultFont() {
    if (!mDefaultFont.empty()) return mDefaultFont;
    // The host chose no default: the system's sans-serif face, whatever fonts the host registered,
    // so that every host draws a document's default-font text alike.
    const std::string& system = SystemFont::sansSerifFile();
    if (!system.empty()) return system;
    if (!mFontFilePaths.empty()) return mFontFilePaths.front();
    WYLogWarn("RenderSettings: Font not set");
    return system;
}

}  // namespace Orrin::Core
