# One static library per source layer: quenbly_layer(NAME DEPENDS targets...) builds
# src/NAME/*.cpp into quenbly_NAME, public to the layers above it.
function(quenbly_layer name)
  cmake_parse_arguments(LAYER "" "" "DEPENDS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/src/${name}/*.cpp")
  add_library(quenbly_${name} STATIC ${sources})
  target_include_directories(quenbly_${name} PUBLIC "${CMAKE_SOURCE_DIR}/src")
  target_link_libraries(quenbly_${name} PUBLIC ${LAYER_DEPENDS} Threads::Threads)
endfunction()
