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

# quorvane_qt_test(<name> SOURCES <files...> LINKS <targets...> [GTEST])
# A widget test run offscreen. QtTest by default (QTEST_MAIN in the source);
# GTEST makes it a GoogleTest executable with a QApplication-owning main of
# the test's own. HOME, XDG_CONFIG_HOME and XDG_DATA_HOME point at a fresh
# folder in the build tree, so no test touches the user's settings, materials
# copy or log.
function(quorvane_qt_test name)
  cmake_parse_arguments(ARG "GTEST" "" "SOURCES;LINKS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES AUTOMOC ON AUTOUIC ON AUTORCC ON)
  target_link_libraries(${name} PRIVATE ${ARG_LINKS} Qt6::Test Qt6::Widgets)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    QUORVANE_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data"
    QUORVANE_RESOURCE_DIR="${QUORVANE_RESOURCE_DIR}")
  set(home ${CMAKE_CURRENT_BINARY_DIR}/home_${name})
  file(MAKE_DIRECTORY ${home} ${home}/.config ${home}/.local/share)
  set(env "QT_QPA_PLATFORM=offscreen;OPENBLAS_NUM_THREADS=1;HOME=${home};XDG_CONFIG_HOME=${home}/.config;XDG_DATA_HOME=${home}/.local/share;XDG_RUNTIME_DIR=${home}")
  if(ARG_GTEST)
    target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "${env}"
      DISCOVERY_ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  else()
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT 300)
  endif()
endfunction()

# Every target outside src/gui and src/app stays free of Qt.
function(quorvane_check_qt_free)
  get_property(dirs DIRECTORY ${PROJECT_SOURCE_DIR}/src PROPERTY SUBDIRECTORIES)
  set(stack ${dirs})
  while(stack)
    list(POP_FRONT stack dir)
    get_property(sub DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND stack ${sub})
    string(REGEX MATCH "/src/(gui|app)(/|$)" is_gui "${dir}")
    if(is_gui)
      continue()
    endif()
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t IN LISTS targets)
      get_target_property(type ${t} TYPE)
      if(type STREQUAL "INTERFACE_LIBRARY")
        get_target_property(libs ${t} INTERFACE_LINK_LIBRARIES)
      else()
        get_target_property(libs ${t} LINK_LIBRARIES)
      endif()
      foreach(l IN LISTS libs)
        if(l MATCHES "^Qt6?::|QCustomPlot")
          message(FATAL_ERROR "${t} (${dir}) links ${l}: only src/gui and src/app may use Qt")
        endif()
      endforeach()
    endforeach()
  endwhile()
endfunction()
