# The web page (make web), built with emscripten into SPINDLEWICK_OUTPUT_DIR
# (build-web/): the core's libraries and the page's own host (tools/web/),
# on zlib and libspectrum built for the web into SPINDLEWICK_WEB_PREFIX by
# scripts/build-web.
set(SPINDLEWICK_WEB_PREFIX "" CACHE PATH "zlib and libspectrum built for the web")
set(SPINDLEWICK_OUTPUT_DIR ${CMAKE_BINARY_DIR} CACHE PATH "The page's folder")
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${SPINDLEWICK_OUTPUT_DIR})

add_library(ZLIB::ZLIB STATIC IMPORTED)
set_target_properties(ZLIB::ZLIB PROPERTIES
  IMPORTED_LOCATION ${SPINDLEWICK_WEB_PREFIX}/lib/libz.a
  INTERFACE_INCLUDE_DIRECTORIES ${SPINDLEWICK_WEB_PREFIX}/include)
add_library(PkgConfig::LIBSPECTRUM STATIC IMPORTED)
set_target_properties(PkgConfig::LIBSPECTRUM PROPERTIES
  IMPORTED_LOCATION ${SPINDLEWICK_WEB_PREFIX}/lib/libspectrum.a
  INTERFACE_INCLUDE_DIRECTORIES ${SPINDLEWICK_WEB_PREFIX}/include
  INTERFACE_LINK_LIBRARIES ZLIB::ZLIB)

foreach(dir z80 machine video audio media tools/web)
  add_subdirectory(${dir})
endforeach()

# The ROM images beside the page, as in the program folder.
file(GLOB SPINDLEWICK_ROMS ${CMAKE_SOURCE_DIR}/.roms/*.rom)
foreach(rom ${SPINDLEWICK_ROMS})
  get_filename_component(name ${rom} NAME)
  configure_file(${rom} ${SPINDLEWICK_OUTPUT_DIR}/${name} COPYONLY)
endforeach()
