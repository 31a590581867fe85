# libstdc++ 12 offers <expected> only when __cpp_concepts announces C++20
# concepts, which clang 16 implements but does not announce.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 19)
  add_compile_options(-D__cpp_concepts=202002L -Wno-macro-redefined)
endif()
