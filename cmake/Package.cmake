# Installing and the Debian package. The machine's programs go to lib/kivopane, where
# kpdos finds them beside its own executable; bin/kpdos is a link to it there, so the same
# tree works under any prefix (no build or install path is compiled in).
include(GNUInstallDirs)
set(KP_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/kivopane)
set(KP_PROGRAM_DIR ${CMAKE_INSTALL_LIBDIR}/kivopane)
# Debian keeps a package's private programs in /usr/lib/<package>, not in the multiarch
# library folder GNUInstallDirs names on Debian.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(KP_PROGRAM_DIR lib/kivopane)
endif()

install(TARGETS kp-programs RUNTIME DESTINATION ${KP_PROGRAM_DIR})
# Each program is a link to the one program file (src/programs/programs.h).
foreach(name ${KP_PROGRAM_NAMES})
  install(CODE "file(CREATE_LINK kp-programs
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${KP_PROGRAM_DIR}/${name}\" SYMBOLIC)")
endforeach()
# bin/kpdos -> ../lib/kivopane/kpdos, made relative so a staged tree (DESTDIR, the package)
# points inside itself.
file(RELATIVE_PATH KP_LINK_TARGET /${CMAKE_INSTALL_BINDIR} /${KP_PROGRAM_DIR}/kpdos)
install(CODE "
  set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  file(MAKE_DIRECTORY \"\${bin}\")
  file(CREATE_LINK \"${KP_LINK_TARGET}\" \"\${bin}/kpdos\" SYMBOLIC)
  message(STATUS \"Installing: \${bin}/kpdos -> ${KP_LINK_TARGET}\")")

# The manual page and the documents, compressed as Debian keeps them (no name or time in
# the gzip header, so the package is the same at every build).
find_program(KP_GZIP gzip REQUIRED)
set(KP_PACKAGING ${CMAKE_SOURCE_DIR}/packaging)
set(KP_GZ_DIR ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${KP_GZ_DIR})
add_custom_command(OUTPUT ${KP_GZ_DIR}/kpdos.1.gz
                   COMMAND ${KP_GZIP} -9nc ${KP_PACKAGING}/kpdos.1 > ${KP_GZ_DIR}/kpdos.1.gz
                   DEPENDS ${KP_PACKAGING}/kpdos.1)
add_custom_command(OUTPUT ${KP_GZ_DIR}/changelog.Debian.gz
                   COMMAND ${KP_GZIP} -9nc ${KP_PACKAGING}/changelog > ${KP_GZ_DIR}/changelog.Debian.gz
                   DEPENDS ${KP_PACKAGING}/changelog)
add_custom_target(kp_packaging_docs ALL DEPENDS ${KP_GZ_DIR}/kpdos.1.gz
                                                ${KP_GZ_DIR}/changelog.Debian.gz)
install(FILES ${KP_GZ_DIR}/kpdos.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${KP_PACKAGING}/copyright ${KP_GZ_DIR}/changelog.Debian.gz
              ${CMAKE_SOURCE_DIR}/README.md
        DESTINATION ${KP_DOC_DIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/pictures DESTINATION ${KP_DOC_DIR})

set(CPACK_PACKAGE_NAME kivopane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Kivo Pane")
set(CPACK_PACKAGE_CONTACT "maintainers <maintainers@users.noreply.c-seed-a200bf53.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "DOS-style full-screen menu shell in a virtual PC")
set(CPACK_PACKAGE_DESCRIPTION
    "Kivo Pane is a full-screen text-mode menu shell in the style of the\n"
    "early-1990s DOS menu programs, running on today's terminals inside kpdos,\n"
    "a small virtual PC of its own. Menu items start your own Linux programs,\n"
    "multi-line commands, sub-menus and start-up file sets. Around the menu\n"
    "come a menu editor, users with access levels, a file browser, a text\n"
    "viewer with printing, backups through zip and lhasa, screen savers and an\n"
    "activity log.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The archivers of the DOS world do their work with Info-ZIP and lhasa; F4 and F5 start
# bc and calcurse by default.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "zip, unzip, lhasa, bc, calcurse")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
