# The fuzz build: the host code and the kit formatter under libFuzzer with
# AddressSanitizer and UndefinedBehaviorSanitizer, 32-bit like the host.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "UEFI_HOST_FUZZ needs clang (libFuzzer): configure with CXX=clang++-16")
endif()

# libstdc++ 12 offers <expected> only when __cpp_concepts says C++20 concepts,
# which clang 16 implements but does not advertise.
add_compile_options(-D__cpp_concepts=202002L -Wno-macro-redefined)

# Bounds checks in the standard library's operator[], which the sanitizers
# miss where a read stays inside the allocation (a string's terminator).
add_compile_definitions(_GLIBCXX_ASSERTIONS)

set(UEFI_FUZZ_SANITIZERS address,undefined)
add_compile_options(-fsanitize=fuzzer-no-link,${UEFI_FUZZ_SANITIZERS} -fno-sanitize-recover=all
                    -fno-omit-frame-pointer)
add_link_options(-fsanitize=${UEFI_FUZZ_SANITIZERS})
