# Freestanding C++ for IA32, linked by lld-link into PE32 EFI applications.
# These are the flags an image that boots on real IA32 firmware was built with,
# plus -march=i686: firmware need not have enabled MMX or SSE for applications.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_CXX_COMPILER clang++)
# The compiler cannot link a hosted test program for this target.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(CMAKE_CXX_FLAGS_INIT
    "--target=i686-unknown-windows-msvc -march=i686 -ffreestanding -fno-stack-protector -mno-stack-arg-probe -fno-exceptions -fno-rtti \
-fno-asynchronous-unwind-tables -ffunction-sections -fdata-sections")
set(CMAKE_CXX_FLAGS_RELEASE_INIT "-O2")

find_program(EFI_LINKER lld-link REQUIRED)
set(CMAKE_CXX_LINK_EXECUTABLE
    "${EFI_LINKER} /subsystem:efi_application /entry:_ModuleEntryPoint /nodefaultlib /machine:x86 \
/opt:ref <LINK_FLAGS> /out:<TARGET> <OBJECTS> <LINK_LIBRARIES>")
