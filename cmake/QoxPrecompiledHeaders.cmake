# Shared precompiled headers: parsing the same standard, Qt, GoogleTest and JSON headers is most of
# a batch's compile time, so one header, made once, serves every target that compiles alike. A
# header only serves code built with its own optimisation level, position-independence and symbol
# visibility, so qox_use_precompiled_header() leaves out targets that differ.

# Gives every target of `dir` and below that passes `filter` (a function setting its second
# argument to TRUE or FALSE) the precompiled header of `owner`.
function(qox_use_precompiled_header dir owner filter)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    if(NOT target STREQUAL owner)
      cmake_language(CALL ${filter} ${target} wanted)
      if(wanted)
        target_precompile_headers(${target} REUSE_FROM ${owner})
      endif()
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    qox_use_precompiled_header(${subdir} ${owner} ${filter})
  endforeach()
endfunction()
