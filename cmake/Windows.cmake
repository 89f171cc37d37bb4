# The Windows build (make windows), cross-compiled with mingw-w64. Two
# variants of the same sources build into one program folder:
#   SPINDLEWICK_WINDOWS_API ON   spindlewick.exe, on the system's own calls
#                                (windows.h; platform/windows/)
#   SPINDLEWICK_WINDOWS_API OFF  spindlewick-run.exe, the headless runner on
#                                the headless backend's own calls, as on Linux
# SPINDLEWICK_OUTPUT_DIR is the program folder; SPINDLEWICK_PICTURES_FROM a
# folder whose pictures are copied beside the programs (the Linux build
# draws them).
option(SPINDLEWICK_WINDOWS_API "Build the program on the Windows API" ON)
set(SPINDLEWICK_OUTPUT_DIR ${CMAKE_BINARY_DIR} CACHE PATH "The program folder")
set(SPINDLEWICK_PICTURES_FROM "" CACHE PATH "A folder holding the pictures")
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${SPINDLEWICK_OUTPUT_DIR})

# Everything static: the programs need no DLL beyond Windows' own.
add_link_options(-static -static-libgcc -static-libstdc++)
# The download carries no symbols.
if(CMAKE_BUILD_TYPE STREQUAL "Release")
  add_link_options(-s)
endif()
add_compile_definitions(UNICODE _UNICODE)
# On Linux the libraries' headers are in the system folder, seen by every source.
include_directories(${SPINDLEWICK_WINDOWS_PREFIX}/include)

set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)
find_library(SPINDLEWICK_LIBSPECTRUM libspectrum.a PATHS ${SPINDLEWICK_WINDOWS_PREFIX}/lib REQUIRED
             NO_DEFAULT_PATH)
find_library(SPINDLEWICK_LIBPNG libpng16.a PATHS ${SPINDLEWICK_WINDOWS_PREFIX}/lib REQUIRED
             NO_DEFAULT_PATH)
add_library(PkgConfig::PNG STATIC IMPORTED)
set_target_properties(PkgConfig::PNG PROPERTIES
  IMPORTED_LOCATION ${SPINDLEWICK_LIBPNG}
  INTERFACE_INCLUDE_DIRECTORIES ${SPINDLEWICK_WINDOWS_PREFIX}/include
  INTERFACE_LINK_LIBRARIES ZLIB::ZLIB)
add_library(PkgConfig::LIBSPECTRUM STATIC IMPORTED)
set_target_properties(PkgConfig::LIBSPECTRUM PROPERTIES
  IMPORTED_LOCATION ${SPINDLEWICK_LIBSPECTRUM}
  INTERFACE_INCLUDE_DIRECTORIES ${SPINDLEWICK_WINDOWS_PREFIX}/include
  INTERFACE_LINK_LIBRARIES ZLIB::ZLIB)

if(NOT SPINDLEWICK_WINDOWS_API)
  # The headless backend's sources are POSIX code: a few calls mingw lacks
  # come from a small stand-in, seen first by every source.
  add_compile_definitions(SPINDLEWICK_OWN_CALLS)
  add_compile_options(-include ${CMAKE_SOURCE_DIR}/platform/windows/posix.h)
endif()

set(subsystems platform framework z80 machine video audio media monitor frontend shell)
file(GLOB SPINDLEWICK_ROMS ${CMAKE_SOURCE_DIR}/.roms/*.rom)
foreach(rom ${SPINDLEWICK_ROMS})
  get_filename_component(name ${rom} NAME)
  configure_file(${rom} ${SPINDLEWICK_OUTPUT_DIR}/${name} COPYONLY)
endforeach()
if(SPINDLEWICK_PICTURES_FROM)
  file(GLOB pictures ${SPINDLEWICK_PICTURES_FROM}/*.tga.gz)
  foreach(picture ${pictures})
    get_filename_component(name ${picture} NAME)
    configure_file(${picture} ${SPINDLEWICK_OUTPUT_DIR}/${name} COPYONLY)
  endforeach()
endif()

foreach(dir ${subsystems})
  add_subdirectory(${dir})
endforeach()
if(SPINDLEWICK_WINDOWS_API)
  set_target_properties(spindlewick PROPERTIES WIN32_EXECUTABLE ON)
  target_sources(spindlewick PRIVATE ${CMAKE_SOURCE_DIR}/platform/windows/spindlewick.rc)
else()
  add_subdirectory(tools/runner)
  # The runner takes its names (options, files) in the program's code page
  # too.
  target_sources(spindlewick-run PRIVATE ${CMAKE_SOURCE_DIR}/platform/windows/spindlewick.rc)
endif()
