# Refuses an include that runs up the terminal's layers. A file may include headers of its own
# layer and of the layers beneath it, only by their full path ("terminal/<layer>/..."); the core's
# layers never include Qt.
#   cmake -DROOT=<source dir> -DSTAMP=<file to touch when clean> -P terminal/CheckLayers.cmake
# The build runs it before any of the terminal's libraries (see terminal/CMakeLists.txt), so an
# upward include fails the build, and with it `make test`.
cmake_minimum_required(VERSION 3.20)
set(layers screen graphics bidi engine selection session render view)
set(core_layers screen graphics bidi engine selection)
set(below_screen screen)
set(below_graphics graphics screen)
set(below_bidi bidi screen)
set(below_engine engine graphics bidi screen)
set(below_selection selection engine graphics bidi screen)
set(below_session session selection engine graphics bidi screen)
set(below_render render session selection engine graphics bidi screen)
set(below_view view render session selection engine graphics bidi screen)

set(faults "")
foreach(layer IN LISTS layers)
  file(GLOB_RECURSE files "${ROOT}/terminal/${layer}/*.cpp" "${ROOT}/terminal/${layer}/*.hpp")
  foreach(file IN LISTS files)
    file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include")
    file(RELATIVE_PATH shown "${ROOT}" "${file}")
    foreach(line IN LISTS includes)
      if(line MATCHES "include[ \t]*\"terminal/([A-Za-z0-9_]+)/")
        if(NOT CMAKE_MATCH_1 IN_LIST below_${layer})
          string(APPEND faults "  ${shown} (${layer}) includes the ${CMAKE_MATCH_1} layer: ${line}\n")
        endif()
      elseif(line MATCHES "include[ \t]*\"" AND NOT line MATCHES "include[ \t]*\"[A-Za-z0-9_]+_autogen/")
        string(APPEND faults "  ${shown}: include a terminal header by its full path: ${line}\n")
      elseif(line MATCHES "include[ \t]*<Q" AND layer IN_LIST core_layers)
        string(APPEND faults "  ${shown}: the terminal core never includes Qt: ${line}\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "Includes against the terminal's layers (screen < graphics, bidi < engine < "
                      "selection < session < render < view):\n${faults}")
endif()
file(TOUCH "${STAMP}")
