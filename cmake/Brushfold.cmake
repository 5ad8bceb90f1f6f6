# Several people build in one tree at once; while a neighbour's new file does not compile yet,
# configure a private build with -DBRUSHFOLD_ONLY='<regex>' (matched against paths relative to the
# source root, e.g. 'imaging/(core|blur)/|tests/imaging/blur') to build only those sources and tests.
set(BRUSHFOLD_ONLY "" CACHE STRING "Regex of source and test paths to build (empty: all)")
if(BRUSHFOLD_ONLY)
  message(WARNING "Building only the sources and tests matching BRUSHFOLD_ONLY='${BRUSHFOLD_ONLY}'")
endif()

macro(brushfold_filter_sources var)
  if(BRUSHFOLD_ONLY)
    set(_kept)
    foreach(_f ${${var}})
      file(RELATIVE_PATH _rel ${PROJECT_SOURCE_DIR} ${_f})
      if(_rel MATCHES "${BRUSHFOLD_ONLY}")
        list(APPEND _kept ${_f})
      endif()
    endforeach()
    set(${var} ${_kept})
  endif()
endmacro()

# brushfold_library(<name> [EXCLUDE regex] [PUBLIC libs...] [PRIVATE libs...])
# One static library per layer (shared with BRUSHFOLD_SHARED_LAYERS), built from every .cpp below the calling folder, so that adding a
# file to a room of the layer needs no edit here (re-run the configure step after adding one).
# EXCLUDE leaves out the files whose path below the calling folder matches (a program's entry point,
# or a room that is a library of its own).
# A dependency is PUBLIC only when a header of the layer includes it; everything the .cpp files
# alone use is PRIVATE, so that a user of the layer names what it includes itself.
function(brushfold_library name)
  cmake_parse_arguments(ARG "" "EXCLUDE" "PUBLIC;PRIVATE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${ARG_EXCLUDE}")
    list(FILTER headers EXCLUDE REGEX "${ARG_EXCLUDE}")
  endif()
  list(TRANSFORM sources PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  list(TRANSFORM headers PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  brushfold_filter_sources(sources)
  # Headers too: the meta-object compiler would otherwise build code of a left-out header.
  brushfold_filter_sources(headers)
  if(NOT sources)
    # A layer whose first sources have not landed yet still has to be a linkable target.
    set(placeholder ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${placeholder} "// This layer has no sources yet.\n")
    set(sources ${placeholder})
  endif()
  if(BRUSHFOLD_SHARED_LAYERS)
    # Position-independent all the same: Qt asks it of every user, as in the static build. Left to
    # that alone, and without an export define that nothing reads, the command lines stay those of the
    # static build, whose objects ccache then reuses.
    add_library(${name} SHARED ${sources} ${headers})
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE OFF DEFINE_SYMBOL "")
  else()
    add_library(${name} STATIC ${sources} ${headers})
  endif()
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
  # Reading Qt's widget headers is most of the compile time of a file of the windows' layers: a
  # layer of many such files reads them once, precompiled. Only outside headers go into it, so a
  # change of ours rebuilds no more than before. Each layer makes its own, because the Qt modules
  # it links (and so the defines its files see) differ between the layers.
  list(LENGTH sources count)
  if("Qt5::Widgets" IN_LIST ARGN AND count GREATER_EQUAL 8)
    target_precompile_headers(${name} PRIVATE
      <QApplication> <QCoreApplication> <QDir> <QFileInfo> <QHBoxLayout> <QImage> <QLabel> <QList>
      <QObject> <QPainter> <QPushButton> <QString> <QStringList> <QTimer> <QToolButton> <QVBoxLayout>
      <QVariant> <QWidget>
      <functional> <memory> <string> <vector>)
  endif()
endfunction()
