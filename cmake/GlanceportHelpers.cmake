# Our own code compiles without warnings; with GP_WERROR they are errors. Generated and
# third-party code is left alone.
function(gp_strict_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow $<$<BOOL:${GP_WERROR}>:-Werror>)
  if(GP_SANITIZE)
    # The sanitizers' instrumentation makes GCC's flow analysis see uses of uninitialised
    # values that are not there (in Boost.Beast's parser, for one).
    target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
  endif()
endfunction()

# The compiled views of a QML module are the toolkit's generated code, which shadows its own
# parameters in every function: our warnings are for our code. Call after qt_add_qml_module.
function(gp_generated_qml_warnings target)
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources INCLUDE REGEX "/\\.rcc/qmlcache/")
  set_source_files_properties(${sources} TARGET_DIRECTORY ${target}
    PROPERTIES COMPILE_OPTIONS -Wno-shadow)
endfunction()

# RPATH that finds lib/glanceport from bin/ and from lib/glanceport itself, in the build
# tree and after installation alike.
function(gp_runtime_rpath target)
  set_target_properties(${target} PROPERTIES
    BUILD_WITH_INSTALL_RPATH ON
    INSTALL_RPATH "$ORIGIN;$ORIGIN/../${GP_LIBDIR}")
endfunction()

# The toolkit and standard headers that nearly every source of ours includes, parsed once per
# target instead of once per source: they are half of a typical source's compile time.
set(GP_COMMON_HEADERS
  <QObject> <QString> <QStringList> <QList> <QHash> <QVariant> <QVariantMap> <QPointer>
  <QTimer> <QUrl> <QColor> <QCoreApplication> <QQmlEngine> <QQuickItem> <QCoro/QCoroTask>
  <nlohmann/json.hpp>
  <algorithm> <chrono> <functional> <map> <memory> <optional> <vector>)
option(GP_PRECOMPILED_HEADERS "Precompile the common headers of each target" ON)
function(gp_common_headers target)
  if(GP_PRECOMPILED_HEADERS)
    target_precompile_headers(${target} PRIVATE ${GP_COMMON_HEADERS} ${ARGN})
  endif()
endfunction()

# ccache, when it is installed, in front of the compiler: a build of a commit already built on
# this machine (CI's clone of what a session built, a branch switched back) takes objects from
# the cache. Paths are taken relative to the source root and the working folder is left out of
# the hash, so that a clone in another folder hits; precompiled headers are cached as well
# (GCC must then record the header in its preprocessed output).
option(GP_CCACHE "Compile through ccache when it is installed" ON)
macro(gp_compiler_cache)
  find_program(GP_CCACHE_PROGRAM ccache)
  if(GP_CCACHE AND GP_CCACHE_PROGRAM AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
    set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env
      CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=1
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      ${GP_CCACHE_PROGRAM})
    if(GP_PRECOMPILED_HEADERS AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      add_compile_options(-fpch-preprocess)
    endif()
  endif()
endmacro()

# The layers' sources are compiled a batch at a time (one translation unit of several files):
# the headers they share are parsed and their templates instantiated once a batch instead of once
# a file, which takes the layers' compile time to well under half. The batches are written here
# rather than by CMake's own unity build, whose batches name their sources by absolute paths: a
# clone in another folder would then miss the compiler cache for every batch. Ours include each
# source by its path under the layer's header view ("<folder>/..."), the same in every clone.
option(GP_UNITY_BUILD "Compile the app's layers in batches of sources" ON)
set(GP_UNITY_BATCH_SIZE 8 CACHE STRING "Sources per batch of a unity build")
# gp_unity_build(<target> <sources>...): <sources> are the layer's own files.
function(gp_unity_build target)
  if(NOT GP_UNITY_BUILD)
    return()
  endif()
  set(sources ${ARGN})
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  list(SORT sources)
  set(batch_dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_batches)
  file(MAKE_DIRECTORY ${batch_dir})
  set(index 0)
  set(count 0)
  set(text "")
  set(batches "")
  list(LENGTH sources total)
  set(seen 0)
  foreach(source ${sources})
    file(RELATIVE_PATH relative ${CMAKE_CURRENT_SOURCE_DIR} ${source})
    string(APPEND text "#include \"${relative}\"\n")
    math(EXPR count "${count} + 1")
    math(EXPR seen "${seen} + 1")
    if(count EQUAL GP_UNITY_BATCH_SIZE OR seen EQUAL total)
      set(batch ${batch_dir}/batch_${index}.cpp)
      # Written only when it changes, so that a new configuration rebuilds nothing.
      file(CONFIGURE OUTPUT ${batch} CONTENT "// Generated: a batch of ${target}'s sources.\n${text}")
      list(APPEND batches ${batch})
      math(EXPR index "${index} + 1")
      set(count 0)
      set(text "")
    endif()
  endforeach()
  # The sources stay in the target (for tools and moc) but are compiled through their batch.
  set_source_files_properties(${sources} PROPERTIES HEADER_FILE_ONLY ON)
  target_sources(${target} PRIVATE ${batches})
  # A batch includes its sources as if they were headers, so GCC takes a coroutine frame that
  # holds a type of a source's anonymous namespace for a header's type leaking it.
  target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
endfunction()
