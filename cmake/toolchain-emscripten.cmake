# The browser build: Emscripten's own toolchain file, found beside the emcc on the path
# (Debian keeps it in /usr/share/emscripten).
find_program(NY_EMCC emcc REQUIRED)
get_filename_component(_emcc "${NY_EMCC}" REALPATH)
get_filename_component(_emroot "${_emcc}" DIRECTORY)
include("${_emroot}/cmake/Modules/Platform/Emscripten.cmake")
# WebAssembly SIMD, with Emscripten's SSE2 header: the core's SSE2 paths run as they do natively
# (every browser of the last years has it).
set(CMAKE_C_FLAGS_INIT "-msimd128 -msse2")
set(CMAKE_CXX_FLAGS_INIT "-msimd128 -msse2")
