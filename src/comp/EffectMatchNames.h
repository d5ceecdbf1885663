#pragma once
// The match names a template may give in a layer's "effects" list, with the effect class that
// answers to each. One table: the registry installs a default for every row, tests walk it, and
// the effect folders register their classes under these names.
//
// X(matchName, EffectClass)

#define KY_EFFECT_MATCH_NAMES(X)                                 \
    X("ADBE Corner Pin", CornerPinEffect)                        \
    X("CC Power Pin", CornerPinEffect)                           \
    X("WY_Corner_Pin", CornerPinEffect)                          \
    X("ADBE BEZMESH", BezierWarpEffect)                          \
    X("WY_Gaussian_Blur", GaussianBlurEffect)                    \
    X("ADBE Fast Blur", GaussianBlurEffect)                      \
    X("ADBE Box Blur2", GaussianBlurEffect)                      \
    X("ADBE Gaussian Blur 2", GaussianBlurEffect)                \
    X("ADBE Gaussian Blur", GaussianBlurEffect)                  \
    X("WY_Bezier_Warp", BezierWarpEffect)                        \
    X("WY_Contrast", ContrastEffect)                             \
    X("WY_Gamma", GammaEffect)                                   \
    X("WY_Hue_And_Saturation", HueAndSaturationEffect)           \
    X("WY_Look_Up_Image", LookUpImageEffect)                     \
    X("WY_Color_Channel_Adjustment", ColorChannelAdjustment)     \
    X("WY_Level_Adjustment", LevelAdjustment)                    \
    X("WY_Chroma_Key", ChromaKeyEffect)                          \
    X("WY_Face_Landmark_Display", FaceLandmarkDisplay)           \
    X("WY_Face_ReShape", FaceReshapeEffect)                      \
    X("ADBE Remove Color Matting", RemoveColorMatteEffect)       \
    X("WY_Vignette", VignetteEffect)                             \
    X("WY_EdgeChokerEffect", EdgeChokerEffect)                   \
    X("WY_Bilateral_Blur", BilateralBlurEffect)                  \
    X("ADBE Tint", TintEffect)                                   \
    X("ADBE Tritone", TritoneEffect)                             \
    X("ADBE Tile", MotionTileEffect)                             \
    X("WY_Channel_Shift", ChannelShift)                          \
    X("WY_Super_Frame", SuperFrame)                              \
    X("VIDEOCOPILOT VCReflect", Reflect)                         \
    X("ADBE Motion Blur", DirectionalBlurEffect)                 \
    X("WY_Super_Mosaic", SuperMosaic)                            \
    X("WY_Super_Glitch", SuperGlitch)                            \
    X("ADBE Venetian Blinds", VenetianBlindsEffect)              \
    X("CC Radial Blur", CCRadialBlur)                            \
    X("WY_Face_Touch", FaceTouch)                                \
    X("WY_Shape_Echo", ShapeEcho)                                \
    X("WY_Half_Tone", HalfTone)                                  \
    X("WY_Lego", Lego)                                           \
    X("WY_Money_Filter", MoneyFilter)                            \
    X("WY_Multi_Color_Adjust", MultiColorAdjustEffect)           \
    X("WY_Simple_Cylinder", SimpleCylinder)                      \
    X("WY_Fill", WYFill)                                         \
    X("WY_Super_Pattern", SuperPattern)                          \
    X("WY_Transition_Kit", TransitionKit)                        \
    X("WY_Simple_Box", SimpleBox)                                \
    X("WY_Displacement_Map", DisplacementMap)                    \
    X("WY_Glow", GlowEffect)                                     \
    X("WY_Fast_Blur", FastBlur)                                  \
    X("WY_Face_ReShape_Mediapipe", FaceReshape)                  \
    X("WY_Face_Landmark_Tessellation", FaceLandmarkTessellation) \
    X("WY_Face_Beauty", FaceBeauty)                              \
    X("WY_Linear_Wipe", LinearWipe)                              \
    X("WY_Neon", NeonEffect)
