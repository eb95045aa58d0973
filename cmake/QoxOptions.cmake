# One INTERFACE target carries the language standard, warnings and sanitizers for every target.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

find_program(QOX_CCACHE ccache)
if(QOX_CCACHE)
  # Paths relative to the source tree let a fresh clone in another folder reuse the cache. Depend
  # mode keys an entry on the compiler's own dependency file instead of a second preprocessor run,
  # which costs a fifth to a half of a unity batch's compile when the cache is cold.
  set(CMAKE_CXX_COMPILER_LAUNCHER
      ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=1 CCACHE_DEPEND=1
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      ${QOX_CCACHE})
  # Units that use a precompiled header are cached too: the cache keys on the header's content,
  # so clang must leave its build time out of it.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    add_compile_options("SHELL:-Xclang -fno-pch-timestamp")
  endif()
endif()

# mold (or else lld) links the many Qt test programs in a fraction of GNU ld's time; a machine
# with neither links with the compiler's default linker.
option(QOX_FAST_LINKER "Link with mold or lld when one is installed" ON)
if(QOX_FAST_LINKER)
  include(CheckLinkerFlag)
  foreach(linker mold lld)
    check_linker_flag(CXX -fuse-ld=${linker} QOX_HAVE_LD_${linker})
    if(QOX_HAVE_LD_${linker})
      add_link_options(-fuse-ld=${linker})
      break()
    endif()
  endforeach()
endif()

# Flags for the few libraries whose loops are hot, where the build's own flags trade speed for
# size: the catalogue sorts and searches thousands of locations twice as slowly at -Os or -Oz.
set(QOX_HOT_CODE_FLAGS "" CACHE STRING "Extra compile flags of the speed-critical libraries")

add_library(qox_options INTERFACE)
target_compile_features(qox_options INTERFACE cxx_std_20)
target_compile_options(qox_options INTERFACE -Wall -Wextra -Wpedantic)
# Each function and datum in a section of its own, so the application's link can drop what it
# never calls (see src/app).
target_compile_options(qox_options INTERFACE -ffunction-sections -fdata-sections)
if(QOX_WERROR)
  target_compile_options(qox_options INTERFACE -Werror)
endif()
if(QOX_SANITIZE)
  target_compile_options(qox_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer)
  target_link_options(qox_options INTERFACE -fsanitize=address,undefined)
endif()

# Adds a GoogleTest executable labelled with the folder it tests.
function(qox_add_test_executable name label)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE qox_options GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  gtest_discover_tests(${name} PROPERTIES LABELS ${label} DISCOVERY_TIMEOUT 60)
endfunction()
