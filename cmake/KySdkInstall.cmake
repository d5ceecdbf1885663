# What `cmake --install` puts under the prefix, so a host outside this tree takes the SDK the way
# it takes any library of the distribution:
#   lib/libkysdk.so.<version> (SONAME libkysdk.so.<major>), stripped, and its links,
#   lib/.debug/libkysdk.so.<version>.debug: its debug information (named in the library's
#     .gnu_debuglink, in the folder where gdb looks for it),
#   include/kysdk/: the public Ky* headers (src/api/, same tree) and KySdk.h including them all,
#   lib/cmake/KySdk/: find_package(KySdk) giving the target KySdk::kysdk,
#   lib/pkgconfig/kysdk.pc.
# Only src/api/ is installed: a public header that reaches an engine header breaks every host
# build, which is what the install test checks.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS kysdk
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_COMPONENT Development)
# The installed library is stripped (a few MB instead of tens); its debug information is kept
# apart and linked back by name and checksum, so a debugger still finds it.
if(CMAKE_OBJCOPY AND CMAKE_STRIP)
  install(CODE "
    set(_dir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}\")
    set(_lib \"\${_dir}/$<TARGET_FILE_NAME:kysdk>\")
    set(_debug \"\${_dir}/.debug/$<TARGET_FILE_NAME:kysdk>.debug\")
    file(MAKE_DIRECTORY \"\${_dir}/.debug\")
    message(STATUS \"Splitting debug information: \${_debug}\")
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --only-keep-debug \"\${_lib}\" \"\${_debug}\" COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug --strip-unneeded \"\${_lib}\" COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" \"--add-gnu-debuglink=\${_debug}\" \"\${_lib}\" COMMAND_ERROR_IS_FATAL ANY)
  ")
endif()
# internal/ folders hold the public classes' own helpers, which reach the engine: not installed.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/src/api/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kysdk/api
        FILES_MATCHING PATTERN "*.h" PATTERN "internal" EXCLUDE)

# The umbrella header lists every public header (globbed, so a new public class needs no edit).
file(GLOB_RECURSE _ky_public_headers CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/src/api/*.h)
list(FILTER _ky_public_headers EXCLUDE REGEX "/internal/")
list(SORT _ky_public_headers)
set(KY_UMBRELLA_INCLUDES "")
foreach(h IN LISTS _ky_public_headers)
  string(APPEND KY_UMBRELLA_INCLUDES "#include <kysdk/${h}>\n")
endforeach()
configure_file(${CMAKE_SOURCE_DIR}/cmake/KySdk.h.in ${KY_PUBLIC_INCLUDE_DIR}/kysdk/KySdk.h @ONLY)
install(FILES ${KY_PUBLIC_INCLUDE_DIR}/kysdk/KySdk.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kysdk)

set(KY_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/KySdk)
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/KySdkConfig.cmake.in
  ${CMAKE_BINARY_DIR}/cmake/KySdkConfig.cmake
  INSTALL_DESTINATION ${KY_CMAKE_DIR}
  PATH_VARS CMAKE_INSTALL_LIBDIR CMAKE_INSTALL_INCLUDEDIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/cmake/KySdkConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/cmake/KySdkConfig.cmake ${CMAKE_BINARY_DIR}/cmake/KySdkConfigVersion.cmake
        DESTINATION ${KY_CMAKE_DIR})

# kysdk.pc finds its prefix from its own place, so the file stays right under any --prefix or DESTDIR.
file(RELATIVE_PATH KY_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" KY_PC_TO_PREFIX "${KY_PC_TO_PREFIX}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/kysdk.pc.in ${CMAKE_BINARY_DIR}/kysdk.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/kysdk.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
