# Compile warnings every target of the project builds with.
add_library(quorvane_warnings INTERFACE)
target_compile_options(quorvane_warnings INTERFACE -Wall -Wextra)

# quorvane_library(<target> SOURCES <files...> LINKS <targets...>)
# One folder, one static library; headers are included as "<folder>/<name>.hpp"
# from src/.
function(quorvane_library target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  add_library(${target} STATIC ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC ${ARG_LINKS} PRIVATE quorvane_warnings)
endfunction()

# quorvane_tests(<area> LIB <library> TESTS <names...> [DATA <dir>])
# Each tests/<...>/<name>_test.cpp becomes the GoogleTest executable
# <area>_<name>_test linked against <library>, with the shared main of
# tests/support (the locale from the environment, as the program sets it).
# Test data lies in <dir> (default: the folder's own data/), shared fixtures
# in tests/support.
function(quorvane_tests area)
  cmake_parse_arguments(ARG "" "LIB;DATA" "TESTS" ${ARGN})
  if(NOT ARG_DATA)
    set(ARG_DATA ${CMAKE_CURRENT_SOURCE_DIR}/data)
  endif()
  foreach(name IN LISTS ARG_TESTS)
    set(exe ${area}_${name}_test)
    add_executable(${exe} ${name}_test.cpp)
    target_link_libraries(${exe} PRIVATE ${ARG_LIB} quorvane_warnings quorvane_test_main GTest::gtest GTest::gmock)
    target_include_directories(${exe} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_compile_definitions(${exe} PRIVATE
      QUORVANE_TEST_DATA_DIR="${ARG_DATA}"
      QUORVANE_RESOURCE_DIR="${QUORVANE_RESOURCE_DIR}")
    gtest_discover_tests(${exe} DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;OPENBLAS_NUM_THREADS=1")
  endforeach()
endfunction()

# quorvane_test_home(<folder>)
# A fresh home for a test: .config, .local/share, and a runtime folder
# (.runtime) that only its owner may enter, as Qt requires of XDG_RUNTIME_DIR.
function(quorvane_test_home home)
  file(MAKE_DIRECTORY ${home} ${home}/.config ${home}/.local/share ${home}/.runtime)
  file(CHMOD ${home}/.runtime PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
endfunction()

# quorvane_qt_test(<name> SOURCES <files...> LINKS <targets...> [GTEST [OWN_MAIN]])
# A widget test run offscreen. QtTest by default (QTEST_MAIN in the source);
# GTEST makes it a GoogleTest executable with the shared widget-test main
# (tests/support/widget_test_main.hpp), or with a main of the test's own
# (OWN_MAIN). HOME, XDG_CONFIG_HOME and XDG_DATA_HOME point at a fresh
# folder in the build tree, so no test touches the user's settings, materials
# copy or log.
function(quorvane_qt_test name)
  cmake_parse_arguments(ARG "GTEST;OWN_MAIN" "" "SOURCES;LINKS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES AUTOMOC ON AUTOUIC ON AUTORCC ON)
  target_link_libraries(${name} PRIVATE ${ARG_LINKS} quorvane_warnings Qt6::Test Qt6::Widgets)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    QUORVANE_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data"
    QUORVANE_RESOURCE_DIR="${QUORVANE_RESOURCE_DIR}")
  set(home ${CMAKE_CURRENT_BINARY_DIR}/home_${name})
  quorvane_test_home(${home})
  set(env "QT_QPA_PLATFORM=offscreen;OPENBLAS_NUM_THREADS=1;HOME=${home};XDG_CONFIG_HOME=${home}/.config;XDG_DATA_HOME=${home}/.local/share;XDG_RUNTIME_DIR=${home}/.runtime")
  if(ARG_GTEST)
    target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock)
    if(NOT ARG_OWN_MAIN)
      target_link_libraries(${name} PRIVATE quorvane_widget_test_main)
    endif()
    # Listing the tests starts the program too, and CTest cannot hand a list
    # of variables to discovered tests through a property (only the first
    # entry survives, and the tests would run in the real home): run both the
    # listing and every test through env with the whole list.
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "/usr/bin/env;${env}")
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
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
