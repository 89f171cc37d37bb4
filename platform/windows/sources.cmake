# The platform library on Windows.
if(SPINDLEWICK_WINDOWS_API)
  # The program on the system's calls: windows, messages, timers, waveOut
  # and the registry are Windows' own; the Game API is ours, a frame buffer
  # shown with GDI (the display memory and its picture as on Linux).
  add_library(sw_platform STATIC
    closing.cpp
    display.cpp
    picture.cpp
    png_files.cpp
    windows/calls.cpp
    windows/file_calls.cpp
    windows/files.cpp
    windows/program.cpp
    windows/screenshots.cpp
    windows/strings.cpp
    windows/window.cpp)
  target_link_libraries(sw_platform PUBLIC PkgConfig::PNG ZLIB::ZLIB winmm gdi32 user32 advapi32
                                           shell32 ole32)
else()
  # The headless backend, as on Linux, with SDL's sound left out.
  add_library(sw_platform STATIC
    closing.cpp
    core.cpp
    display.cpp
    files.cpp
    messages.cpp
    picture.cpp
    png_files.cpp
    registry.cpp
    screenshots.cpp
    strings.cpp
    wave.cpp
    windows/file_calls.cpp
    windows/posix.cpp
    windows/no_sdl.cpp)
  target_include_directories(sw_platform PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/windows/no_sdl)
  # clock_gettime and nanosleep come from winpthreads.
  target_link_libraries(sw_platform PUBLIC PkgConfig::PNG ZLIB::ZLIB winpthread)
endif()
# The platform's own sources call the system under its own names.
target_compile_definitions(sw_platform PRIVATE SPINDLEWICK_PLATFORM_SOURCE)
