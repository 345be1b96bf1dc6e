# Build-time generators live in tools/gen/<name>/. Natively they are part of this build; when
# cross-compiling they are built for the host as a separate project, and ny_tool() names the
# host executable either way.
if(CMAKE_CROSSCOMPILING)
  include(ExternalProject)
  set(NY_HOST_TOOLS_DIR ${CMAKE_BINARY_DIR}/host-tools)
  file(GLOB _gen CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/gen/*/CMakeLists.txt)
  set(_byproducts)
  foreach(f ${_gen})
    get_filename_component(d ${f} DIRECTORY)
    get_filename_component(n ${d} NAME)
    list(APPEND _byproducts ${NY_HOST_TOOLS_DIR}/bin/${n})
  endforeach()
  ExternalProject_Add(host_tools
    SOURCE_DIR ${CMAKE_SOURCE_DIR}/tools/gen
    BINARY_DIR ${NY_HOST_TOOLS_DIR}
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++
               -DCMAKE_TOOLCHAIN_FILE= -DNY_TOOLS_BIN=${NY_HOST_TOOLS_DIR}/bin
    INSTALL_COMMAND ""
    BUILD_ALWAYS 1
    BUILD_BYPRODUCTS ${_byproducts})
  function(ny_tool name out)
    set(${out} ${NY_HOST_TOOLS_DIR}/bin/${name} PARENT_SCOPE)
  endfunction()
  function(ny_tool_depends out)
    set(${out} host_tools PARENT_SCOPE)
  endfunction()
else()
  set(NY_TOOLS_BIN ${CMAKE_BINARY_DIR}/bin)
  add_subdirectory(${CMAKE_SOURCE_DIR}/tools/gen ${CMAKE_BINARY_DIR}/tools-gen)
  function(ny_tool name out)
    set(${out} $<TARGET_FILE:${name}> PARENT_SCOPE)
  endfunction()
  function(ny_tool_depends out)
    set(${out} "" PARENT_SCOPE)
  endfunction()
endif()
