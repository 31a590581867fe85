# cmake -DACTION=strip|keep-debug -DOBJCOPY=... -DREADELF=... -DFILE=... [-DDEBUG_DIR=...] -P SplitDebug.cmake
# strip: removes FILE's symbols and debug information in place, and the
# sections a shipped program need not carry (as dh_strip does).
# keep-debug: writes FILE's debug information to DEBUG_DIR/.build-id/XX/REST.debug,
# named by FILE's build ID. FILE is the program as built, so either step may
# come first.
if(ACTION STREQUAL "strip")
  execute_process(COMMAND "${OBJCOPY}" --strip-all --remove-section=.comment --remove-section=.note "${FILE}"
                  COMMAND_ERROR_IS_FATAL ANY)
elseif(ACTION STREQUAL "keep-debug")
  execute_process(COMMAND "${READELF}" --notes "${FILE}" OUTPUT_VARIABLE notes COMMAND_ERROR_IS_FATAL ANY)
  if(NOT notes MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
    message(FATAL_ERROR "${FILE} has no build ID to name its debug information by")
  endif()
  set(debug "${DEBUG_DIR}/.build-id/${CMAKE_MATCH_1}/${CMAKE_MATCH_2}.debug")
  get_filename_component(folder "${debug}" DIRECTORY)
  file(MAKE_DIRECTORY "${folder}")
  message(STATUS "Installing: ${debug}")
  execute_process(COMMAND "${OBJCOPY}" --only-keep-debug --compress-debug-sections "${FILE}" "${debug}"
                  COMMAND_ERROR_IS_FATAL ANY)
  file(CHMOD "${debug}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
else()
  message(FATAL_ERROR "ACTION is strip or keep-debug, not '${ACTION}'")
endif()
