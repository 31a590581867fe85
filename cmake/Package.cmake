# cpack -G DEB: Debian packages of what `cmake --install` installs, under /usr:
# uefi-host (the supervisor in bin/, its workers in libexec/uefi-host/, all
# stripped, the manual page, the completion, the images to try it on) and
# uefi-host-dbg (their debug information, by build ID). The programs are
# linked static, so uefi-host depends on nothing. The package's architecture
# is that of the supervisor as built, read from its ELF header when cpack
# runs (cmake/PackageArchitecture.cmake): amd64 in both configurations, the
# IA32 worker being static i386 code that runs on an amd64 kernel without
# the i386 architecture's libraries.
if(UEFI_HOST_ARCH STREQUAL "X64")
  set(host_images "X64 UEFI shell applications")
  set(host_runs "PE32+ EFI applications and runs them natively in a\n64-bit Linux process")
else()
  set(host_images "IA32 and X64 UEFI shell applications")
  string(CONCAT host_runs "PE32 and PE32+ EFI applications and runs them natively in\na Linux process of "
                          "their width")
endif()
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME uefi-host)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Kickoff and Recite developers <developers@kickoff-recite.invalid>")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Runtime Debug)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME uefi-host)
set(CPACK_DEBIAN_DEBUG_PACKAGE_NAME uefi-host-dbg)
# A summary line, then the extended description in lines of at most 80 columns.
string(CONCAT CPACK_COMPONENT_RUNTIME_DESCRIPTION
       "runs ${host_images} against an emulated firmware and shell\n"
       "uefi-host loads ${host_runs}, against an emulated UEFI firmware and UEFI\n"
       "Shell, each command line in a fresh, confined worker process, with a call\n"
       "trace and fault injection. The package includes the Kickoff and Recite\n"
       "images to try it on.")
string(CONCAT CPACK_COMPONENT_DEBUG_DESCRIPTION
       "debug information for uefi-host\n"
       "The debug information of uefi-host and its workers, which gdb finds through\n"
       "their build IDs under /usr/lib/debug/.build-id.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_DEBUG_PACKAGE_SECTION debug)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_DEBUG_PACKAGE_DEPENDS "uefi-host (= ${PROJECT_VERSION})")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/PackageArchitecture.cmake)
if(UEFI_HOST_ARCH STREQUAL "IA32")
  set(workers "uefi-host-worker-ia32;uefi-host-worker-x64")
else()
  set(workers "uefi-host-worker-x64")
endif()
set(UEFI_HOST_LINTIAN_OVERRIDES ${CMAKE_BINARY_DIR}/packaging/lintian-overrides/uefi-host)
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/PackageArchitecture.cmake CONTENT
     "set(UEFI_HOST_SUPERVISOR \"${UEFI_HOST_SUPERVISOR}\")
set(UEFI_HOST_WORKERS \"${workers}\")
set(UEFI_HOST_OVERRIDES_IN \"${PROJECT_SOURCE_DIR}/packaging/lintian-overrides.in\")
set(UEFI_HOST_OVERRIDES \"${UEFI_HOST_LINTIAN_OVERRIDES}\")
include(\"${PROJECT_SOURCE_DIR}/cmake/PackageArchitecture.cmake\")
")
# Written when cpack runs, for the package only.
install(FILES ${UEFI_HOST_LINTIAN_OVERRIDES} DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides EXCLUDE_FROM_ALL)
include(CPack)
