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
  # The target runs the host build; the files make content follow a changed tool.
  set(NY_HOST_TOOL_FILES ${_byproducts})
  function(ny_tool_depends out)
    set(${out} host_tools ${NY_HOST_TOOL_FILES} PARENT_SCOPE)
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

# ny_embed(SYMBOL INPUT file LIBRARY lib [WRITABLE] [DEPENDS ...]): embeds a binary file made at
# build time in the library lib as `const uint8_t SYMBOL[]` and `SYMBOLSize`; WRITABLE leaves out
# the const, for data the program changes in place.
function(ny_embed symbol)
  cmake_parse_arguments(E "WRITABLE" "INPUT;LIBRARY" "DEPENDS" ${ARGN})
  ny_tool(embed EMBED)
  ny_tool_depends(DEP)
  if(NOT CMAKE_CROSSCOMPILING)
    set(DEP embed)
  endif()
  set(out ${CMAKE_BINARY_DIR}/embedded/${symbol}.cpp)
  if(E_WRITABLE)
    set(mode --writable)
  else()
    set(mode --raw)
  endif()
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/embedded
    COMMAND ${EMBED} ${mode} ${symbol} ${E_INPUT} ${out}
    DEPENDS ${E_INPUT} ${E_DEPENDS} ${DEP}
    COMMENT "Embedding ${symbol}" VERBATIM)
  # The rule lives in the calling directory: a target there runs it before the library compiles.
  add_custom_target(embed_${symbol} DEPENDS ${out})
  add_dependencies(${E_LIBRARY} embed_${symbol})
  target_sources(${E_LIBRARY} PRIVATE ${out})
endfunction()

# ny_content(TOOL name OUTPUT files... ARGS args... INPUTS files... COMMENT text): the rule that
# runs a build-time generator of tools/gen/ on the readable sources of a content/ folder.
function(ny_content)
  cmake_parse_arguments(C "" "TOOL;COMMENT" "OUTPUT;ARGS;INPUTS" ${ARGN})
  ny_tool(${C_TOOL} exe)
  ny_tool_depends(dep)
  if(TARGET ${C_TOOL})
    set(dep ${C_TOOL})
  endif()
  add_custom_command(OUTPUT ${C_OUTPUT}
    COMMAND ${exe} ${C_ARGS}
    DEPENDS ${C_INPUTS} ${dep}
    COMMENT "${C_COMMENT}" VERBATIM)
endfunction()
