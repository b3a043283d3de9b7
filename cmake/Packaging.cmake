# Installation on a panel: everything under one prefix, the service unit and
# its settings file, as a Debian package made by CPack. Destinations are
# relative to a root, so `cmake --install build --prefix <dir>` lays out a
# whole scratch root; the package installs it at /.
set(MM_INSTALL_PREFIX opt/mouldmonitor)
set(MM_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)

if(TARGET mouldmonitor)
  install(TARGETS mouldmonitor RUNTIME DESTINATION ${MM_INSTALL_PREFIX}/bin)
endif()
if(DEFINED MM_WORKDIR_TEMPLATE)
  # the template as the build made it (databases, pictures)
  install(DIRECTORY ${MM_WORKDIR_TEMPLATE}/ DESTINATION ${MM_INSTALL_PREFIX}/share/workdir-template)
endif()
install(FILES ${MM_PACKAGING_DIR}/mouldmonitor.sh DESTINATION ${MM_INSTALL_PREFIX}/share/mouldmonitor)
install(FILES README.md DESTINATION ${MM_INSTALL_PREFIX}/share/doc/mouldmonitor)
install(FILES ${MM_PACKAGING_DIR}/mouldmonitor.service DESTINATION lib/systemd/system)
install(FILES ${MM_PACKAGING_DIR}/mouldmonitor.default DESTINATION etc/default
        RENAME mouldmonitor)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mouldmonitor)
set(CPACK_PACKAGE_VENDOR "Mould monitor")
set(CPACK_PACKAGE_CONTACT "Mould monitor maintainers <mouldmonitor@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Mould protection monitor for injection-moulding machines")
set(CPACK_PACKAGING_INSTALL_PREFIX /)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# the panel gets the program without its debugging symbols (a fortieth of the size)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# blkid and mount find the USB stick, ip and ping test the network, hwclock
# keeps the clock
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libqt6sql6-sqlite, qt6-qpa-plugins, fonts-wqy-microhei, util-linux, util-linux-extra, mount, iproute2, iputils-ping")
# the plant link's reference network client (cnt_net/runNetClient.py)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "python3, python3-paho-mqtt")
# the settings file survives remove and upgrades (a conffile); the working
# directory is laid out by postinst and never part of the package
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${MM_PACKAGING_DIR}/conffiles ${MM_PACKAGING_DIR}/postinst
    ${MM_PACKAGING_DIR}/prerm ${MM_PACKAGING_DIR}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
