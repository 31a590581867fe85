# install_stripped(FILE DESTINATION): installs the program FILE (a path or a
# $<TARGET_FILE:...>) into DESTINATION stripped, as Debian ships programs, and
# its debug information apart in the Debug component, under
# lib/debug/.build-id/XX/REST.debug, where gdb looks for it by the program's
# build ID (for a prefix other than /usr: set debug-file-directory PREFIX/lib/debug).
find_program(UEFI_HOST_OBJCOPY NAMES objcopy REQUIRED)
find_program(UEFI_HOST_READELF NAMES readelf REQUIRED)

function(install_stripped file destination)
  install(PROGRAMS "${file}" DESTINATION ${destination} COMPONENT Runtime)
  set(split "${PROJECT_SOURCE_DIR}/cmake/SplitDebug.cmake")
  set(tools "-DOBJCOPY=${UEFI_HOST_OBJCOPY} -DREADELF=${UEFI_HOST_READELF}")
  install(CODE "execute_process(COMMAND \"${CMAKE_COMMAND}\" -DACTION=strip ${tools}
                  \"-DFILE=\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}/$<PATH:GET_FILENAME,${file}>\"
                  -P \"${split}\" COMMAND_ERROR_IS_FATAL ANY)"
          COMPONENT Runtime)
  install(CODE "execute_process(COMMAND \"${CMAKE_COMMAND}\" -DACTION=keep-debug ${tools} \"-DFILE=${file}\"
                  \"-DDEBUG_DIR=\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/debug\"
                  -P \"${split}\" COMMAND_ERROR_IS_FATAL ANY)"
          COMPONENT Debug)
endfunction()
