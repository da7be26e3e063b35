# mz_twin_library(<target> [SOURCES <files...>] DEPS <libs...>)
# Builds the calling folder's .cpp files (or SOURCES) into the static library
# <target>, like mz_subsystem, and gives it a twin, <target>_unsanitized, for
# the programs that limit their own address space (the decoding program and
# the tools beside it in the tests), which AddressSanitizer's reservations
# could not live with. In a sanitizer build the twin is the same sources once
# more without sanitizers, linked to the twins of those of DEPS that have one;
# otherwise it is <target> itself.
function(mz_twin_library target)
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES" ${ARGN})
  if(ARG_SOURCES)
    set(sources ${ARG_SOURCES})
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  if(MZ_SANITIZE)
    set(twin_deps)
    foreach(dep ${ARG_DEPS})
      if(TARGET ${dep}_unsanitized)
        list(APPEND twin_deps ${dep}_unsanitized)
      else()
        list(APPEND twin_deps ${dep})
      endif()
    endforeach()
    add_library(${target}_unsanitized STATIC ${sources})
    target_include_directories(${target}_unsanitized PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target}_unsanitized PUBLIC ${twin_deps})
    target_compile_options(${target}_unsanitized PRIVATE -fno-sanitize=all)
  else()
    add_library(${target}_unsanitized ALIAS ${target})
  endif()
endfunction()
