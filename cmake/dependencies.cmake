# Finds the system libraries and the mozjpeg static library built by scripts/setup.
find_package(PkgConfig REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(Threads REQUIRED)
pkg_check_modules(glib REQUIRED IMPORTED_TARGET glib-2.0)
pkg_check_modules(turbojpeg REQUIRED IMPORTED_TARGET libturbojpeg)
pkg_check_modules(png REQUIRED IMPORTED_TARGET libpng16)
pkg_check_modules(webp REQUIRED IMPORTED_TARGET libwebp libwebpdemux)
pkg_check_modules(tiff REQUIRED IMPORTED_TARGET libtiff-4)
pkg_check_modules(avif REQUIRED IMPORTED_TARGET libavif)
pkg_check_modules(exif REQUIRED IMPORTED_TARGET libexif)
pkg_check_modules(secret REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(gtk REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(webkit REQUIRED IMPORTED_TARGET webkit2gtk-4.1)

set(QUENBLY_MOZJPEG_DIR "${QUENBLY_DEPS_DIR}/mozjpeg")
if(NOT EXISTS "${QUENBLY_MOZJPEG_DIR}/lib/libjpeg.a")
  message(FATAL_ERROR "mozjpeg is missing in ${QUENBLY_MOZJPEG_DIR}: run scripts/setup first")
endif()
# Linked by full path and kept out of the dynamic symbol table (see quenbly_keep_mozjpeg_private):
# otherwise libtiff, gdk-pixbuf and WebKitGTK would bind to mozjpeg instead of the system libjpeg.
add_library(quenbly_mozjpeg INTERFACE)
target_include_directories(quenbly_mozjpeg SYSTEM INTERFACE "${QUENBLY_MOZJPEG_DIR}/include")
target_link_libraries(quenbly_mozjpeg INTERFACE "${QUENBLY_MOZJPEG_DIR}/lib/libjpeg.a")

function(quenbly_keep_mozjpeg_private target)
  target_link_options(${target} PRIVATE "LINKER:--exclude-libs,libjpeg.a")
endfunction()
