/*
 * Generates the GLSL text of a fragment shader that maps each output pixel back to the input
 * position it shows. fragmentSource emits the shared helper functions, then one set of uniforms
 * and one warpFace function per slot, then a main that chains those functions. A topology only
 * supplies landmark indices, which become constants in the text, so a program fits the one layout
 * it was generated for. Because the mapping runs from output to input, moving the coordinate away
 * from a target moves the picture towards it.
 */
#include "face/FaceWarpShader.h"

#include <locale>
#include <sstream>

namespace Orrin::Core {

namespace {

FaceWarpTopology makeMesh468() {
    FaceWarpTopology t;
    t.points = 468;
    t.eyeLeftA = 33, t.eyeLeftB = 133, t.eyeLeftTop = 159, t.eyeLeftBottom = 145;
    t.eyeRightA = 362, t.eyeRightB = 263, t.eyeRightTop = 386, t.eyeRightBottom = 374;
    t.mouthLeft = 61, t.mouthRight = 291, t.mouthTop = 0, t.mouthBottom = 17;
    t.noseWingLeft = 64, t.noseWingRight = 294, t.noseCentreA = 1, t.noseCentreB = 1;
    t.noseTip = 4, t.noseTop = 6, t.noseBase = 95, t.noseBaseA = 64, t.noseBaseB = 2;
    t.cheekLeft = 93, t.cheekRight = 323, t.cheekTarget = 6, t.jawLeft = 136, t.jawRight = 365, t.jawTarget = 4;
    t.chinSideLeft = 176, t.chinSideRight = 400, t.chinMidA = 17, t.chinMidB = 152;
    t.chin = 152, t.chinTarget = 4;
    t.browLeft = 105, t.browRight = 334, t.templeLeft = 127, t.templeRight = 356;
    return t;
}

// An eye's top and bottom repeat its two corners here, so both coordinates of its centre come from
// the corners. noseTop and noseBase are both 29: the tip is pulled towards the same point from
// which the pull's radius is measured.
FaceWarpTopology makePoints68() {
    FaceWarpTopology t;
    t.points = 68;
    t.eyeLeftA = 36, t.eyeLeftB = 39, t.eyeLeftTop = 36, t.eyeLeftBottom = 39;
    t.eyeRightA = 42, t.eyeRightB = 45, t.eyeRightTop = 42, t.eyeRightBottom = 45;
    t.mouthLeft = 48, t.mouthRight = 54, t.mouthTop = 51, t.mouthBottom = 57;
    t.noseWingLeft = 31, t.noseWingRight = 35, t.noseCentreA = 30, t.noseCentreB = 33;
    t.noseTip = 30, t.noseTop = 29, t.noseBase = 29, t.noseBaseA = 31, t.noseBaseB = 33;
    t.cheekLeft = 2, t.cheekRight = 14, t.cheekTarget = 28, t.jawLeft = 5, t.jawRight = 11, t.jawTarget = 30;
    t.chinSideLeft = 6, t.chinSideRight = 10, t.chinMidA = 8, t.chinMidB = 57;
    t.chin = 8, t.chinTarget = 30;
    t.browLeft = 19, t.browRight = 24, t.templeLeft = 0, t.templeRight = 16;
    return t;
}

// The building blocks. Radii of 0 and zero scales leave the coordinate alone instead of dividing.
const char* const kBlocks = R"(varying vec2 textureCoords;
uniform sampler2D texture_v1e;
uniform vec2 viewPort;
uniform vec2 inputOrigin;
uniform vec2 inputSize;
uniform int numFaces;
uniform lowp float flip;
uniform float faceShaveStrength;
uniform float faceSlimStrength;
uniform float chinChangeStrength;
uniform float eyeEnlargeStrength;
uniform float mouthAdjustStrength;
uniform float noseLengthStrength;
uniform float noseWidthStrength;
uniform float foreHeadEnlargeStrength;
const float kHalfPi = 1.5707963;
vec2 curveWarp(vec2 p, vec2 o, vec2 t, float r) {
  if (r <= 0.0) return p;
  return p - (t - o) * clamp(1.0 - distance(p, o) / r, 0.0, 1.0);
}
vec2 pull(vec2 p, vec2 o, vec2 q, float k, float r) {
  return curveWarp(p, o, o + (q - o) * k, r);
}
vec2 scaleAbout(vec2 p, vec2 c, float w, float s) {
  w = clamp(w, 0.0, 1.0);
  if (s >= 0.0) return c + (p - c) * w;
  return c + (p - c) / max(w, 1.0e-6);
}
vec2 enlargeEye(vec2 p, vec2 c, float r, float s) {
  if (r <= 0.0) return p;
  float a = 0.12 * abs(s);
  float w = distance(p, c) / r;
  return scaleAbout(p, c, 1.0 - a * (1.0 - w * w), s);
}
vec2 rotateRound(vec2 p, float angle, vec2 c) {
  float b = -angle;
  vec2 d = p - c;
  return c + vec2(d.x * cos(b) - d.y * sin(b), d.x * sin(b) + d.y * cos(b));
}
float angleBetween(vec2 a, vec2 b) {
  return -atan(b.y - a.y, b.x - a.x);
}
float fixAngle(float a) {
  return a < 0.0 ? a + 2.0 * 3.1415927 : a;
}
float sdEllipse(vec2 P, vec2 ab, vec2 C) {
  vec2 p = abs(P - C);
  if (p.x > p.y) {
    p = p.yx;
    ab = ab.yx;
  }
  float big = max(ab.x, ab.y);
  if (min(ab.x, ab.y) <= 0.0) return -2.0;
  float l = ab.y * ab.y - ab.x * ab.x;
  // Equal axes: a circle, whose formula below would divide by l = 0.
  if (abs(l) <= 1.0e-4 * big * big) return 1.0 - length(p) / big;
  float m = ab.x * p.x / l;
  float n = ab.y * p.y / l;
  float M = m * m;
  float N = n * n;
  float c = (M + N - 1.0) / 3.0;
  float c3 = c * c * c;
  float q = c3 + 2.0 * M * N;
  float d = c3 + M * N;
  float g = m + m * N;
  float co;
  if (d < 0.0) {
    float h = acos(clamp(q / c3, -1.0, 1.0)) / 3.0;
    float s = cos(h);
    float t = sin(h) * sqrt(3.0);
    float rx = sqrt(max(-c * (s + t + 2.0) + M, 0.0));
    float ry = sqrt(max(-c * (s - t + 2.0) + M, 0.0));
    co = (ry + sign(l) * rx + abs(g) / max(rx * ry, 1.0e-12) - m) / 2.0;
  } else {
    float h = 2.0 * m * n * sqrt(d);
    float s = sign(q + h) * pow(abs(q + h), 1.0 / 3.0);
    float u = sign(q - h) * pow(abs(q - h), 1.0 / 3.0);
    float rx = -s - u - c * 4.0 + 2.0 * M;
    float ry = (s - u) * sqrt(3.0);
    float rm = sqrt(rx * rx + ry * ry);
    co = (ry / max(sqrt(max(rm - rx, 0.0)), 1.0e-12) + 2.0 * g / max(rm, 1.0e-12) - m) / 2.0;
  }
  co = clamp(co, -1.0, 1.0);
  float si = sqrt(1.0 - co * co);
  vec2 r = vec2(ab.x * co, ab.y * si);
  float len = max(length(r), 1.0e-12);
  return length(r - p) / len * (r.y - p.y < 0.0 ? -1.0 : 1.0);
}
vec2 mouthAdjust(vec2 p, vec2 c, vec2 axes, float s) {
  float a = 0.12 * abs(s);
  float w = clamp(sdEllipse(p, axes, c), -2.0, 2.0);
  return scaleAbout(p, c, 1.0 - a * (1.0 - w * w), s);
}
vec2 foreheadLift(vec2 p, vec2 b1, vec2 b2, vec2 t1, vec2 t2, float d, float s) {
  vec2 e = (b1 + b2) * 0.5;
  vec2 top = rotateRound(e + 0.8 * (b1 - e), -kHalfPi, e);
  vec2 a = b1 - 0.8 * (e - b1);
  vec2 tl = rotateRound(a + 0.6 * (e - a), kHalfPi, a);
  vec2 b = b2 - 0.8 * (e - b2);
  vec2 tr = rotateRound(b + 0.6 * (e - b), -kHalfPi, b);
  float k = 0.05 * s;
  p = pull(p, t1, e, k, d);
  p = pull(p, t2, e, k, d);
  p = pull(p, tl, top, k, d);
  return pull(p, tr, top, k, d);
}
vec2 foreHeadEnlarge(vec2 p, vec2 b1, vec2 b2, vec2 t1, vec2 t2, float s) {
  vec2 e = (b1 + b2) * 0.5;
  vec2 c = rotateRound(e + 0.3 * (b1 - e), -kHalfPi, e);
  float r = 0.6 * distance(t1, t2);
  float al = fixAngle(angleBetween(e, b1));
  float ar = angleBetween(e, b2);
  float beta = angleBetween(c, p);
  float betaFixed = fixAngle(beta);
  float am = fixAngle(angleBetween(e, c));
  float wl = 1.0 - smoothstep(al - 0.7, al, betaFixed);
  float wr = smoothstep(ar, ar + 0.7, beta);
  float w = (betaFixed < am || (beta >= -kHalfPi && beta < kHalfPi)) ? wr : wl;
  return enlargeEye(p, c, r, s * w);
}
)";

// Slot 2 and index 61 give landmarks2[61]. The subscript is a literal because GLSL ES 1.00 does
// not oblige fragment shaders to support variable indexing of uniforms.
std::string point(int slot, int index) {
    return "landmarks" + std::to_string(slot) + "[" + std::to_string(index) + "]";
}

// Each warp takes the p the previous one left, while the landmarks stay where the uniforms put
// them, so another order gives another picture. With faceSlimStrength 1 and d 100, a cheek whose
// target is 60 away shifts a coordinate 50 from it by 60 * 0.05 * 0.5 = 1.5. A negative strength
// reverses the pull.
void writeSlot(std::ostringstream& s, const FaceWarpTopology& t, int slot) {
    auto L = [slot](int index) { return point(slot, index); };
    const std::string k = std::to_string(slot);
    // With the right mouth corner 50 from the centre and the top 20, the ellipse has half axes 30
    // and 20. Its warp is strongest on the outline, a scale of 0.88 at strength 1, and ends where
    // sdEllipse reaches 1 or -1. The eye warp is strongest at its centre instead and ends at 0.33
    // * d.
    s << "uniform vec2 landmarks" << k << "[" << t.points << "];\n"
      << "uniform float eyeDistance" << k << ";\n"
      << "uniform vec2 leftEyeCenter" << k << ";\n"
      << "uniform vec2 rightEyeCenter" << k << ";\n"
      << "vec2 warpFace" << k << "(vec2 p) {\n"
      << "  float d = eyeDistance" << k << ";\n"
      << "  vec2 mc = vec2((" << L(t.mouthLeft) << ".x + " << L(t.mouthRight) << ".x) * 0.5, (" << L(t.mouthTop)
      << ".y + " << L(t.mouthBottom) << ".y) * 0.5);\n"
      << "  p = mouthAdjust(p, mc, vec2(0.6 * distance(mc, " << L(t.mouthRight) << "), distance(mc, " << L(t.mouthTop)
      << ")), mouthAdjustStrength);\n"
      << "  vec2 nc = (" << L(t.noseCentreA) << " + " << L(t.noseCentreB) << ") * 0.5;\n"
      << "  float nr = 0.8 * distance(" << L(t.noseWingLeft) << ", " << L(t.noseWingRight) << ");\n"
      << "  p = pull(p, " << L(t.noseWingLeft) << ", nc, 0.12 * noseWidthStrength, nr);\n"
      << "  p = pull(p, " << L(t.noseWingRight) << ", nc, 0.12 * noseWidthStrength, nr);\n"
      << "  p = pull(p, " << L(t.noseTip) << ", " << L(t.noseTop) << ", 0.2 * noseLengthStrength, 1.2 * max(distance("
      << L(t.noseBase) << ", " << L(t.noseBaseA) << "), distance(" << L(t.noseBase) << ", " << L(t.noseBaseB)
      << ")));\n"
      << "  float lift = 0.05 * faceSlimStrength;\n"
      << "  p = pull(p, " << L(t.cheekLeft) << ", " << L(t.cheekTarget) << ", lift, d);\n"
      << "  p = pull(p, " << L(t.cheekRight) << ", " << L(t.cheekTarget) << ", lift, d);\n"
      << "  p = pull(p, " << L(t.jawLeft) << ", " << L(t.jawTarget) << ", 0.6 * lift, 0.8 * d);\n"
      << "  p = pull(p, " << L(t.jawRight) << ", " << L(t.jawTarget) << ", 0.6 * lift, 0.8 * d);\n"
      << "  vec2 q = (" << L(t.chinMidA) << " + " << L(t.chinMidB) << ") * 0.5;\n"
      << "  p = pull(p, " << L(t.chinSideLeft) << ", q, 0.12 * faceShaveStrength, d);\n"
      << "  p = pull(p, " << L(t.chinSideRight) << ", q, 0.12 * faceShaveStrength, d);\n"
      << "  p = pull(p, " << L(t.chin) << ", " << L(t.chinTarget) << ", 0.08 * chinChangeStrength, 1.25 * d);\n"
      << "  vec2 el = leftEyeCenter" << k << ";\n"
      << "  vec2 er = rightEyeCenter" << k << ";\n"
      << "  p = enlargeEye(p, el + (er - el) * 0.05, 0.33 * d, eyeEnlargeStrength);\n"
      << "  p = enlargeEye(p, er + (el - er) * 0.05, 0.33 * d, eyeEnlargeStrength);\n";
    // The order has to match the parameters b1, b2, t1, t2 that both forehead functions share.
    const std::string brows = L(t.browLeft) + ", " + L(t.browRight) + ", " + L(t.templeLeft) + ", " + L(t.templeRight);
    if (slot == 1) {
        s << "  return foreheadLift(p, " << brows << ", d, foreHeadEnlargeStrength);\n}\n";
    } else {
        // The radius here is 0.6 of the temple distance, so d is not passed. With level brows the
        // mask is full for directions from 0.7 to about 2.44 radians around the warp centre, drops
        // to 0 at 0 and pi, and stays 0 below, so pixels under that centre do not move.
        s << "  return foreHeadEnlarge(p, " << brows << ", foreHeadEnlargeStrength);\n}\n";
    }
}

}  // namespace

// The local static is built on the first call, and only once even when several threads arrive
// together, so no lock is needed.
const FaceWarpTopology& FaceWarpTopology::mesh468() {
    static const FaceWarpTopology topology = makeMesh468();
    return topology;
}

const FaceWarpTopology& FaceWarpTopology::points68() {
    static const FaceWarpTopology topology = makePoints68();
    return topology;
}

// With slots 0 neither loop writes anything, and main resamples the input without a warp.
std::string FaceWarpShader::fragmentSource(const FaceWarpTopology& topology, int slots) {
    std::ostringstream s;
    // A stream starts with the global locale, whose digit grouping could write 1000 as 1,000 and
    // break the GLSL.
    s.imbue(std::locale::classic());
    // The helpers go first because GLSL needs a function declared before it is called.
    s << kBlocks;
    for (int slot = 1; slot <= slots; ++slot) writeSlot(s, topology, slot);
    // Landmarks count y downwards and texture coordinates upwards, hence the 1.0 - y: on a
    // viewPort of 720 x 1280, (0.5, 0.25) becomes (360, 960).
    s << "void main() {\n"
         "  vec2 p = vec2(textureCoords.x * viewPort.x, (1.0 - textureCoords.y) * viewPort.y);\n";
    for (int slot = 1; slot <= slots; ++slot) {
        // The test runs at draw time, so one program also serves fewer faces than it has slots.
        s << "  if (numFaces >= " << slot << ") p = warpFace" << slot << "(p);\n";
    }
    // With inputSize.y 1280 and p.y 320 after the subtraction, y is read at 0.75 when flip is 1
    // and at 0.25 when it is -1. flip must not be 0, which would give y = 1 for every pixel.
    s << "  p -= inputOrigin;\n"
         "  gl_FragColor = texture2D(texture_v1e, vec2(p.x / inputSize.x, (1.0 - p.y / inputSize.y) * sign(flip) + "
         "step(flip, 0.0)));\n}\n";
    return s.str();
}

}  // namespace Orrin::Core
