# The host and its tests under AddressSanitizer and UndefinedBehaviorSanitizer.
# With clang: GCC 12's AddressSanitizer misplaces the frames of functions that
# realign a stack aligned to 4 bytes only, which is how image code calls them.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "UEFI_HOST_SANITIZE needs clang: configure with CXX=clang++-16")
endif()
include(cmake/ClangWithLibstdcxx.cmake)
add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)
