# cpack -G DEB: a Debian package of what `cmake --install` installs, under /usr.
# uefi-host and its workers are linked static, so the package depends on
# nothing. The 32-bit build is i386 code, which an amd64 system installs once
# it has the i386 architecture (dpkg --add-architecture i386), with the 64-bit
# worker for X64 images beside it; the 64-bit build is amd64 code.
if(UEFI_HOST_ARCH STREQUAL "X64")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
  set(host_images "X64 UEFI shell applications")
  set(host_runs "PE32+ EFI applications and runs them natively in a 64-bit Linux process")
else()
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE i386)
  set(host_images "IA32 and X64 UEFI shell applications")
  string(CONCAT host_runs "PE32 and PE32+ EFI applications and runs them natively in a Linux process of "
                          "their width (X64 ones on an amd64 kernel)")
endif()
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME uefi-host)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Kickoff and Recite developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "runs ${host_images} against an emulated firmware and shell")
set(CPACK_PACKAGE_DESCRIPTION
    "uefi-host loads ${host_runs}, against an emulated UEFI firmware and UEFI Shell, with a call trace and fault injection. The package includes the Kickoff and Recite images to try it on.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)
