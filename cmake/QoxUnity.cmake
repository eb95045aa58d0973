# Unity builds: a target's sources compile in batches of a few files, one translation unit per
# batch, so the headers they share (Qt, the JSON library, GoogleTest) are parsed once per batch
# instead of once per file. That halves the build's CPU time. Batches are small, so a change
# recompiles a few files, and a file added to a target only joins a batch.
#
# Opt-in, per folder: only the folders listed below build in batches; every other folder
# compiles file by file. A folder opts in by adding its path to QOX_UNITY_FOLDERS once its
# targets build cleanly that way (`cmake --build` of the ci preset, -Werror):
#   - a file whose own names clash with a batch neighbour's (a helper or constant of the same
#     name in an anonymous namespace, a `using namespace` that makes a call ambiguous) is marked
#       set_source_files_properties(that_file.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
#     in its folder's CMakeLists.txt rather than renamed across the tree;
#   - a header a file uses must be included by that file, not only by a neighbour.
# A folder leaves the list the same way when a clash is not worth marking file by file.
# -DQOX_UNITY_BUILD=OFF compiles everything file by file.
option(QOX_UNITY_BUILD "Compile the listed folders' targets in small batches" ON)
set(QOX_UNITY_BATCH_SIZE 8 CACHE STRING "Source files per unity batch")

set(QOX_UNITY_FOLDERS
  bench
  src/account
  src/api
  src/app
  src/catalogue
  src/core
  src/engine
  src/helper
  src/platform
  src/platform/qt
  src/platform/xpc
  src/sdk
  src/ui/account
  src/ui/dashboard
  src/ui/kit
  src/ui/launch
  tests/account
  tests/api
  tests/api/qt
  tests/catalogue
  tests/core
  tests/engine
  tests/helper
  tests/platform
  tests/platform/qt
  tests/sdk
  tests/ui/dashboard
  tests/ui/kit
  tools/provider
)

if(QOX_UNITY_BUILD)
  # A type of a file's anonymous namespace used by another of its types is fine in one file;
  # GCC only warns because, in a batch, the file is an included one.
  target_compile_options(qox_options INTERFACE -Wno-subobject-linkage)
endif()

# Every compiled target of the listed folders (not their subfolders) builds in batches; called
# once every folder is added, from the top-level CMakeLists.txt.
function(qox_enable_unity_builds dir)
  if(NOT QOX_UNITY_BUILD)
    return()
  endif()
  file(RELATIVE_PATH folder "${CMAKE_SOURCE_DIR}" "${dir}")
  if(folder IN_LIST QOX_UNITY_FOLDERS)
    get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
        set_target_properties(${target} PROPERTIES
          UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QOX_UNITY_BATCH_SIZE})
      endif()
    endforeach()
  endif()
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    qox_enable_unity_builds("${subdir}")
  endforeach()
endfunction()
