# Read by cpack (CPACK_PROJECT_CONFIG_FILE), before it installs: the
# packages' architecture is the supervisor's as built, from the class byte of
# its ELF header (1: 32-bit, i386; 2: 64-bit, amd64), so that the package
# follows the binaries whatever width the build gave them; and the lintian
# overrides of the package uefi-host are written for that architecture.
# Set before: UEFI_HOST_SUPERVISOR, UEFI_HOST_WORKERS (the workers' names),
# UEFI_HOST_OVERRIDES_IN and UEFI_HOST_OVERRIDES (where they are written).
file(READ "${UEFI_HOST_SUPERVISOR}" elf_class OFFSET 4 LIMIT 1 HEX)
if(elf_class STREQUAL "01")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE i386)
  set(native_worker uefi-host-worker-ia32)
elseif(elf_class STREQUAL "02")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
  set(native_worker uefi-host-worker-x64)
else()
  message(FATAL_ERROR "${UEFI_HOST_SUPERVISOR} is no ELF program of 32 or 64 bits")
endif()
set(STATIC_PROGRAMS "uefi-host: statically-linked-binary [usr/bin/uefi-host]")
set(OTHER_ARCHITECTURE "")
foreach(worker IN LISTS UEFI_HOST_WORKERS)
  string(APPEND STATIC_PROGRAMS "\nuefi-host: statically-linked-binary [usr/libexec/uefi-host/${worker}]")
  if(NOT worker STREQUAL native_worker)
    string(APPEND OTHER_ARCHITECTURE
           "# Each image runs in a worker of its own width, whatever the supervisor's\n"
           "# width, the package's architecture, is; both workers run on an amd64\n"
           "# kernel, the IA32 one, being static, without the i386 architecture's libraries.\n"
           "uefi-host: binary-from-other-architecture [usr/libexec/uefi-host/${worker}]")
  endif()
endforeach()
configure_file("${UEFI_HOST_OVERRIDES_IN}" "${UEFI_HOST_OVERRIDES}" @ONLY)
