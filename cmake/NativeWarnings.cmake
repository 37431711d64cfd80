# Flags for the Win32 deliverables built with mingw-w64.
add_compile_options(-Wall -Wextra)
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0601)
add_link_options(-static)
