# The host's folders include only what stands under them (cmake -DSRC=<src> -P host_layers.cmake):
#   base <- config, platform <- framework <- framework/plugins, print <- app
# Tests are left out: they may reach any layer they test.
set(layers
  "base:base"
  "config:base config"
  "platform:base platform"
  "framework:base config framework"
  "framework/plugins:base config framework framework/plugins platform"
  "print:base config framework platform print"
  "app:base config framework framework/plugins platform print app")

set(crossings "")
foreach(entry IN LISTS layers)
  string(REPLACE ":" ";" parts "${entry}")
  list(GET parts 0 folder)
  list(GET parts 1 allowed)
  string(REPLACE " " ";" allowed "${allowed}")
  file(GLOB_RECURSE files "${SRC}/${folder}/*.h" "${SRC}/${folder}/*.cpp")
  foreach(file IN LISTS files)
    file(RELATIVE_PATH rel "${SRC}" "${file}")
    if(rel MATCHES "/tests/")
      continue()
    endif()
    # A file of framework/ that sits in framework/plugins/ is judged by the inner folder's row.
    if(folder STREQUAL "framework" AND rel MATCHES "^framework/plugins/")
      continue()
    endif()
    file(STRINGS "${file}" includes REGEX "^#include \"[^\"]+\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" target "${line}")
      if(NOT target MATCHES "/")
        continue()
      endif()
      # The folder an include names: framework/plugins/x.h is in framework/plugins.
      string(REGEX REPLACE "/[^/]+$" "" target_folder "${target}")
      string(REGEX MATCH "^[a-z_]+" top "${target_folder}")
      if(target_folder MATCHES "^framework/plugins")
        set(top "framework/plugins")
      endif()
      list(FIND allowed "${top}" at)
      if(at EQUAL -1)
        string(APPEND crossings "\n  ${rel} includes ${target}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(crossings)
  message(FATAL_ERROR "includes that cross the host's layers upwards:${crossings}")
endif()
