/* A stand-in face-landmark library for the tests: every graph reports the synthetic face (as many
 * faces as the graph was created for, side by side), the way a host's detector library answers the
 * engine. Built as a loadable module and loaded by path, exactly as a real detector would be.
 *
 * Beyond the engine's entry points it exports a few test controls (ky_standin_*). */
#include <stdbool.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "synthetic_face.h"

#define EXPORT __attribute__((visibility("default")))

typedef struct {
    int faces;
    int started;
    int frames;
} Graph;

static int gCalls = 0;
static int gPointCount = KY_SYNTHETIC_FACE_POINTS;
static int gNullFace = -1;
static float gLayout[2 * KY_SYNTHETIC_FACE_POINTS];
static int gLayoutMade = 0;

__attribute__((unused)) static const float* layout(void) {
    if (!gLayoutMade) {
        int rings[88];
        kySyntheticFace(gLayout, rings);
        gLayoutMade = 1;
    }
    return gLayout;
}

EXPORT int64_t ky_createFaceLandmarkGpuGraph(bool flag, int maxFaces) {
    (void)flag;
    ++gCalls;
    Graph* graph = (Graph*)calloc(1, sizeof(Graph));
    if (graph == NULL) return 0;
    graph->faces = maxFaces < 0 ? 0 : (maxFaces > 3 ? 3 : maxFaces);
    return (int64_t)(intptr_t)graph;
}

EXPORT void ky_destroyFaceLandmarkGpuGraph(int64_t graph) {
    ++gCalls;
    free((Graph*)(intptr_t)graph);
}

EXPORT bool ky_startFaceGraph(int64_t graph, void* options) {
    ++gCalls;
    if (graph == 0 || options != NULL) return false;
    ((Graph*)(intptr_t)graph)->started = 1;
    return true;
}

EXPORT void ky_processPixelbuffer(int64_t graph, const unsigned char* rgba, int width, int height) {
    ++gCalls;
    if (graph != 0 && rgba != NULL && width > 0 && height > 0) ++((Graph*)(intptr_t)graph)->frames;
}

EXPORT void ky_stopFaceGraph(int64_t graph) {
    ++gCalls;
    if (graph != 0) ((Graph*)(intptr_t)graph)->started = 0;
}

EXPORT int ky_getFaceNum(int64_t graph) {
    ++gCalls;
    const Graph* g = (const Graph*)(intptr_t)graph;
    return g != NULL && g->started ? g->faces : 0;
}

/* Face i of n lies centred at x = (i + 0.5) / n, y = 0.5, 0.3 / n of the frame per face unit. The
 * caller frees both buffers with free(). */
#ifndef KY_STANDIN_WITHOUT_LANDMARKS
EXPORT void ky_getFaceLandmarkData(int64_t graph, int index, float** points, int* count, void** extra) {
    ++gCalls;
    const Graph* g = (const Graph*)(intptr_t)graph;
    if (g == NULL || !g->started || index < 0 || index >= g->faces || index == gNullFace) return;
    const float* face = layout();
    const int n = gPointCount;
    float* out = (float*)malloc(sizeof(float) * 3 * (size_t)n);
    if (out == NULL) return;
    const float scale = 0.3f / (float)g->faces;
    const float cx = ((float)index + 0.5f) / (float)g->faces;
    for (int k = 0; k < n; ++k) {
        const int p = k % KY_SYNTHETIC_FACE_POINTS;
        out[3 * k] = cx + face[2 * p] * scale;
        out[3 * k + 1] = 0.5f + face[2 * p + 1] * scale;
        out[3 * k + 2] = 0.0f;
    }
    *points = out;
    *count = 3 * n;
    /* Something the engine never reads but must release. */
    *extra = calloc(16, 1);
}
#endif

/* ---- test controls ---- */

/* Calls of the entry points above since the library was loaded. */
EXPORT int ky_standin_calls(void) { return gCalls; }
/* The points of each face handed out (468 by default). */
EXPORT void ky_standin_setPointCount(int count) { gPointCount = count > 0 ? count : 1; }
/* The face index that comes back without points (-1: none). */
EXPORT void ky_standin_setNullFace(int index) { gNullFace = index; }
/* The layout of the synthetic face (face units) and its rings, as kySyntheticFace gives them. */
EXPORT void ky_standin_layout(float* xy, int* rings) { kySyntheticFace(xy, rings); }
