# What `cmake --install` puts where, and the Debian package built from it
# (scripts/package). Layout under the prefix:
#   bin/discreel, bin/discreel-cli
#   share/discreel/{Format.xml,Set.xml,skin/,help/}   found by platform/win/paths
#   share/applications/discreel.desktop, share/metainfo/<id>.metainfo.xml
#   share/icons/hicolor/<N>x<N>/apps/discreel.png, share/man/man1/*.1.gz
#   share/doc/discreel/{copyright,changelog.gz}
include(GNUInstallDirs)

set(DISCREEL_APPSTREAM_ID io.github.discreel.Discreel)
set(DISCREEL_MAINTAINER "Discreel maintainers <maintainers@users.noreply.c-seed-41708062.example>")
set(DISCREEL_GENERATED "${CMAKE_BINARY_DIR}/install")
file(MAKE_DIRECTORY "${DISCREEL_GENERATED}")

install(TARGETS discreel-cli RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
if(TARGET discreel)
  install(TARGETS discreel RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
endif()

set(DISCREEL_DATA_DEST "${CMAKE_INSTALL_DATADIR}/discreel")
foreach(file ${DISCREEL_DATA_RUNTIME_FILES})
  install(FILES "${DISCREEL_DATA_SOURCE}/${file}" DESTINATION "${DISCREEL_DATA_DEST}")
endforeach()
foreach(dir ${DISCREEL_DATA_RUNTIME_DIRS})
  # The icons go to the desktop's shared icon theme, where the programs also look.
  if(NOT dir STREQUAL "icons")
    install(DIRECTORY "${DISCREEL_DATA_SOURCE}/${dir}" DESTINATION "${DISCREEL_DATA_DEST}"
            PATTERN ".keep" EXCLUDE)
  endif()
endforeach()
install(DIRECTORY "${DISCREEL_DATA_SOURCE}/icons/" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons")

install(FILES "${DISCREEL_DATA_SOURCE}/desktop/discreel.desktop"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
configure_file("${DISCREEL_DATA_SOURCE}/desktop/${DISCREEL_APPSTREAM_ID}.metainfo.xml.in"
               "${DISCREEL_GENERATED}/${DISCREEL_APPSTREAM_ID}.metainfo.xml" @ONLY)
install(FILES "${DISCREEL_GENERATED}/${DISCREEL_APPSTREAM_ID}.metainfo.xml"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")

# Manual pages: discreel-cli(1) is written by the program from its own option
# definitions; discreel(1) from a template, as the GUI has only two options.
configure_file("${DISCREEL_DATA_SOURCE}/man/discreel.1.in" "${DISCREEL_GENERATED}/discreel.1" @ONLY)
add_custom_command(OUTPUT "${DISCREEL_GENERATED}/discreel.1.gz"
  COMMAND gzip -9nkf "${DISCREEL_GENERATED}/discreel.1"
  DEPENDS "${DISCREEL_GENERATED}/discreel.1"
  COMMENT "Compressing discreel.1")
add_custom_command(OUTPUT "${DISCREEL_GENERATED}/discreel-cli.1.gz"
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:discreel-cli>
          -DOUT=${DISCREEL_GENERATED}/discreel-cli.1.gz -P "${CMAKE_SOURCE_DIR}/cmake/ManPage.cmake"
  DEPENDS discreel-cli "${CMAKE_SOURCE_DIR}/cmake/ManPage.cmake"
  COMMENT "Writing discreel-cli.1 from discreel-cli --man-page")
add_custom_target(discreel_man ALL
  DEPENDS "${DISCREEL_GENERATED}/discreel.1.gz" "${DISCREEL_GENERATED}/discreel-cli.1.gz")
install(FILES "${DISCREEL_GENERATED}/discreel.1.gz" "${DISCREEL_GENERATED}/discreel-cli.1.gz"
        DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")

# Debian asks for a copyright file and a compressed changelog in share/doc.
execute_process(COMMAND date -u -R -d "${DISCREEL_RELEASE_DATE}"
                OUTPUT_VARIABLE DISCREEL_RELEASE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE)
configure_file("${DISCREEL_DATA_SOURCE}/debian/changelog.in" "${DISCREEL_GENERATED}/changelog" @ONLY)
add_custom_command(OUTPUT "${DISCREEL_GENERATED}/changelog.gz"
  COMMAND gzip -9nkf "${DISCREEL_GENERATED}/changelog"
  DEPENDS "${DISCREEL_GENERATED}/changelog"
  COMMENT "Compressing the changelog")
add_custom_target(discreel_changelog ALL DEPENDS "${DISCREEL_GENERATED}/changelog.gz")
install(FILES "${DISCREEL_DATA_SOURCE}/debian/copyright" "${DISCREEL_GENERATED}/changelog.gz"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/discreel")

# ---- The Debian package (cpack -G DEB; scripts/package runs it) ----------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME discreel)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Discreel maintainers")
set(CPACK_PACKAGE_CONTACT "${DISCREEL_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${DISCREEL_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert the titles of a video DVD into video files")
# CPack puts the summary above this as the synopsis line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Discreel reads a video DVD from a disc drive, a VIDEO_TS folder or an ISO
image, lists its titles with their audio and subtitle tracks, and converts
the chosen titles into video files with an output profile: Flash video, or
any container and encoder FFmpeg offers.
.
The desktop program (discreel) trims, crops and adjusts each title with a
live preview; discreel-cli does the same work from a terminal.")
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Dependencies come from the shared libraries the programs link (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Beyond the libraries: the help and home-page links fall back to
# sensible-browser; the windows are drawn in DejaVu Sans; folders and pages open
# through xdg-open.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "sensible-utils")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core, xdg-utils")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Files and folders owned by root with the usual modes, whatever the build tree's umask.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_OUTPUT_FILE_PREFIX "${CMAKE_BINARY_DIR}")
include(CPack)
