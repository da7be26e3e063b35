# The program's real dependencies, all from Debian 12 packages (scripts/setup.sh).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

find_package(wxWidgets 3.2 REQUIRED COMPONENTS core base html)

pkg_check_modules(LCMS2 REQUIRED IMPORTED_TARGET lcms2)
pkg_check_modules(TINYXML REQUIRED IMPORTED_TARGET tinyxml)
pkg_check_modules(AGG REQUIRED IMPORTED_TARGET libagg)

find_path(FREEIMAGE_INCLUDE_DIR FreeImage.h REQUIRED)
find_library(FREEIMAGE_LIBRARY freeimage REQUIRED)
add_library(mz_freeimage INTERFACE)
target_include_directories(mz_freeimage INTERFACE ${FREEIMAGE_INCLUDE_DIR})
target_link_libraries(mz_freeimage INTERFACE ${FREEIMAGE_LIBRARY})
# The system TIFF library that Debian's FreeImage itself links, so that
# handlers set through it are the ones FreeImage's TIFF plug-in reports to.
pkg_check_modules(LIBTIFF REQUIRED IMPORTED_TARGET libtiff-4)
# The JPEG library FreeImage decodes with: the decoder asks it for every
# warning of a file (FreeImage passes on the first only), and the image tests
# write codings with it that FreeImage cannot (restart intervals, arithmetic).
pkg_check_modules(LIBJPEG REQUIRED IMPORTED_TARGET libjpeg)
# The camera's metadata (EXIF, IPTC, XMP) carried from the photograph into the
# saved TIFF, and zlib for the colour profile a PNG embeds deflated.
pkg_check_modules(EXIV2 REQUIRED IMPORTED_TARGET exiv2)
find_package(ZLIB REQUIRED)
# The WebP container's own demuxer and muxer (which FreeImage's WebP decoder
# uses too): the decoder finds a WebP's colour profile with them.
pkg_check_modules(LIBWEBPMUX REQUIRED IMPORTED_TARGET libwebpmux libwebpdemux)
# The decoding process's system-call filter.
pkg_check_modules(LIBSECCOMP REQUIRED IMPORTED_TARGET libseccomp)

add_library(mz_wx INTERFACE)
target_include_directories(mz_wx SYSTEM INTERFACE ${wxWidgets_INCLUDE_DIRS})
target_compile_definitions(mz_wx INTERFACE ${wxWidgets_DEFINITIONS})
target_compile_options(mz_wx INTERFACE ${wxWidgets_CXX_FLAGS})
target_link_libraries(mz_wx INTERFACE ${wxWidgets_LIBRARIES} Threads::Threads)

if(MZ_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
