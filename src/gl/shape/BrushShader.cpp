/*
 * Generates the GLSL for painting a brush from a set of feature bits. getBrushShaderFeatures turns
 * a brush's style into bits, create builds a shader from them, and the constructor assembles both
 * sources and hands them to the base class. The vertex stage is the same for all sets; the
 * fragment source is put together in order: declarations, paint position, one paint, then the
 * output with the anti-alias mask and opacity. Each declaration depends on the same bits as the
 * code that uses it, so the two have to be changed together.
 */
#include "gl/shape/BrushShader.h"

#include "gl/shape/Brush.h"

namespace Orrin::Core {

namespace {

// Feature sets by brush style, without the anti-alias bit.
constexpr int kStyleFeatures[] = {
    BrushShader::SolidColor | BrushShader::ColorArray,                                       // 0x300
    BrushShader::LinearGradient | BrushShader::ColorArray | BrushShader::PaintTransform,     // 0x602
    BrushShader::RadialGradient | BrushShader::ColorArray | BrushShader::PaintTransform,     // 0x604
    BrushShader::SweepGradient | BrushShader::ColorArray | BrushShader::PaintTransform,      // 0x608
    BrushShader::ComplexLinearGradient | BrushShader::ColorArray | BrushShader::ColorStops,  // 0xA20
    BrushShader::ComplexRadialGradient | BrushShader::ColorArray | BrushShader::ColorStops,  // 0xA40
    BrushShader::ComplexSweepGradient | BrushShader::ColorArray | BrushShader::ColorStops,   // 0xA80
    BrushShader::ImagePattern,                                                               // 0x1000
};

// With a 200 by 100 viewport the pixel (0, 0) becomes (-100, 50). vpos is taken from position
// without dividing by w, so umvp has to leave w at 1.
const char* const kVertexSource =
    "attribute vec3 avertex;\n"
    "attribute vec3 atcoord;\n"
    "uniform vec2 viewPort;\n"
    "uniform mat4 umvp;\n"
    "varying vec2 vtcoord;\n"
    "varying vec2 vpos;\n"
    "void main() {\n"
    // Canvas pixels (top-left origin, y down) to centred, y-up coordinates.
    "    vec2 vertex = vec2(avertex.x - viewPort.x * 0.5, viewPort.y * 0.5 - avertex.y);\n"
    "    vtcoord = atcoord.xy;\n"
    "    vec4 position = umvp * vec4(vertex.x, vertex.y, 0.0, 1.0);\n"
    // The clip-space position back in top-left canvas pixels, for the paint.
    "    vpos = vec2((position.x + 1.0) * viewPort.x * 0.5, viewPort.y * 0.5 * (1.0 - position.y));\n"
    "    gl_Position = position;\n"
    "}\n";

// The loop over colour stops shared by the three multi-stop gradients; t is the gradient parameter.
std::string stopLoop(const std::string& t) {
    // GLSL ES 1.00 wants a constant loop bound, hence the break on numColors. Each pass blends
    // toward the next colour: with stops 0, 0.5, 1 and t = 0.75, the first pass ends fully on
    // colour 1 and the second stops halfway to colour 2.
    return "    color = ucolors[0];\n"
           "    for (int i = 1; i < 21; ++i) {\n"
           "        if (i >= numColors) break;\n"
           "        color = mix(color, ucolors[i], smoothstep(ucolorStops[i - 1], ucolorStops[i], " +
           t +
           "));\n"
           "    }\n";
}

// The angle in turns, -0.5..0.5. Users subtract floor(index), which wraps -0.25 to 0.75 so that
// the sweep runs through 0..1.
const char* const kSweepIndex =
    "    vec2 sweep = pt - complexPoint;\n"
    "    highp float index = atan(sweep.y, sweep.x) * 0.15915494309;\n";

}  // namespace

BrushShader::BrushShader(int features)
    : GLShader("", ""),
      mFeatures(features),
      mVertexString(formVertexString(features)),
      mFragmentString(formFragmentString(features)) {
    // The base is constructed before the two string members, so the generated sources reach it
    // here.
    setSource(mVertexString, mFragmentString);
    // The names have to match the attributes in kVertexSource.
    addAttributeBinding("avertex", 0);
    addAttributeBinding("atcoord", 1);
}

BrushShader::~BrushShader() = default;

int BrushShader::getBrushShaderFeatures(Brush* b, bool antiAlias) {
    int features = antiAlias ? AntiAlias : 0;
    // Without a brush, or with a style outside the table, no paint bit is set and color stays at
    // its initial zero.
    if (b == nullptr) return features;
    const int style = b->getStyle();
    if (style >= 0 && style < static_cast<int>(sizeof(kStyleFeatures) / sizeof(kStyleFeatures[0]))) {
        features |= kStyleFeatures[style];
    }
    return features;
}

// The caller owns the new shader.
BrushShader* BrushShader::create(int features) { return new BrushShader(features); }

std::string BrushShader::formVertexString(int) { return kVertexSource; }

std::string BrushShader::formFragmentString(int features) {
    // Multi-stop gradients and image patterns do not carry the PaintTransform bit in
    // kStyleFeatures, yet their code reads pt, so their own bits switch the matrix on as well.
    const bool paintTransform = (features & (PaintTransform | ColorStops | ImagePattern)) != 0;
    std::string s;
    s += "uniform lowp float flip_tex;\n"
         "varying vec2 vtcoord;\n"
         "varying vec2 vpos;\n";
    if (!(features & StencilOnly)) {
        // Nine floats packed into three vectors; whoever uploads ufrag has to follow this layout.
        // StencilOnly leaves these names undefined, so it cannot be combined with AntiAlias, a
        // gradient or an image pattern, which use them.
        s += "uniform vec3 ufrag[3];\n"
             "#define extent ufrag[0].xy\n"
             "#define strokeMult ufrag[0].z\n"
             "#define tex_type ufrag[1].x\n"
             "#define complexPoint ufrag[1].yz\n"
             "#define radius ufrag[2].x\n"
             "#define numColors (int(ufrag[2].y))\n"
             "#define alpha ufrag[2].z\n";
    }
    if (features & AntiAlias) {
        // The mask is highest in the middle of the stroke, at vtcoord.x = 0.5, and falls to 0 at
        // both sides. With strokeMult = 10, x = 0.02 gives 0.04 * 10 = 0.4.
        s += "#define stroke_mask (min(1.0, (1.0 - abs(vtcoord.x * 2.0 - 1.0)) * strokeMult) * "
             "min(1.0, vtcoord.y))\n";
    }
    // The length 21 equals Brush::kMaxColorStops and recurs in ucolorStops and in the loop of
    // stopLoop; all of them have to change together.
    if (features & ColorArray) s += "uniform vec4 ucolors[21];\n";
    if (features & ImagePattern) s += "uniform sampler2D tex;\n";
    if (paintTransform) s += "uniform mat4 paintMat;\n";
    if (features & ColorStops) s += "uniform float ucolorStops[21];\n";

    s += "void main() {\n"
         "    vec4 color = vec4(0.0);\n";
    if (paintTransform) s += "    vec2 pt = (paintMat * vec4(vpos, 0.0, 1.0)).xy;\n";

    // The paints share the scope of main and some declare the same local names, so a feature set
    // may hold only one paint bit, as the entries of kStyleFeatures do.
    if (features & LinearGradient) {
        s += "    vec2 r = complexPoint - extent;\n"
             "    float rl = length(r);\n"
             "    float dist = abs(dot(complexPoint - pt, r) / rl);\n"
             "    color = mix(ucolors[0], ucolors[1], smoothstep(0.0, 1.0, dist / rl));\n";
    }
    if (features & RadialGradient) {
        s += "    color = mix(ucolors[0], ucolors[1], smoothstep(0.0, 1.0, distance(vpos, complexPoint) / radius));\n";
    }
    if (features & SweepGradient) {
        s += kSweepIndex;
        s += "    color = mix(ucolors[0], ucolors[1], clamp(index - floor(index), 0.0, 1.0));\n";
    }
    if (features & ComplexLinearGradient) {
        // Without abs the parameter is negative behind the start point, where smoothstep returns 0
        // and the first colour continues.
        s += "    vec2 r = complexPoint - extent;\n"
             "    float rl = length(r);\n"
             "    float dist = dot(complexPoint - pt, r) / rl;\n";
        s += stopLoop("dist / rl");
    }
    if (features & ComplexRadialGradient) {
        // Measures how far pt lies on the way from the focal point to the circle. With centre
        // (0,0), focal point (3,0), radius 10 and pt (6,0), the cut line is 10 - 3 = 7 long and
        // the parameter is 3 / 7. The focal point has to lie inside the circle to keep the square
        // root real everywhere.
        s += "    vec2 focal = extent;\n"
             "    vec2 center = complexPoint;\n"
             "    vec2 fd = focal - center;\n"
             "    vec2 d = focal - pt;\n"
             "    vec2 dn = normalize(vec2(-d.y, d.x));\n"
             "    float center_to_line_dist = dot(fd, dn) / length(dn);\n"
             "    float fd_on_proj_d_dist = dot(fd, d) / length(d);\n"
             "    float cut_line_length = sqrt(radius * radius - center_to_line_dist * center_to_line_dist)"
             " + fd_on_proj_d_dist;\n";
        s += stopLoop("min(1.0, length(d) / cut_line_length)");
    }
    if (features & ComplexSweepGradient) {
        s += kSweepIndex;
        s += stopLoop("clamp(index - floor(index), 0.0, 1.0)");
    }
    if (features & SolidColor) s += "    color = ucolors[0];\n";
    if (features & ImagePattern) {
        // GLSL mod rounds down, so tiles also repeat on the negative side: -10 with a width of 64
        // gives 54. A positive flip_tex samples at 1 - t.y, a negative one at t.y; 0 would pin the
        // row to 1, so the uniform has to be non-zero.
        s += "    vec2 t = mod(pt, extent) / extent;\n"
             "    color = texture2D(tex, vec2(t.x, (1.0 - t.y) * sign(flip_tex) + step(flip_tex, 0.0)));\n";
    }

    if (features & AntiAlias) {
        s += "    gl_FragColor = vec4(color.rgb, color.a * stroke_mask * alpha);\n";
    } else if (features & StencilOnly) {
        s += "    gl_FragColor = vec4(1.0);\n";
    } else {
        s += "    gl_FragColor = vec4(color.rgb, alpha);\n";
    }
    s += "}\n";
    return s;
}

}  // namespace Orrin::Core
