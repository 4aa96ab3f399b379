# Warnings on shadowed names and narrowing conversions, for the program's own code (not the tests:
# GoogleTest's macros shadow and narrow).
function(quenbly_strict_warnings target)
  target_compile_options(${target} PRIVATE -Wshadow -Wconversion)
endfunction()

# One static library per source layer: quenbly_layer(NAME [EXCLUDE subfolders...] DEPENDS
# targets...) builds the .cpp files under src/NAME, sub-folders included unless excluded (a
# sub-folder that is a library of its own), into quenbly_NAME, public to the layers above it.
function(quenbly_layer name)
  cmake_parse_arguments(LAYER "" "" "EXCLUDE;DEPENDS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/src/${name}/*.cpp")
  foreach(excluded IN LISTS LAYER_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "^${CMAKE_SOURCE_DIR}/src/${name}/${excluded}/")
  endforeach()
  add_library(quenbly_${name} STATIC ${sources})
  target_include_directories(quenbly_${name} PUBLIC "${CMAKE_SOURCE_DIR}/src")
  target_link_libraries(quenbly_${name} PUBLIC ${LAYER_DEPENDS} Threads::Threads)
  quenbly_strict_warnings(quenbly_${name})
endfunction()
