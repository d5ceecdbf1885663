#include "effects/stylize/MosaicShaderManager.h"

#include <sstream>

#include "effects/EffectQuad.h"
#include "effects/stylize/LineTransition.h"
#include "gl/GLQuad.h"
#include "gl/GLShader.h"

namespace Orrin::Core {

namespace {

// Uniforms, the cell record and the random and geometry helpers. p is a drawn pixel measured from
// the layer picture's bottom-left corner (layerOrigin in the target, GL window coordinates), so
// that the cells, their random sizes and dissolve and the fronts belong to the layer's pixels
// whatever canvas holds them (grown by earlier effects, or cut by the chain); cells are measured
// in those pixels and a cell's colour is read from the input where its centre lies. Sizes and
// places are pixels of the full-size output; drawing (the chain's drawing scale) turns a drawn
// pixel into them, so a chain drawn at a fraction of its size draws the same cells, each read
// from the reduced input where its centre lies.
const char* const kPrelude = R"(varying highp vec2 textureCoords;
uniform sampler2D texture_v1e;
uniform lowp float flip;
uniform highp float drawing;
uniform highp vec2 layerOrigin;
uniform highp vec2 layerSize;
uniform highp float fadePercent;
uniform highp float sizeRandomSeed;
uniform highp float dissolveRandomSeed;
uniform highp float dissolveTransitionPercent;
uniform highp float linearTransitionAngle;
uniform highp vec2 linearTransitionStartPoint;
uniform highp vec4 linearTransitionCorner;
uniform highp float maxSideLength;
uniform highp float sizeLevel;
uniform highp float sizeRandomLimit;
uniform highp float dissolveFeather;
uniform highp float useAlpha;
uniform highp vec2 normalBlockSize;
uniform highp vec2 maxBlockSize;
uniform highp vec2 texSize;
struct Cell {
  highp vec2 colourCoord;
  highp vec2 centre;
};
highp float nrand(highp vec2 v) {
  return fract(sin(dot(v, vec2(12.9898, 78.233))) * 43758.5453);
}
highp float rand(highp vec2 v) {
  return nrand(v + 0.07 * fract(0.12 * sizeRandomSeed));
}
highp float rand2(highp vec2 v) {
  return nrand(v + 0.07 * fract(0.34 * dissolveRandomSeed));
}
highp vec2 restrainPosition(highp vec2 q) {
  return clamp(q, vec2(1.0), layerSize - 1.0);
}
highp vec2 cellGrid(highp vec2 q, highp vec2 b, highp float g) {
  return floor(q / b) * pow(10.0, g);
}
highp vec2 sweepNormal() {
  highp float t = -linearTransitionAngle;
  return vec2(sin(t), cos(t));
}
highp float sweepLength(highp vec2 on) {
  return pointToLineLength(linearTransitionCorner.xy, vec2(0.0), on) +
         pointToLineLength(linearTransitionCorner.zw, vec2(0.0), on);
}
)";

// The plain fronts keep a cell on one side of the front; the feathered ones move the front by a
// random share of the feather per cell. The divisors are kept above 0 for an empty canvas.
const char* const kPlainSweeps = R"(highp float dissolveTransitionLinear(highp vec2 c, highp float alpha) {
  highp vec2 on = sweepNormal();
  highp float a = pointToLineLength(c, linearTransitionStartPoint, linearTransitionStartPoint + on) /
                  max(sweepLength(on), 1.0e-6);
  return dissolveTransitionPercent < a ? alpha : 0.0;
}
highp float dissolveTransitionRadioOut(highp vec2 c, highp float alpha) {
  highp float a = distance(c, layerSize * 0.5) / max(maxSideLength, 1.0e-6);
  return dissolveTransitionPercent < a ? alpha : 0.0;
}
highp float dissolveTransitionRadioIn(highp vec2 c, highp float alpha) {
  highp float a = distance(c, layerSize * 0.5) / max(maxSideLength, 1.0e-6);
  return 1.0 - dissolveTransitionPercent >= a ? alpha : 0.0;
}
)";

const char* const kFeatheredSweeps = R"(highp float dissolveTransitionLinear(highp vec2 c, highp float alpha) {
  highp vec2 on = sweepNormal();
  highp float span = max(sweepLength(on) + dissolveFeather, 1.0e-6);
  highp float k = dissolveFeather / span;
  highp float a = pointToLineLength(c, linearTransitionStartPoint, linearTransitionStartPoint + on) / span;
  return rand2(c) * k < dissolveTransitionPercent - a ? 0.0 : alpha;
}
highp float dissolveTransitionRadioOut(highp vec2 c, highp float alpha) {
  highp float span = max(maxSideLength + dissolveFeather, 1.0e-6);
  highp float k = dissolveFeather / span;
  highp float a = distance(c, layerSize * 0.5) / span;
  return rand2(c) * k < dissolveTransitionPercent - a ? 0.0 : alpha;
}
highp float dissolveTransitionRadioIn(highp vec2 c, highp float alpha) {
  highp float span = max(maxSideLength + dissolveFeather, 1.0e-6);
  highp float k = dissolveFeather / span;
  highp float a = distance(c, layerSize * 0.5) / span;
  return rand2(c) * k < (1.0 - dissolveTransitionPercent) - a ? alpha : 0.0;
}
)";

const char* const kMosaicColor = R"(highp vec4 mosaicColor(Cell cell) {
  highp vec2 uv = (cell.colourCoord * drawing + layerOrigin) / texSize;
  return texture2D(texture_v1e, vec2(uv.x, uv.y * sign(flip) + step(flip, 0.0)));
}
)";

// Square cells: the cell of p at block size b.
const char* const kSquareCell = R"(Cell squareCell(highp vec2 p, highp vec2 b) {
  highp vec2 o = mod(p, b);
  Cell cell;
  cell.colourCoord = p - o + 0.5 * b;
  cell.centre = restrainPosition(cell.colourCoord);
  return cell;
}
)";

// Triangular cells: blocks of a sheared space, split along their diagonal (the test is written
// without a division, so the block's first row has a side too).
const char* const kTriangleCell = R"(highp vec2 triangleSpace(highp vec2 p) {
  return vec2(p.x + p.y * (maxBlockSize.x * 0.5) / maxBlockSize.y, p.y);
}
Cell triangleCell(highp vec2 q, highp vec2 b) {
  highp vec2 o = mod(q, b);
  highp vec2 c = o.x * b.y >= b.x * o.y ? vec2(0.675 * b.x, 0.375 * b.y) : vec2(0.32 * b.x, 0.625 * b.y);
  highp vec2 v = q - o + c;
  Cell cell;
  cell.colourCoord = vec2(v.x - v.y * (b.x * 0.5) / b.y, v.y);
  cell.centre = restrainPosition(cell.colourCoord);
  return cell;
}
)";

// The cell colour of either shape: the normal cell, or for a chosen share of the largest blocks
// the first of up to five halving sizes (largest first) whose coin falls.
void appendCellColor(std::ostringstream& out, const char* name, const char* cell, const char* space) {
    out << "highp vec4 " << name << "(highp vec2 p) {\n"
        << "  highp vec2 q = " << space << "(p);\n"
        << "  Cell cell = " << cell << "(q, normalBlockSize);\n"
        << R"(  if (sizeRandomLimit > 0.0 && rand(cellGrid(q, maxBlockSize, sizeLevel)) < sizeRandomLimit) {
    for (int g = 0; g < 5; g++) {
      highp float fg = float(g);
      if (fg >= sizeLevel) break;
      highp vec2 b = maxBlockSize / pow(2.0, fg);
      if (rand(cellGrid(q, b, sizeLevel - fg)) >= 0.5) {
)"
        << "        cell = " << cell << "(q, b);\n"
        << R"(        break;
      }
    }
  }
  highp vec4 colour = mosaicColor(cell);
  colour.a = dissolve(cell.centre, colour.a);
  return colour;
}
)";
}

}  // namespace

MosaicShaderManager::MosaicShaderManager() = default;

MosaicShaderManager::~MosaicShaderManager() { purgeAllShaders(); }

GLShader* MosaicShaderManager::getShader(const MosaicRenderParam& param) {
    for (const auto& [key, shader] : mEntries) {
        if (key == param) return shader.get();
    }
    mEntries.emplace_back(param, createShader(param));
    return mEntries.back().second.get();
}

void MosaicShaderManager::purgeAllShaders() { mEntries.clear(); }

std::unique_ptr<GLShader> MosaicShaderManager::createShader(const MosaicRenderParam& param) {
    return std::unique_ptr<GLShader>(GLQuad::createShader(EffectQuad::kFlipVertexShader, fragmentText(param).c_str()));
}

std::string MosaicShaderManager::fragmentText(const MosaicRenderParam& param) {
    std::ostringstream out;
    out << LineTransition::kGlsl << kPrelude << (param.feathered ? kFeatheredSweeps : kPlainSweeps);
    out << "highp float dissolve(highp vec2 c, highp float alpha) {\n"
        << "  if (rand2(c) < fadePercent) alpha = 0.0;\n";
    if (param.transitionType == 1) out << "  alpha = dissolveTransitionLinear(c, alpha);\n";
    if (param.transitionType == 2) out << "  alpha = dissolveTransitionRadioIn(c, alpha);\n";
    if (param.transitionType == 3) out << "  alpha = dissolveTransitionRadioOut(c, alpha);\n";
    out << "  return alpha;\n}\n" << kMosaicColor;
    const char* cellColor = nullptr;
    if (param.shapeType == 1) {
        out << "highp vec2 squareSpace(highp vec2 p) {\n  return p;\n}\n" << kSquareCell;
        appendCellColor(out, "getSquareColor", "squareCell", "squareSpace");
        cellColor = "getSquareColor";
    } else if (param.shapeType == 2) {
        out << kTriangleCell;
        appendCellColor(out, "getTriangleColor", "triangleCell", "triangleSpace");
        cellColor = "getTriangleColor";
    }
    out << "void main() {\n"
        << "  highp vec2 p = (gl_FragCoord.xy - layerOrigin) / drawing - 0.5;\n"
        << "  highp vec4 base = mix(texture2D(texture_v1e, textureCoords), vec4(0.0), useAlpha);\n";
    if (cellColor != nullptr) {
        out << "  highp vec4 cell = " << cellColor << "(p);\n"
            << "  gl_FragColor = mix(base, cell, cell.a);\n";
    } else {
        out << "  gl_FragColor = base;\n";
    }
    out << "}\n";
    return out.str();
}

}  // namespace Orrin::Core
