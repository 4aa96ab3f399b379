# What `cmake --install` and the Debian package put on the system: both programs, the desktop
# entry, the icons (scalable plus PNG renderings), the AppStream metainfo, the man pages, the
# bash completion and the package's documents; and the Debian package itself (CPack, `make deb`).
# Every text that names the version is made from PROJECT_VERSION.
include(GNUInstallDirs)
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
find_program(GZIP gzip REQUIRED)

set(QUENBLY_MAINTAINER_EMAIL "maintainers@quenbly.app")
set(QUENBLY_APP_ID "app.quenbly.desktop")
set(data_dir "${CMAKE_SOURCE_DIR}/data")
set(out_dir "${CMAKE_BINARY_DIR}/data")
# The release date is part of the release, not of the build (reproducible packages).
execute_process(COMMAND date -u -R -d "${QUENBLY_RELEASE_DATE}" OUTPUT_VARIABLE QUENBLY_RELEASE_DATE_RFC2822
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)

configure_file("${data_dir}/${QUENBLY_APP_ID}.metainfo.xml.in" "${out_dir}/${QUENBLY_APP_ID}.metainfo.xml" @ONLY)
configure_file("${data_dir}/package/changelog.in" "${out_dir}/changelog" @ONLY)
configure_file("${data_dir}/quenbly.1" "${out_dir}/quenbly.1" @ONLY)
configure_file("${data_dir}/quenbly-cli.1" "${out_dir}/quenbly-cli.1" @ONLY)

# gzip -n: no name or time stamp in the archives, so the same sources give the same package.
set(generated "")
foreach(text quenbly.1 quenbly-cli.1 changelog)
  add_custom_command(OUTPUT "${out_dir}/${text}.gz"
    COMMAND "${GZIP}" -9nf -k "${out_dir}/${text}"
    DEPENDS "${out_dir}/${text}")
  list(APPEND generated "${out_dir}/${text}.gz")
endforeach()

set(QUENBLY_ICON_SIZES 16 22 24 32 48 64 128 256 512)
foreach(size IN LISTS QUENBLY_ICON_SIZES)
  set(png "${out_dir}/icons/${size}/${QUENBLY_APP_ID}.png")
  add_custom_command(OUTPUT "${png}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${out_dir}/icons/${size}"
    COMMAND "${RSVG_CONVERT}" -w ${size} -h ${size} -o "${png}" "${data_dir}/${QUENBLY_APP_ID}.svg"
    DEPENDS "${data_dir}/${QUENBLY_APP_ID}.svg")
  list(APPEND generated "${png}")
  install(FILES "${png}" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps")
endforeach()
add_custom_target(desktop_data ALL DEPENDS ${generated})

# The shipped programs bind every symbol at start, so their relocations can be read-only (RELRO).
foreach(program quenbly quenbly-cli)
  target_link_options(${program} PRIVATE "LINKER:-z,now")
endforeach()
install(TARGETS quenbly quenbly-cli RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(FILES "${data_dir}/${QUENBLY_APP_ID}.desktop" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${data_dir}/${QUENBLY_APP_ID}.svg" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")
install(FILES "${out_dir}/${QUENBLY_APP_ID}.metainfo.xml" DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
install(FILES "${out_dir}/quenbly.1.gz" "${out_dir}/quenbly-cli.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES "${data_dir}/quenbly-cli.bash-completion" DESTINATION "${CMAKE_INSTALL_DATADIR}/bash-completion/completions"
        RENAME quenbly-cli)
set(doc_dir "${CMAKE_INSTALL_DATADIR}/doc/quenbly")
install(FILES "${data_dir}/package/copyright" "${out_dir}/changelog.gz" DESTINATION "${doc_dir}")
# The JPEG encoder is linked statically: its licence statement travels with the programs.
install(FILES "${QUENBLY_MOZJPEG_DIR}/share/doc/mozjpeg/LICENSE.md" "${QUENBLY_MOZJPEG_DIR}/share/doc/mozjpeg/README.ijg"
        DESTINATION "${doc_dir}/mozjpeg")
install(FILES "${data_dir}/package/lintian-overrides" DESTINATION "${CMAKE_INSTALL_DATADIR}/lintian/overrides"
        RENAME quenbly)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quenbly)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "The Quenbly developers")
set(CPACK_PACKAGE_CONTACT "The Quenbly developers <${QUENBLY_MAINTAINER_EMAIL}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop image compressor with S3 upload")
set(CPACK_PACKAGE_DESCRIPTION "Quenbly makes photos and screenshots smaller. It decodes JPEG, PNG, WebP,
AVIF, TIFF and BMP images, optionally shrinks them, encodes them again as
JPEG (mozjpeg), PNG (palette quantisation and a lossless optimiser), WebP,
AVIF, TIFF or BMP, and writes the results to a folder or over the
originals. Results can be uploaded to Amazon S3, Cloudflare R2 or any other
S3-compatible storage.

The package holds the desktop application (quenbly), with its tray icon
and quick compress, and the command-line tool (quenbly-cli).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://quenbly.app")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Provider secrets need a Secret Service on the session bus.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | keepassxc")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
