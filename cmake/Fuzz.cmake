# The fuzz build: the host code and the kit formatter under libFuzzer, with
# the sanitizers of the sanitized build, 32-bit like the host.
include(cmake/Sanitize.cmake)
add_compile_options(-fsanitize=fuzzer-no-link)
