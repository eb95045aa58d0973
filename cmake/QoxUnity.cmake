# Unity builds: a target's sources compile in batches, one translation unit per batch, so the
# headers they share (Qt, the JSON library, GoogleTest) are parsed once per batch instead of once
# per file. Parsing is most of a unit's cost: a library of 44 files compiles in three quarters of
# the CPU time as two batches than as three. Each target's files are spread evenly over the fewest
# batches of at most QOX_UNITY_BATCH_LIMIT files, so no batch is left with a file or two that pay
# all the headers alone; a change still rebuilds only its own batch.
#
# Every compiled target of the tree builds this way. Files of a batch share one scope, so a
# file-local helper or constant takes a name no neighbour uses, and a header a file uses must be
# included by that file, not only by a neighbour. A Q_OBJECT class's meta-object code is included
# at the end of its .cpp (#include "moc_<name>.cpp"), so it compiles in that file's batch rather
# than in a unit of its own. A file that truly cannot join (a copy compiled into two modules of one
# program) is marked
#   set_source_files_properties(that_file.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# and a definition only one file needs is set on its target, since a file with definitions of its
# own never joins a batch.
# -DQOX_UNITY_BUILD=OFF compiles everything file by file.
option(QOX_UNITY_BUILD "Compile every target in small batches" ON)
set(QOX_UNITY_BATCH_LIMIT 32 CACHE STRING "Most source files per unity batch")

if(QOX_UNITY_BUILD)
  # Every target made after this point takes these as its defaults.
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE ${QOX_UNITY_BATCH_LIMIT})
  # A type of a file's anonymous namespace used by another of its types is fine in one file;
  # GCC only warns because, in a batch, the file is an included one.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(qox_options INTERFACE -Wno-subobject-linkage)
  endif()
endif()

# Gives every target below `dir` an even batch size: n files in ceil(n / QOX_UNITY_BATCH_LIMIT)
# batches of equal share. Called once all targets exist.
function(qox_balance_unity_batches dir)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.(cpp|cc|cxx)$")
    list(LENGTH sources count)
    if(count GREATER 0)
      math(EXPR batches "(${count} + ${QOX_UNITY_BATCH_LIMIT} - 1) / ${QOX_UNITY_BATCH_LIMIT}")
      math(EXPR size "(${count} + ${batches} - 1) / ${batches}")
      set_target_properties(${target} PROPERTIES UNITY_BUILD_BATCH_SIZE ${size})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    qox_balance_unity_batches("${subdir}")
  endforeach()
endfunction()
