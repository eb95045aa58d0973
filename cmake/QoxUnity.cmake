# Unity builds: each target's sources compile in batches of a few files, one translation unit
# per batch, so the headers they share (Qt, the JSON library, GoogleTest) are parsed once per
# batch instead of once per file. That halves the build's CPU time. Batches are small, so a
# change recompiles a few files, and a file added to a target only joins a batch.
# A file that cannot share a batch (a name it defines clashes with a neighbour's) is marked
#   set_source_files_properties(that_file.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# in its folder's CMakeLists.txt. -DQOX_UNITY_BUILD=OFF compiles file by file.
option(QOX_UNITY_BUILD "Compile each target's sources in small batches" ON)
set(QOX_UNITY_BATCH_SIZE 8 CACHE STRING "Source files per unity batch")
if(QOX_UNITY_BUILD)
  # A type of a file's anonymous namespace used by another of its types is fine in one file;
  # GCC only warns because, in a batch, the file is an included one.
  target_compile_options(qox_options INTERFACE -Wno-subobject-linkage)
endif()

# Every compiled target below `dir` (recursively) builds in batches.
function(qox_enable_unity_builds dir)
  if(NOT QOX_UNITY_BUILD)
    return()
  endif()
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      set_target_properties(${target} PROPERTIES
        UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QOX_UNITY_BATCH_SIZE})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    qox_enable_unity_builds("${subdir}")
  endforeach()
endfunction()
