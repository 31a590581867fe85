# Freestanding C++ for IA32, linked by lld-link into PE32 EFI applications.
# These are the flags an image that boots on real IA32 firmware was built with,
# plus -march=i686: firmware need not have enabled MMX or SSE for applications;
# and -Oz where that image had -O2, which changes the code, not the format.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_CXX_COMPILER clang++)
# The compiler cannot link a hosted test program for this target.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(CMAKE_CXX_FLAGS_INIT
    "--target=i686-unknown-windows-msvc -march=i686 -ffreestanding -fno-stack-protector -mno-stack-arg-probe -fno-exceptions -fno-rtti \
-fno-asynchronous-unwind-tables -ffunction-sections -fdata-sections")
# Optimised for size: nothing in these images is hot, and every byte is loaded.
set(CMAKE_CXX_FLAGS_RELEASE_INIT "-Oz")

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
    "${EFI_LINKER} /subsystem:efi_application /entry:_ModuleEntryPoint /nodefaultlib /machine:x86 \
/opt:ref /filealign:32 /merge:.rdata=.text <LINK_FLAGS> /out:<TARGET> <OBJECTS> <LINK_LIBRARIES>")
