/*
 * Opens a font face from bytes in memory, shapes UTF-8 text with HarfBuzz, finds other faces for
 * characters it lacks and turns glyphs into contours or coloured images. FreeType and HarfBuzz
 * both read the bytes held by mData, which must outlive their handles. Shaping results are in font
 * units; metrics and glyph paths apply a scale of their own. Fallback faces are opened through the
 * shared file cache and owned by the face that needed them. Drawing rewrites FreeType's single
 * glyph slot and look-ups fill caches, so even const calls on one face must not overlap.
 */
#include "text/FontFace.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "foundation/FileManager.h"
#include "text/FontFallback.h"

namespace Orrin::Core {

namespace {

// FreeType takes the face bytes as FT_Long; larger files are refused as unreadable.
bool dataUsable(const FontFace::Data& data) {
    return data && !data->empty() && data->size() < static_cast<size_t>(LONG_MAX);
}

// Characters remembered as found in no face, per face; past this the oldest are not added.
constexpr size_t kMaxUnavailable = 4096;
// Picture glyphs are drawn from a copy no more than twice their drawn size, so bilinear sampling
// does not skip source pixels.
constexpr double kMinImageScale = 0.5;

// The bytes of a font file, shared by every face that openShared makes of it.
FontFace::Data sharedFileBytes(const std::string& path) {
    static std::mutex mutex;
    static std::map<std::string, FontFace::Data> files;
    // Held during the read as well, so two callers asking for one path do not load it twice. A
    // failed read is not remembered and is tried again next time; a successful one stays in the
    // map for the life of the process.
    std::lock_guard<std::mutex> lock(mutex);
    auto it = files.find(path);
    if (it != files.end()) return it->second;
    char* bytes = nullptr;
    size_t length = 0;
    if (!FileManager::readFile(path, bytes, length)) return nullptr;
    auto data = std::make_shared<const std::vector<uint8_t>>(reinterpret_cast<uint8_t*>(bytes),
                                                             reinterpret_cast<uint8_t*>(bytes) + length);
    std::free(bytes);
    files.emplace(path, data);
    return data;
}

// FreeType's BGRA bitmap (premultiplied) as 0xAARRGGBB words, halved while it is more than twice
// the size it is drawn at; scale is updated to what is left to apply.
std::vector<uint32_t> colorPixels(const FT_Bitmap& bitmap, uint32_t& width, uint32_t& height, double& scale) {
    width = bitmap.width;
    height = bitmap.rows;
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    for (uint32_t y = 0; y < height; ++y) {
        // pitch is the byte step from one row to the next; it can include padding or be negative,
        // hence the signed arithmetic instead of width * 4.
        const uint8_t* row = bitmap.buffer + static_cast<ptrdiff_t>(y) * bitmap.pitch;
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* p = row + x * 4;
            pixels[static_cast<size_t>(y) * width + x] = (static_cast<uint32_t>(p[3]) << 24) |
                                                         (static_cast<uint32_t>(p[2]) << 16) |
                                                         (static_cast<uint32_t>(p[1]) << 8) | p[0];
        }
    }
    // A 136 pixel strike drawn at 20 pixels starts at scale 0.147 and is halved twice, to 68 and
    // then 34 pixels at scale 0.588. An odd last row or column is dropped, and a side of one pixel
    // ends the halving.
    while (scale < kMinImageScale && width >= 2 && height >= 2) {
        const uint32_t w = width / 2, h = height / 2;
        std::vector<uint32_t> half(static_cast<size_t>(w) * h);
        for (uint32_t y = 0; y < h; ++y) {
            for (uint32_t x = 0; x < w; ++x) {
                uint32_t out = 0;
                for (int shift = 0; shift < 32; shift += 8) {
                    uint32_t sum = 0;
                    for (uint32_t k = 0; k < 4; ++k) {
                        // k walks the 2 x 2 block: k / 2 is the row and k % 2 the column. Channels
                        // can be averaged separately because the colours are premultiplied by
                        // alpha.
                        sum += (pixels[static_cast<size_t>(2 * y + k / 2) * width + 2 * x + k % 2] >> shift) & 0xFF;
                    }
                    out |= ((sum + 2) / 4) << shift;
                }
                half[static_cast<size_t>(y) * w + x] = out;
            }
        }
        pixels = std::move(half);
        width = w;
        height = h;
        scale *= 2.0;
    }
    return pixels;
}

// Shapes the buffer (what is still unset of its script, direction and language guessed from the
// text), hands each glyph to take and destroys the buffer.
template <class Take>
void shapeBuffer(hb_font_t* font, hb_buffer_t* buffer, Take&& take) {
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(font, buffer, nullptr, 0);
    unsigned int count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
    // info and pos point into the buffer and die with it, so take has to copy what it wants to
    // keep.
    for (unsigned int i = 0; i < count; ++i) take(info[i], pos[i]);
    hb_buffer_destroy(buffer);
}

}  // namespace

FontFace::~FontFace() {
    // Handles may be null because open can give up halfway. The FreeType face goes before its
    // library, which would otherwise free it first. mData is a member and is released only after
    // this body, so the bytes outlast every handle that reads them.
    if (mHbFont != nullptr) hb_font_destroy(mHbFont);
    if (mHbFace != nullptr) hb_face_destroy(mHbFace);
    if (mBlob != nullptr) hb_blob_destroy(mBlob);
    if (mFace != nullptr) FT_Done_Face(mFace);
    if (mLibrary != nullptr) FT_Done_FreeType(mLibrary);
}

bool FontFace::countFaces(const Data& data, long& count, int& error) {
    count = 0;
    if (!dataUsable(data)) {
        error = FT_Err_Unknown_File_Format;
        return false;
    }
    FT_Library library = nullptr;
    error = FT_Init_FreeType(&library);
    if (error != 0) return false;
    FT_Face probe = nullptr;
    // A negative face index makes FreeType only examine the file: the probe reports num_faces but
    // is not a usable face.
    error = FT_New_Memory_Face(library, data->data(), static_cast<FT_Long>(data->size()), -1, &probe);
    if (error == 0) {
        count = probe->num_faces;
        FT_Done_Face(probe);
    }
    FT_Done_FreeType(library);
    return error == 0;
}

std::unique_ptr<FontFace> FontFace::open(const Data& data, long index, int& error) {
    if (!dataUsable(data) || index < 0) {
        error = FT_Err_Invalid_Argument;
        return nullptr;
    }
    // Owned from the start, so each early return below also destroys the handles opened up to that
    // point.
    std::unique_ptr<FontFace> face(new FontFace());
    face->mData = data;
    error = FT_Init_FreeType(&face->mLibrary);
    if (error != 0) return nullptr;
    error = FT_New_Memory_Face(face->mLibrary, data->data(), static_cast<FT_Long>(data->size()), index, &face->mFace);
    if (error != 0) return nullptr;
    FT_Face ft = face->mFace;
    // Colour fonts made of bitmap strikes alone are drawn from their strikes.
    const bool colorStrikes = FT_HAS_COLOR(ft) && FT_HAS_FIXED_SIZES(ft);
    // Accepts outlines or coloured strikes; a font with only monochrome strikes is refused, as
    // neither drawing path could use it.
    if ((!FT_IS_SCALABLE(ft) && !colorStrikes) || ft->num_glyphs <= 0) {
        error = FT_Err_Invalid_File_Format;
        return nullptr;
    }
    face->mHasColor = FT_HAS_COLOR(ft);
    // HarfBuzz reads the same bytes without copying; the face keeps them alive.
    face->mBlob = hb_blob_create(reinterpret_cast<const char*>(data->data()), static_cast<unsigned int>(data->size()),
                                 HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    face->mHbFace = hb_face_create(face->mBlob, static_cast<unsigned int>(index));
    face->mHbFont = hb_font_create(face->mHbFace);
    hb_ot_font_set_funcs(face->mHbFont);
    // A face of bitmap strikes alone may leave FreeType's em size unset; its header still has one.
    face->mUnitsPerEm = ft->units_per_EM != 0 ? ft->units_per_EM : static_cast<int>(hb_face_get_upem(face->mHbFace));
    // HarfBuzz answers unreadable data with an empty face and not with null, so the glyph count is
    // what reveals the failure. The em size is a divisor in metrics and must be positive.
    if (hb_face_get_glyph_count(face->mHbFace) == 0 || face->mUnitsPerEm <= 0) {
        error = FT_Err_Invalid_File_Format;
        return nullptr;
    }
    // With the em size as scale, HarfBuzz positions are in font units: an advance of 512 in an em
    // of 2048 is 8 pixels at size 32.
    hb_font_set_scale(face->mHbFont, face->mUnitsPerEm, face->mUnitsPerEm);
    if (const char* ps = FT_Get_Postscript_Name(ft)) face->mPostScriptName = ps;
    if (ft->family_name != nullptr) face->mFamilyName = ft->family_name;
    if (ft->style_name != nullptr) face->mStyleName = ft->style_name;
    error = 0;
    return face;
}

std::unique_ptr<FontFace> FontFace::openShared(const std::string& path, long index) {
    const Data data = sharedFileBytes(path);
    int error = 0;
    return data != nullptr ? open(data, index, error) : nullptr;
}

bool FontFace::hasGlyph(uint32_t codepoint) const {
    hb_codepoint_t glyph = 0;
    // Glyph 0 is the font's missing-glyph shape, so a mapping to it counts as not having the
    // character.
    return hb_font_get_nominal_glyph(mHbFont, codepoint, &glyph) != 0 && glyph != 0;
}

const FontFace* FontFace::faceFor(uint32_t codepoint) const {
    if (hasGlyph(codepoint)) return this;
    // Ranges are blocks of 128 code points: U+4E2D falls in block 0x9C, U+4E00 to U+4E7F.
    // Remembering a face per block tends to keep neighbouring characters in the same fallback
    // font. The remembered face is still asked for the glyph, since it may cover only part of the
    // block.
    const uint32_t range = codepoint >> 7;
    auto chosen = mFallbackByRange.find(range);
    if (chosen != mFallbackByRange.end() && chosen->second->hasGlyph(codepoint)) return chosen->second;
    for (const auto& face : mFallbacks) {
        if (face->hasGlyph(codepoint)) {
            mFallbackByRange[range] = face.get();
            return face.get();
        }
    }
    FontFallback* fallback = FontFallback::instance();
    // Without a FontFallback nothing is marked unavailable, so such characters are looked up again
    // once one exists. Returning this face means the caller never gets null and the missing glyph
    // comes from the original font.
    if (fallback == nullptr || mUnavailable.count(codepoint) != 0) return this;
    FontFallback::Choice choice;
    const FontFace* found = nullptr;
    if (fallback->faceFor(codepoint, mFamilyName, choice)) found = fallbackFace(choice.path, choice.index, codepoint);
    if (found == nullptr) {
        // Once the set is full, further characters still resolve to this face but repeat the whole
        // search on each call.
        if (mUnavailable.size() < kMaxUnavailable) mUnavailable.insert(codepoint);
        return this;
    }
    mFallbackByRange[range] = found;
    return found;
}

const FontFace* FontFace::fallbackFace(const std::string& path, long index, uint32_t codepoint) const {
    const auto source = std::make_pair(path, index);
    const auto known = std::find(mFallbackSources.begin(), mFallbackSources.end(), source);
    if (known != mFallbackSources.end()) {
        // mFallbacks and mFallbackSources run in parallel: entry i of one was opened from entry i
        // of the other, so both must grow together.
        const FontFace* face = mFallbacks[static_cast<size_t>(known - mFallbackSources.begin())].get();
        return face->hasGlyph(codepoint) ? face : nullptr;
    }
    std::unique_ptr<FontFace> face = openShared(path, index);
    if (face == nullptr || !face->hasGlyph(codepoint)) return nullptr;
    // The face is held by pointer, so the raw pointers in mFallbackByRange stay valid when the
    // list grows. Faces that fail to open or lack the character are not kept.
    mFallbacks.push_back(std::move(face));
    mFallbackSources.push_back(source);
    return mFallbacks.back().get();
}

const FontFace* FontFace::emojiFaceFor(uint32_t codepoint) const {
    if (mHasColor && hasGlyph(codepoint)) return this;
    for (const auto& face : mFallbacks) {
        if (face->mHasColor && face->hasGlyph(codepoint)) return face.get();
    }
    FontFallback* fallback = FontFallback::instance();
    FontFallback::Choice choice;
    // A colour face found here is not entered in mFallbackByRange, so an emoji does not redirect
    // its whole block. A failed search is not recorded either; faceFor below decides whether the
    // character is unavailable.
    if (fallback != nullptr && mUnavailable.count(codepoint) == 0 && fallback->faceFor(codepoint, "emoji", choice)) {
        const FontFace* face = fallbackFace(choice.path, choice.index, codepoint);
        if (face != nullptr && face->mHasColor) return face;
    }
    return faceFor(codepoint);
}

FontFace::Metrics FontFace::metrics(float size) const {
    Metrics m{};
    const FT_Face ft = mFace;
    const double s = static_cast<double>(size) / mUnitsPerEm;
    // Font units point up and the results point down, hence the negated vertical values. With an
    // em of 2000 and size 50, a descender of -400 becomes a descent of 10, and a height of 2400
    // with an ascender of 1600 leaves a line gap of 10.
    auto px = [s](double units) { return static_cast<float>(units * s); };
    m[kSize] = size;
    m[kAscent] = px(ft->ascender);
    m[kDescent] = px(-ft->descender);
    m[kLineGap] = px(ft->height - ft->ascender + ft->descender);
    if (auto* vhea = static_cast<TT_VertHeader*>(FT_Get_Sfnt_Table(ft, FT_SFNT_VHEA))) {
        m[kVAscent] = px(vhea->Ascender);
        m[kVDescent] = px(vhea->Descender);
    }
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2))) {
        // FreeType marks an absent OS/2 table with version 0xFFFF, and the x-height and cap height
        // exist only from version 2 on. Entries that a font cannot supply keep their initial
        // value.
        if (os2->version != 0xFFFF && os2->version >= 2) {
            m[kXHeight] = px(os2->sxHeight);
            m[kCapHeight] = px(os2->sCapHeight);
        }
        if (os2->version != 0xFFFF) {
            m[kStrikethroughPosition] = px(-os2->yStrikeoutPosition);
            m[kStrikethroughThickness] = px(os2->yStrikeoutSize);
        }
    }
    m[kBoxXMin] = px(ft->bbox.xMin);
    // Flipping the axis swaps the ends: the font's highest point becomes the smallest y of the
    // box.
    m[kBoxYMin] = px(-ft->bbox.yMax);
    m[kBoxXMax] = px(ft->bbox.xMax);
    m[kBoxYMax] = px(-ft->bbox.yMin);
    m[kUnderlinePosition] = px(-ft->underline_position);
    m[kUnderlineThickness] = px(ft->underline_thickness);
    return m;
}

void FontFace::shape(const char* bytes, int length, std::vector<Glyph>& glyphs) const {
    glyphs.clear();
    if (bytes == nullptr || length <= 0) return;
    hb_buffer_t* buffer = hb_buffer_create();
    hb_buffer_add_utf8(buffer, bytes, length, 0, length);
    shapeBuffer(mHbFont, buffer, [&](const hb_glyph_info_t& info, const hb_glyph_position_t& pos) {
        glyphs.push_back({info.codepoint, pos.x_advance, pos.y_advance, pos.x_offset, pos.y_offset});
    });
}

void FontFace::shapeRun(const char* text, int textLength, int offset, int length, uint32_t script, bool rightToLeft,
                        const std::string& language, std::vector<RunGlyph>& glyphs) const {
    glyphs.clear();
    if (text == nullptr || textLength <= 0 || offset < 0 || length <= 0 || offset + length > textLength) return;
    hb_buffer_t* buffer = hb_buffer_create();
    // HarfBuzz receives the whole text and shapes only the run, so letters at its edges can still
    // join with their neighbours, as in Arabic. Clusters are byte offsets into the whole text: a
    // run at offset 6 starts at cluster 6, not 0.
    hb_buffer_add_utf8(buffer, text, textLength, static_cast<unsigned int>(offset), length);
    hb_buffer_set_script(buffer, static_cast<hb_script_t>(script));
    hb_buffer_set_direction(buffer, rightToLeft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    if (!language.empty()) hb_buffer_set_language(buffer, hb_language_from_string(language.c_str(), -1));
    shapeBuffer(mHbFont, buffer, [&](const hb_glyph_info_t& info, const hb_glyph_position_t& pos) {
        glyphs.push_back({{info.codepoint, pos.x_advance, pos.y_advance, pos.x_offset, pos.y_offset}, info.cluster});
    });
}

bool FontFace::appendColorGlyph(uint32_t glyph, double scale, double x, double y, TextPath& path) const {
    const double ppem = scale * mUnitsPerEm;
    // Written as a negation so that NaN is refused too. A false result sends appendGlyphPath on to
    // the outline.
    if (!(ppem >= 1.0) || ppem > 4096.0) return false;
    const FT_Face ft = mFace;
    double imageScale = 1.0;
    if (!FT_IS_SCALABLE(ft) && FT_HAS_FIXED_SIZES(ft)) {
        // The strike nearest to the size asked for, scaled to it.
        int best = 0;
        for (int i = 1; i < ft->num_fixed_sizes; ++i) {
            // y_ppem is in 1/64 pixel. The strict comparison keeps the earlier strike when two are
            // equally near.
            if (std::fabs(ft->available_sizes[i].y_ppem / 64.0 - ppem) <
                std::fabs(ft->available_sizes[best].y_ppem / 64.0 - ppem))
                best = i;
        }
        const double strike = ft->available_sizes[best].y_ppem / 64.0;
        if (!(strike > 0.0) || FT_Select_Size(ft, best) != 0) return false;
        imageScale = ppem / strike;
    } else {
        const auto pixels = static_cast<FT_UInt>(std::lround(ppem));
        if (FT_Set_Pixel_Sizes(ft, 0, pixels) != 0) return false;
        // FreeType is given whole pixels and the image scale makes up the rest: 20.4 is rendered
        // at 20 and drawn at 1.02.
        imageScale = ppem / pixels;
    }
    if (FT_Load_Glyph(ft, glyph, FT_LOAD_COLOR) != 0) return false;
    const FT_GlyphSlot slot = ft->glyph;
    if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return false;
    const FT_Bitmap& bitmap = slot->bitmap;
    // Layered colour glyphs render to BGRA, while a plain outline renders to grey and is refused
    // here, as is an empty bitmap such as a space.
    if (bitmap.pixel_mode != FT_PIXEL_MODE_BGRA || bitmap.width == 0 || bitmap.rows == 0) return false;
    TextPath::Image image;
    // The bearings are in pixels of the unreduced bitmap, so they must be scaled before
    // colorPixels below raises imageScale for a halved copy. bitmap_top counts upward from the
    // baseline and is therefore subtracted.
    const double left = x + slot->bitmap_left * imageScale;
    const double top = y - slot->bitmap_top * imageScale;
    image.pixels =
        std::make_shared<const std::vector<uint32_t>>(colorPixels(bitmap, image.width, image.height, imageScale));
    image.toPath.a = image.toPath.d = imageScale;
    image.toPath.tx = left;
    image.toPath.ty = top;
    path.addImage(image);
    return true;
}

bool FontFace::appendGlyphPath(uint32_t glyph, double scale, double x, double y, TextPath& path) const {
    if (mHasColor && appendColorGlyph(glyph, scale, x, y, path)) return true;
    // Unscaled loading gives points in font units, whatever pixel size appendColorGlyph last set
    // on the face.
    const FT_Int32 flags = FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_IGNORE_TRANSFORM;
    if (FT_Load_Glyph(mFace, glyph, flags) != 0) return false;
    const FT_GlyphSlot slot = mFace->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return false;
    const FT_Outline& outline = slot->outline;
    std::vector<TextPath::Point> points;
    std::vector<uint8_t> tags;
    int start = 0;
    for (int c = 0; c < outline.n_contours; ++c) {
        const int end = outline.contours[c];
        // Contour ends are inclusive point indices that must rise and stay within the outline. A
        // bad one stops the loop, leaving the contours already added; a glyph without contours
        // adds nothing and still succeeds.
        if (end < start || end >= outline.n_points) break;
        points.clear();
        tags.clear();
        for (int i = start; i <= end; ++i) {
            // Font units are y-up; the path is y-down.
            points.push_back({x + outline.points[i].x * scale, y - outline.points[i].y * scale});
            const uint8_t tag = FT_CURVE_TAG(outline.tags[i]);
            tags.push_back(tag == FT_CURVE_TAG_ON ? TextPath::kOnCurve
                                                  : (tag == FT_CURVE_TAG_CUBIC ? TextPath::kCubic : TextPath::kConic));
        }
        path.addContour(points, tags);
        start = end + 1;
    }
    return true;
}

}  // namespace Orrin::Core
