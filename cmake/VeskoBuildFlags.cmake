# What keeps the build cheap: debug information only where someone reads it and a fast linker.
# The figures behind each choice are in the README's build section.

option(VESKO_DEBUG_INFO "Compile with debug information (scripts/test turns it off)" ON)
option(VESKO_FAST_LINKER "Link with mold or lld when one is installed" ON)

# Debug information is most of the cost of every object and link; the suite never reads it.
if(NOT VESKO_DEBUG_INFO)
  foreach(lang C CXX)
    foreach(config DEBUG RELWITHDEBINFO)
      string(REGEX REPLACE "(^| )-g[^ ]*" "" CMAKE_${lang}_FLAGS_${config} "${CMAKE_${lang}_FLAGS_${config}}")
    endforeach()
  endforeach()
endif()

if(VESKO_FAST_LINKER)
  include(CheckLinkerFlag)
  foreach(linker mold lld)
    check_linker_flag(CXX "-fuse-ld=${linker}" VESKO_HAVE_LINKER_${linker})
    if(VESKO_HAVE_LINKER_${linker})
      add_link_options(-fuse-ld=${linker})
      break()
    endif()
  endforeach()
endif()
