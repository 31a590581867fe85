# Freestanding C++ for IA32 or X64 (EFI_ARCH, IA32 by default), linked by
# lld-link into PE32 or PE32+ EFI applications. These are the flags an image
# that boots on real IA32 firmware was built with, plus -march=i686 on IA32:
# firmware need not have enabled MMX or SSE for applications there (X64
# firmware always has); and -Oz where that image had -O2, which changes the
# code, not the format.
set(CMAKE_SYSTEM_NAME Generic)
if(NOT EFI_ARCH)
  set(EFI_ARCH IA32)
endif()
# try_compile reads this file again and needs the architecture too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES EFI_ARCH)

# Per architecture: the processor, the compiler's target and flags, the linker's machine.
if(EFI_ARCH STREQUAL "IA32")
  set(CMAKE_SYSTEM_PROCESSOR i686)
  set(efi_target_flags "--target=i686-unknown-windows-msvc -march=i686")
  set(efi_size_flags "")
  set(efi_machine x86)
elseif(EFI_ARCH STREQUAL "X64")
  set(CMAKE_SYSTEM_PROCESSOR x86_64)
  set(efi_target_flags "--target=x86_64-unknown-windows-msvc")
  # X64 code is larger (REX prefixes, shadow space, more registers saved);
  # optimising each image as a whole keeps it within the same 4 KiB as IA32's.
  # Not in the flags CMake identifies the compiler with, which a bitcode object confuses.
  set(efi_size_flags "-flto")
  set(efi_machine x64)
else()
  message(FATAL_ERROR "EFI_ARCH ${EFI_ARCH} is neither IA32 nor X64")
endif()

set(CMAKE_CXX_COMPILER clang++)
# The compiler cannot link a hosted test program for this target.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(CMAKE_CXX_FLAGS_INIT
    "${efi_target_flags} -ffreestanding -fno-stack-protector -mno-stack-arg-probe -fno-exceptions -fno-rtti \
-fno-asynchronous-unwind-tables -ffunction-sections -fdata-sections")
# Optimised for size: nothing in these images is hot, and every byte is loaded.
set(CMAKE_CXX_FLAGS_RELEASE_INIT "-Oz ${efi_size_flags}")

# Sections stay page-aligned in memory (SectionAlignment 4096), so firmware
# that enforces per-section memory protection can map .text read-execute and
# .data read-write no-execute, and the NX_COMPAT mark the linker sets holds. In
# the file they are packed at 32 bytes (FileAlignment 32, as firmware images
# are commonly built): a loader copies each section's raw data to its
# VirtualAddress whatever the file alignment. A SectionAlignment of 32 would
# save nothing more in the file and leave such firmware nothing to protect.
# Read-only data joins .text: neither is written, and one section fewer saves
# its header and its padding.
find_program(EFI_LINKER lld-link REQUIRED)
set(CMAKE_CXX_LINK_EXECUTABLE
    "${EFI_LINKER} /subsystem:efi_application /entry:_ModuleEntryPoint /nodefaultlib /machine:${efi_machine} \
/opt:ref /filealign:32 /merge:.rdata=.text <LINK_FLAGS> /out:<TARGET> <OBJECTS> <LINK_LIBRARIES>")
