# Every outside library comes from Debian's packages (scripts/install-deps installs them).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

pkg_check_modules(KY_FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswresample libswscale)
pkg_check_modules(KY_EGL REQUIRED IMPORTED_TARGET egl)
pkg_check_modules(KY_GLES REQUIRED IMPORTED_TARGET glesv2)
pkg_check_modules(KY_FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(KY_HARFBUZZ REQUIRED IMPORTED_TARGET harfbuzz)
pkg_check_modules(KY_CLIPPER REQUIRED IMPORTED_TARGET polyclipping)
pkg_check_modules(KY_GIF REQUIRED IMPORTED_TARGET libgif)
# The picture loader's decoders: libjpeg-turbo, libpng, libwebp (with its demuxer, for an
# animation's first frame), libtiff and openjpeg, whose notes it routes into the log.
pkg_check_modules(KY_TIFF REQUIRED IMPORTED_TARGET libtiff-4)
pkg_check_modules(KY_OPENJPEG REQUIRED IMPORTED_TARGET libopenjp2)
pkg_check_modules(KY_JPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(KY_PNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(KY_WEBP REQUIRED IMPORTED_TARGET libwebp libwebpdemux)
pkg_check_modules(KY_ALSA REQUIRED IMPORTED_TARGET alsa)
pkg_check_modules(KY_FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
pkg_check_modules(KY_FRIBIDI REQUIRED IMPORTED_TARGET fribidi)
# Grapheme clusters and line breaks (with the dictionaries of the scripts written without spaces).
pkg_check_modules(KY_ICU REQUIRED IMPORTED_TARGET icu-uc)
# The exact fallback of CGAL's triangulation predicates (CGAL itself is headers only).
pkg_check_modules(KY_GMP REQUIRED IMPORTED_TARGET gmp)

find_path(KY_FREEIMAGE_INCLUDE FreeImage.h REQUIRED)
find_library(KY_FREEIMAGE_LIB freeimage REQUIRED)
add_library(ky::freeimage INTERFACE IMPORTED)
target_include_directories(ky::freeimage INTERFACE ${KY_FREEIMAGE_INCLUDE})
target_link_libraries(ky::freeimage INTERFACE ${KY_FREEIMAGE_LIB})

find_path(KY_SONIC_INCLUDE sonic.h REQUIRED)
find_library(KY_SONIC_LIB sonic REQUIRED)
add_library(ky::sonic INTERFACE IMPORTED)
target_include_directories(ky::sonic INTERFACE ${KY_SONIC_INCLUDE})
target_link_libraries(ky::sonic INTERFACE ${KY_SONIC_LIB})

find_path(KY_RAPIDJSON_INCLUDE rapidjson/document.h REQUIRED)
find_file(KY_EASYLOGGING_SOURCE easylogging++.cc PATHS /usr/include REQUIRED)
