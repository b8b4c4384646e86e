# Installs the build below PREFIX and checks the files that land there.
#   -DBUILD=build folder -DPREFIX=folder -DVALIDATE=desktop-file-validate
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${PREFIX}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc}): ${out} ${err}")
endif()

# The program, its desktop entry and its icon in every size desktops look for; nothing else.
set(expected bin/glimmora share/applications/glimmora.desktop share/icons/hicolor/scalable/apps/glimmora.svg)
foreach(size 16 32 48 64 128 256)
  list(APPEND expected share/icons/hicolor/${size}x${size}/apps/glimmora.png)
endforeach()
list(SORT expected)
file(GLOB_RECURSE installed RELATIVE "${PREFIX}" "${PREFIX}/*")
list(SORT installed)
if(NOT installed STREQUAL expected)
  message(FATAL_ERROR "installed: ${installed}\nexpected: ${expected}")
endif()

execute_process(COMMAND test -x "${PREFIX}/bin/glimmora" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "bin/glimmora is not executable")
endif()

# The entry is valid, starts the installed program on one file and names the installed icon.
set(entry "${PREFIX}/share/applications/glimmora.desktop")
execute_process(COMMAND "${VALIDATE}" "${entry}" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(said "${out}${err}")
if(NOT rc EQUAL 0 OR NOT said STREQUAL "")
  message(FATAL_ERROR "desktop-file-validate: ${said}")
endif()
file(STRINGS "${entry}" lines)
foreach(wanted "Exec=glimmora %f" "Icon=glimmora" "Type=Application")
  if(NOT wanted IN_LIST lines)
    message(FATAL_ERROR "the desktop entry has no line \"${wanted}\"")
  endif()
endforeach()
