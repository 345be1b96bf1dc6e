# One static library per core folder, each seeing only what it may use.
#
# A folder's headers are reached through an include root of its own (build/include/<folder>,
# holding a link to the folder), which only the folder and the libraries that link it get: an
# include against the direction of the layering does not compile, and a call against it does
# not link.
set(NY_INCLUDE_ROOTS ${CMAKE_BINARY_DIR}/include)

function(ny_include_root out folder)
  set(root ${NY_INCLUDE_ROOTS}/${folder})
  if(NOT EXISTS ${root}/${folder})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  set(${out} ${root} PARENT_SCOPE)
endfunction()

# ny_core_library(FOLDER [HEADERS_USE lib...] [USES lib...]): the folder's sources as a static
# library of that name. HEADERS_USE: what the folder's own headers include, so every user of
# the folder sees it too; USES: what only its sources include.
function(ny_core_library folder)
  cmake_parse_arguments(L "" "" "HEADERS_USE;USES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
  add_library(${folder} STATIC ${sources})
  ny_include_root(root ${folder})
  target_include_directories(${folder} PUBLIC ${root})
  target_link_libraries(${folder} PUBLIC ${L_HEADERS_USE} PRIVATE ${L_USES})
  set_property(GLOBAL APPEND PROPERTY NY_CORE_LIBRARIES ${folder})
endfunction()

# The platform: only platform.h is visible to the core. The library behind it is the backend
# that the program names (ny_use_backend); it comes after every core library on the link line.
file(MAKE_DIRECTORY ${NY_INCLUDE_ROOTS}/platform_api/platform)
file(CREATE_LINK ${CMAKE_SOURCE_DIR}/platform/platform.h ${NY_INCLUDE_ROOTS}/platform_api/platform/platform.h
     SYMBOLIC)
add_library(platform INTERFACE)
target_include_directories(platform INTERFACE ${NY_INCLUDE_ROOTS}/platform_api)
target_link_libraries(platform INTERFACE $<TARGET_PROPERTY:NY_BACKEND>)

# ny_backend_library(NAME [SOFT] sources...): a backend. It sees the platform folder (platform.h
# and the pieces the soft backends share) and nothing of the core. SOFT: it has no DirectDraw
# and DirectSound of its own and takes the shared display and ring (platform/soft/), supplying
# only its devices; the calmer picture of --reduce-flashes comes with them.
function(ny_backend_library name)
  cmake_parse_arguments(B "SOFT" "" "" ${ARGN})
  set(sources ${B_UNPARSED_ARGUMENTS})
  if(B_SOFT)
    list(APPEND sources ${CMAKE_SOURCE_DIR}/platform/soft/soft_display.cpp
                        ${CMAKE_SOURCE_DIR}/platform/soft/soft_ring.cpp
                        ${CMAKE_SOURCE_DIR}/platform/soft/flash_limiter.cpp)
  endif()
  add_library(${name} STATIC ${sources})
  ny_include_root(root platform)
  target_include_directories(${name} PUBLIC ${root})
endfunction()

# ny_use_backend(TARGET BACKEND): the program or test TARGET runs on BACKEND.
function(ny_use_backend target backend)
  set_target_properties(${target} PROPERTIES NY_BACKEND ${backend})
endfunction()

# ny_link_core(TARGET BACKEND): a tool, test or bench program over the whole core on BACKEND
# (none: the program defines the few platform calls it makes itself), free to include any file
# of the tree.
function(ny_link_core target backend)
  target_link_libraries(${target} PRIVATE core)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
  if(NOT backend STREQUAL "none")
    target_link_libraries(${target} PRIVATE ${backend})
    ny_use_backend(${target} ${backend})
  endif()
endfunction()
