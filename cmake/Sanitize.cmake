# The host code under AddressSanitizer and UndefinedBehaviorSanitizer, for the
# sanitized tests and the fuzz targets. With clang: GCC 12's AddressSanitizer
# misplaces the frames of functions that realign a stack aligned to 4 bytes
# only, which is how image code calls them.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "the sanitized builds need clang: configure with CXX=clang++-16")
endif()
include(cmake/ClangWithLibstdcxx.cmake)

# Bounds checks in the standard library's operator[], which the sanitizers
# miss where a read stays inside the allocation (a string's terminator).
add_compile_definitions(_GLIBCXX_ASSERTIONS)

add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)
