# quorvane_library(<target> SOURCES_GLOB <globs...> LINKS <targets...>)
# A static library made of the files matching the globs (relative to the
# current source dir). With no file yet it is an interface library, so the
# layers above can be configured before the layer below has code.
function(quorvane_library target)
  cmake_parse_arguments(ARG "" "" "GLOBS;LINKS" ${ARGN})
  set(globs)
  foreach(g IN LISTS ARG_GLOBS)
    list(APPEND globs ${CMAKE_CURRENT_SOURCE_DIR}/${g})
  endforeach()
  file(GLOB srcs CONFIGURE_DEPENDS ${globs})
  if(srcs)
    add_library(${target} STATIC ${srcs})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC ${ARG_LINKS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} INTERFACE ${ARG_LINKS})
  endif()
endfunction()

# quorvane_tests(<area> <default-lib> [PREFIX <prefix> <lib>]...)
# Every tests/<area>/<name>_test.cpp becomes its own GoogleTest executable
# <area>_<name>_test. A file whose name starts with one of the prefixes links
# the library named after it; the others link <default-lib>.
function(quorvane_tests area default_lib)
  cmake_parse_arguments(ARG "" "" "PREFIX" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(t IN LISTS tests)
    get_filename_component(name ${t} NAME_WE)
    set(lib ${default_lib})
    set(pairs ${ARG_PREFIX})
    while(pairs)
      list(POP_FRONT pairs prefix plib)
      string(FIND "${name}" "${prefix}" pos)
      if(pos EQUAL 0)
        set(lib ${plib})
        break()
      endif()
    endwhile()
    set(exe ${area}_${name})
    add_executable(${exe} ${t})
    target_link_libraries(${exe} PRIVATE ${lib} GTest::gtest GTest::gtest_main GTest::gmock)
    # Shared fixtures: tests/support/*.hpp, included as "support/....hpp".
    target_include_directories(${exe} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_compile_definitions(${exe} PRIVATE
      QUORVANE_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data"
      QUORVANE_RESOURCE_DIR="${QUORVANE_RESOURCE_DIR}")
    gtest_discover_tests(${exe} DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;OPENBLAS_NUM_THREADS=1")
  endforeach()
endfunction()
