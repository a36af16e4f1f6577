# Refuses an include that runs up the terminal's layers. A file may include headers of its own
# layer and of the layers beneath it, only by their full path ("terminal/<layer>/..."); the core's
# layers never include Qt.
#   cmake -DROOT=<source dir> -DSTAMP=<file to touch when clean> -P terminal/CheckLayers.cmake
# The build runs it before any of the terminal's libraries (see terminal/CMakeLists.txt), so an
# upward include fails the build, and with it `make test`.
cmake_minimum_required(VERSION 3.20)
# The GL renderer (view/gpu) is a layer of its own between render and view: it draws frames and
# never reaches the widget. The control (keys, pointer, scrolling, find and size as plain values
# over a session) lies between session and render: Qt Core only, never a widget or the frame builder.
# The pictures (the session's intake, the store of bytes and decodes, the spill file) lie over the
# engine and under the session, which hands them what the engine gives it.
set(layers screen graphics bidi engine selection pictures session control render gpu view)
set(core_layers screen graphics bidi engine selection)
set(below_screen screen)
set(below_graphics graphics screen)
set(below_bidi bidi screen)
set(below_engine engine graphics bidi screen)
set(below_selection selection engine graphics bidi screen)
set(below_session session pictures selection engine graphics bidi screen)
set(below_control control session pictures selection engine graphics bidi screen)
set(below_pictures pictures engine graphics bidi screen)
set(below_render render pictures control session selection engine graphics bidi screen)
set(below_gpu gpu render pictures control session selection engine graphics bidi screen)
set(below_view view gpu render pictures control session selection engine graphics bidi screen)

set(faults "")
foreach(layer IN LISTS layers)
  if(layer STREQUAL "gpu")
    file(GLOB_RECURSE files "${ROOT}/terminal/view/gpu/*.cpp" "${ROOT}/terminal/view/gpu/*.hpp")
  else()
    file(GLOB_RECURSE files "${ROOT}/terminal/${layer}/*.cpp" "${ROOT}/terminal/${layer}/*.hpp")
    list(FILTER files EXCLUDE REGEX "/terminal/view/gpu/")
  endif()
  foreach(file IN LISTS files)
    file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include")
    file(RELATIVE_PATH shown "${ROOT}" "${file}")
    foreach(line IN LISTS includes)
      if(line MATCHES "include[ \t]*\"terminal/([A-Za-z0-9_]+)/")
        set(included ${CMAKE_MATCH_1})
        if(line MATCHES "include[ \t]*\"terminal/view/gpu/")
          set(included gpu)
        endif()
        if(NOT included IN_LIST below_${layer})
          string(APPEND faults "  ${shown} (${layer}) includes the ${included} layer: ${line}\n")
        endif()
      # The generated meta-object code of a file's own class is no terminal header.
      elseif(line MATCHES "include[ \t]*\"" AND NOT line MATCHES "include[ \t]*\"[A-Za-z0-9_]+_autogen/"
             AND NOT line MATCHES "include[ \t]*\"moc_[A-Za-z0-9_]+\\.cpp\"")
        string(APPEND faults "  ${shown}: include a terminal header by its full path: ${line}\n")
      elseif(line MATCHES "include[ \t]*<Q" AND layer IN_LIST core_layers)
        string(APPEND faults "  ${shown}: the terminal core never includes Qt: ${line}\n")
      elseif(layer STREQUAL "control" AND line MATCHES "include[ \t]*<Q"
             AND NOT line MATCHES "include[ \t]*<(QtCore/)?Q(t|String|StringList|StringView|Char|ByteArray|Object|Pointer|Timer|Flags|Global|Namespace|List|Vector|Point|PointF|Size|SizeF|Rect|RectF|Variant|ElapsedTimer|RegularExpression|Debug|MetaObject)>")
        string(APPEND faults "  ${shown}: the control takes Qt Core only, never a widget: ${line}\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "Includes against the terminal's layers (screen < graphics, bidi < engine < "
                      "selection < session < control < render < gpu < view; pictures over the engine, under the session):\n${faults}")
endif()
file(TOUCH "${STAMP}")
