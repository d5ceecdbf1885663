/* A synthetic face of 468 points laid out by formulas (an oval with two eye openings and a mouth
 * opening), for the stand-in landmark library of the tests. Coordinates are face units: x from
 * -1 (left) to 1, y from -1.25 (top) to 1.25, y downwards. */
#ifndef KY_SYNTHETIC_FACE_H
#define KY_SYNTHETIC_FACE_H

#ifdef __cplusplus
extern "C" {
#endif

enum {
    KY_SYNTHETIC_FACE_POINTS = 468,
    KY_SYNTHETIC_FACE_OUTLINE = 36,
    KY_SYNTHETIC_FACE_EYE = 16,
    KY_SYNTHETIC_FACE_MOUTH = 20
};

/* xy: 936 values (point k at 2k, 2k + 1). rings: 88 indices, the outline (36, clockwise on the
 * screen), then the left eye, the right eye and the mouth openings (16, 16 and 20). */
void kySyntheticFace(float* xy, int* rings);

#ifdef __cplusplus
}
#endif

#endif
