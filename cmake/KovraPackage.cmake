# The Linux installer, "Kovra-<version>-Linux-x64.deb": the program, the App
# library (which carries every QML module, font and image as resources), a
# desktop entry and an icon. The package version is <version>-<build number>,
# so a higher build of the same version installs as an upgrade.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  return()
endif()

set(kovra_packaging ${PROJECT_SOURCE_DIR}/packaging/linux)
install(FILES ${kovra_packaging}/kovra.desktop DESTINATION share/applications)
install(FILES ${kovra_packaging}/kovra.svg DESTINATION share/icons/hicolor/scalable/apps)
install(FILES ${kovra_packaging}/kovra.png DESTINATION share/icons/hicolor/256x256/apps)
# The bundled fonts travel inside the library; their licence goes beside it.
if(EXISTS ${PROJECT_SOURCE_DIR}/app/theme/fonts/LICENSE-Roboto.txt)
  install(FILES ${PROJECT_SOURCE_DIR}/app/theme/fonts/LICENSE-Roboto.txt DESTINATION share/doc/kovra)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kovra)
set(CPACK_PACKAGE_VENDOR Kovra)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Kovra desktop client")
set(CPACK_PACKAGE_DESCRIPTION "The desktop client of the Kovra service for small businesses, buyers, performers and couriers.")
set(CPACK_PACKAGE_FILE_NAME "Kovra-${PROJECT_VERSION}-Linux-x64")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_RELEASE ${KOVRA_BUILD_NUMBER})
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Kovra <support@kovra.kg>")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# Libraries the binaries link come from dpkg-shlibdeps; QML modules and
# plugins are loaded at run time, so they are named here and must follow the
# imports of the QML files.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "qml6-module-qtqml, qml6-module-qtqml-workerscript, qml6-module-qtquick, qml6-module-qtquick-controls, qml6-module-qtquick-templates, qml6-module-qtquick-layouts, qml6-module-qtquick-window, qml6-module-qtquick-shapes, qml6-module-qtquick-dialogs, qml6-module-qt-labs-folderlistmodel, qt6-image-formats-plugins")
# The session and the update preferences live in the Secret Service.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring")

include(CPack)
