# The layers check (cmake -DSOURCE_DIR=src -DLAYERS_FILE=layers.cmake -P
# scripts/check-layers.cmake): every file of SOURCE_DIR/<layer>/ includes
# headers of the layers it reaches only (REACH_<layer>: its own and those its
# library links, directly or through others); a program's main source those
# its program links (PROGRAM_REACH_<source>). An include "<folder>/..." of any
# other folder fails the check, naming the file, the header and what the file
# may include. A layer with INTERFACE_<layer> is reached from other layers
# through those of its headers only.
cmake_minimum_required(VERSION 3.20)
include(${LAYERS_FILE})

file(GLOB layered RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*/*)
set(faults)
foreach(file ${layered})
  string(REGEX MATCH "^[^/]+" layer ${file})
  if(file IN_LIST PROGRAM_SOURCES)
    string(MAKE_C_IDENTIFIER ${file} id)
    set(reach ${PROGRAM_REACH_${id}})
  elseif(layer IN_LIST LAYERS)
    set(reach ${REACH_${layer}})
  else()
    list(APPEND faults "${file}: the folder ${layer} is no layer (declare it in src/CMakeLists.txt)")
    continue()
  endif()
  file(STRINGS ${SOURCE_DIR}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"/]+/")
  foreach(line ${lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" header "${line}")
    string(REGEX MATCH "^[^/]+" target ${header})
    if(NOT target IN_LIST reach)
      string(REPLACE ";" ", " allowed "${reach}")
      list(APPEND faults "${file} includes ${header}: ${target} is not below its layer (it may include ${allowed})")
    elseif(NOT target STREQUAL layer AND DEFINED INTERFACE_${target} AND NOT header IN_LIST INTERFACE_${target})
      string(REPLACE ";" ", " allowed "${INTERFACE_${target}}")
      list(APPEND faults "${file} includes ${header}, past the interface of ${target} (${allowed})")
    endif()
  endforeach()
endforeach()
if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "Includes against the layers (src/CMakeLists.txt declares them):\n  ${text}")
endif()
