# cpack -G DEB: a Debian package of what `cmake --install` installs, under /usr.
# uefi-host is linked static, so the package depends on nothing. The 32-bit
# host is i386 code, which an amd64 system installs once it has the i386
# architecture (dpkg --add-architecture i386); the 64-bit host is amd64 code.
if(UEFI_HOST_ARCH STREQUAL "X64")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
  set(host_images X64)
  set(host_format PE32+)
  set(host_width 64-bit)
else()
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE i386)
  set(host_images IA32)
  set(host_format PE32)
  set(host_width 32-bit)
endif()
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME uefi-host)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Kickoff and Recite developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "runs ${host_images} UEFI shell applications against an emulated firmware and shell")
set(CPACK_PACKAGE_DESCRIPTION
    "uefi-host loads ${host_format} EFI applications and runs them natively in a ${host_width} Linux process, against an emulated UEFI firmware and UEFI Shell, with a call trace and fault injection. The package includes the Kickoff and Recite images to try it on.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)
