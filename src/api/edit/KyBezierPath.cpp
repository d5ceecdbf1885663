/*
 * Records path elements by appending them in call order, without checking that a sub-path was
 * started first.
 */
#include "api/edit/KyBezierPath.h"

void KyBezierPath::moveToPoint(KyPoint point) { mElements.push_back({KyBezierElement::MoveTo, {point, {}, {}}}); }

void KyBezierPath::addLineToPoint(KyPoint point) { mElements.push_back({KyBezierElement::LineTo, {point, {}, {}}}); }

void KyBezierPath::addQuadCurveToPoint(KyPoint end, KyPoint control) {
    // The control point is stored before the end although the parameters come the other way round;
    // readers of points rely on this order.
    mElements.push_back({KyBezierElement::QuadCurveTo, {control, end, {}}});
}

void KyBezierPath::addCurveToPoint(KyPoint end, KyPoint control1, KyPoint control2) {
    mElements.push_back({KyBezierElement::CurveTo, {control1, control2, end}});
}

void KyBezierPath::closePath() { mElements.push_back({KyBezierElement::Close, {}}); }
