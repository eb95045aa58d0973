# Unity builds: a target's sources compile in batches of a few files, one translation unit per
# batch, so the headers they share (Qt, the JSON library, GoogleTest) are parsed once per batch
# instead of once per file. That halves the build's CPU time. Batches of 16 cost measurably less
# than batches of 8 (most test programs become one unit) and still keep a change's rebuild to one
# batch; a file added to a target only joins a batch.
#
# Every compiled target of the tree builds this way. A file that cannot join a batch opts out:
#   - a file whose own names clash with a batch neighbour's (a helper or constant of the same
#     name in an anonymous namespace, a `using namespace` that makes a call ambiguous) is marked
#       set_source_files_properties(that_file.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
#     in its folder's CMakeLists.txt rather than renamed across the tree (a one-file helper
#     may instead take a name of its own in that file: a unit alone costs a batch's time);
#   - a header a file uses must be included by that file, not only by a neighbour.
# -DQOX_UNITY_BUILD=OFF compiles everything file by file.
option(QOX_UNITY_BUILD "Compile every target in small batches" ON)
set(QOX_UNITY_BATCH_SIZE 16 CACHE STRING "Source files per unity batch")

if(QOX_UNITY_BUILD)
  # Every target made after this point takes these as its defaults.
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE ${QOX_UNITY_BATCH_SIZE})
  # A type of a file's anonymous namespace used by another of its types is fine in one file;
  # GCC only warns because, in a batch, the file is an included one.
  target_compile_options(qox_options INTERFACE -Wno-subobject-linkage)
endif()
