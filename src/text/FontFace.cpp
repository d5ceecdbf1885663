#include "text/FontFace.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <hb-ot.h>
#include <hb.h>

#include <climits>

namespace Orrin::Core {

namespace {

// FreeType takes the face bytes as FT_Long; larger files are refused as unreadable.
bool dataUsable(const FontFace::Data& data) {
    return data && !data->empty() && data->size() < static_cast<size_t>(LONG_MAX);
}

}  // namespace

FontFace::~FontFace() {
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
    std::unique_ptr<FontFace> face(new FontFace());
    face->mData = data;
    error = FT_Init_FreeType(&face->mLibrary);
    if (error != 0) return nullptr;
    error = FT_New_Memory_Face(face->mLibrary, data->data(), static_cast<FT_Long>(data->size()), index, &face->mFace);
    if (error != 0) return nullptr;
    FT_Face ft = face->mFace;
    if (!FT_IS_SCALABLE(ft) || ft->units_per_EM == 0 || ft->num_glyphs <= 0) {
        error = FT_Err_Invalid_File_Format;
        return nullptr;
    }
    // HarfBuzz reads the same bytes without copying; the face keeps them alive.
    face->mBlob = hb_blob_create(reinterpret_cast<const char*>(data->data()), static_cast<unsigned int>(data->size()),
                                 HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    face->mHbFace = hb_face_create(face->mBlob, static_cast<unsigned int>(index));
    face->mHbFont = hb_font_create(face->mHbFace);
    hb_ot_font_set_funcs(face->mHbFont);
    if (hb_face_get_glyph_count(face->mHbFace) == 0) {
        error = FT_Err_Invalid_File_Format;
        return nullptr;
    }
    face->mUnitsPerEm = ft->units_per_EM;
    hb_font_set_scale(face->mHbFont, face->mUnitsPerEm, face->mUnitsPerEm);
    if (const char* ps = FT_Get_Postscript_Name(ft)) face->mPostScriptName = ps;
    if (ft->family_name != nullptr) face->mFamilyName = ft->family_name;
    if (ft->style_name != nullptr) face->mStyleName = ft->style_name;
    error = 0;
    return face;
}

FontFace::Metrics FontFace::metrics(float size) const {
    Metrics m{};
    const FT_Face ft = mFace;
    const double s = static_cast<double>(size) / mUnitsPerEm;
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
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(mHbFont, buffer, nullptr, 0);
    unsigned int count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
    glyphs.reserve(count);
    for (unsigned int i = 0; i < count; ++i) {
        glyphs.push_back({info[i].codepoint, pos[i].x_advance, pos[i].y_advance, pos[i].x_offset, pos[i].y_offset});
    }
    hb_buffer_destroy(buffer);
}

bool FontFace::appendGlyphPath(uint32_t glyph, double scale, double x, double y, TextPath& path) const {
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
