# The fuzzing build's libspectrum: built from Debian's source package of the
# installed version (scripts/setup puts it in .libspectrum/source), with the
# same coverage and sanitizer flags as our own code, so that the fuzzers find
# faults inside the library as well. It stands in for the system library
# under the same target name, PkgConfig::LIBSPECTRUM. The normal and the
# sanitizer builds keep the system library.
#
# As Debian builds it, but without libaudiofile: it only reads .wav tapes,
# which the program never opens.
set(libspectrum_source ${CMAKE_SOURCE_DIR}/.libspectrum/source)
if(NOT EXISTS ${libspectrum_source}/configure)
  message(FATAL_ERROR "the libspectrum source is missing from .libspectrum/source: "
                      "run scripts/setup (make fuzz-build does)")
endif()

include(ExternalProject)
set(libspectrum_prefix ${CMAKE_BINARY_DIR}/libspectrum)
# Without the checks for signed overflow and shifts: the library assembles
# its 32-bit numbers from bytes in int arithmetic (byte * 0x1000000), which
# every compiler wraps as intended. Nor the check of float-to-int
# conversions: for a generalised data block without data (TZX 0x19 with no
# data symbols and an alphabet of 0) the library takes the bits a symbol
# needs as ceil(log2(0)), minus infinity, into an int, and then multiplies
# it by the block's data count of 0, so nothing follows from it (found by
# fuzzing). A fault that matters in either shows as an access out of
# bounds, which the address checks catch.
set(libspectrum_flags "-g -O2 -fsanitize=fuzzer-no-link,address,undefined")
string(APPEND libspectrum_flags " -fno-sanitize=signed-integer-overflow,shift,float-cast-overflow")
string(APPEND libspectrum_flags " -fno-sanitize-coverage=trace-cmp")
string(APPEND libspectrum_flags " -fno-sanitize-recover=undefined -fno-omit-frame-pointer")
ExternalProject_Add(
  libspectrum_instrumented
  SOURCE_DIR ${libspectrum_source}
  PREFIX ${libspectrum_prefix}
  INSTALL_DIR ${libspectrum_prefix}
  # A fresh build folder at every configure: the library's makefiles do not
  # rebuild what changed flags alone would change.
  CONFIGURE_COMMAND find <BINARY_DIR> -mindepth 1 -delete
  COMMAND env CC=${CMAKE_C_COMPILER} "CFLAGS=${libspectrum_flags}"
                    <SOURCE_DIR>/configure --quiet --prefix=<INSTALL_DIR> --disable-shared
                    --enable-static --without-libaudiofile
  BUILD_COMMAND make -s
  INSTALL_COMMAND make -s install
  BUILD_BYPRODUCTS ${libspectrum_prefix}/lib/libspectrum.a
  LOG_CONFIGURE ON
  LOG_BUILD ON
  LOG_INSTALL ON)

pkg_check_modules(LIBSPECTRUM_DEPENDENCIES REQUIRED IMPORTED_TARGET glib-2.0 libgcrypt)
find_package(BZip2 REQUIRED)
find_package(ZLIB REQUIRED)
file(MAKE_DIRECTORY ${libspectrum_prefix}/include)
add_library(sw_libspectrum_instrumented INTERFACE)
add_dependencies(sw_libspectrum_instrumented libspectrum_instrumented)
target_include_directories(sw_libspectrum_instrumented BEFORE
                           INTERFACE ${libspectrum_prefix}/include)
target_link_libraries(
  sw_libspectrum_instrumented INTERFACE ${libspectrum_prefix}/lib/libspectrum.a
                                        PkgConfig::LIBSPECTRUM_DEPENDENCIES BZip2::BZip2 ZLIB::ZLIB m)
add_library(PkgConfig::LIBSPECTRUM ALIAS sw_libspectrum_instrumented)
