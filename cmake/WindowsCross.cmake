# When the mingw-w64 cross compiler is present, every normal build also
# cross-compiles the Win32 deliverables, so a Windows-only compile error fails
# the build. The result lands in <build>/windows/.
option(PELLANDOR_CROSS_WINDOWS "Cross-compile the Win32 deliverables with mingw-w64" ON)
find_program(MINGW_CXX x86_64-w64-mingw32-g++-posix)
if(PELLANDOR_CROSS_WINDOWS AND MINGW_CXX AND NOT PELLANDOR_FUZZ
   AND (EXISTS ${CMAKE_SOURCE_DIR}/launcher/CMakeLists.txt OR EXISTS ${CMAKE_SOURCE_DIR}/corvina2/CMakeLists.txt))
  include(ExternalProject)
  ExternalProject_Add(windows-build
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${CMAKE_BINARY_DIR}/windows
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake
               -DPELLANDOR_WINDOWS_ONLY=ON -DCMAKE_BUILD_TYPE=Release
    CMAKE_GENERATOR Ninja
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    USES_TERMINAL_BUILD ON)
endif()

# Tests that run the cross build's outputs (under wine, or reading them back)
# register here, where that build is known to be part of this one: a tests
# folder appends a function to the global property
# PELLANDOR_WINDOWS_TEST_HOOKS, which is called with the cross build's folder.
if(TARGET windows-build AND BUILD_TESTING)
  get_property(_windows_test_hooks GLOBAL PROPERTY PELLANDOR_WINDOWS_TEST_HOOKS)
  foreach(_hook IN LISTS _windows_test_hooks)
    cmake_language(CALL ${_hook} ${CMAKE_BINARY_DIR}/windows)
  endforeach()
endif()
