# cmake -DSOURCE_DIR=... -DVERSION=... -DOUTPUT=... -P WriteVersion.cmake
# Writes OUTPUT from Version.cpp.in with the commit SOURCE_DIR is checked out
# at. configure_file leaves OUTPUT alone when nothing changed, so a build at
# the same commit recompiles nothing.
set(COMMIT "")
execute_process(COMMAND git -C "${SOURCE_DIR}" rev-parse --show-toplevel
                OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed ERROR_QUIET)
# Sources unpacked inside some other repository are no checkout of their own.
if(NOT failed AND top STREQUAL SOURCE_DIR)
  execute_process(COMMAND git -C "${SOURCE_DIR}" rev-parse --short=12 HEAD
                  OUTPUT_VARIABLE COMMIT OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  # Without optional locks: a build never writes into the repository.
  execute_process(COMMAND git -C "${SOURCE_DIR}" --no-optional-locks status --porcelain --untracked-files=no
                  OUTPUT_VARIABLE changes ERROR_QUIET)
  if(COMMIT AND changes)
    string(APPEND COMMIT "-dirty")
  endif()
endif()
configure_file("${CMAKE_CURRENT_LIST_DIR}/Version.cpp.in" "${OUTPUT}" @ONLY)
