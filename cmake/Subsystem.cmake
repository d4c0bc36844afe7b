# pedalyard_subsystem(<name> [DEPS <libs...>] [EXCLUDE <patterns...>])
# Builds every .cpp of the calling folder into the static library pedalyard_<name>; headers are
# included from the project root ("porting/Task.h"). EXCLUDE leaves out the files matching the
# glob patterns (a piece that one build does not have).
function(pedalyard_subsystem name)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(pattern ${ARG_EXCLUDE})
    file(GLOB excluded CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${pattern})
    if(excluded)
      list(REMOVE_ITEM sources ${excluded})
    endif()
  endforeach()
  if(sources)
    add_library(pedalyard_${name} STATIC ${sources})
    target_include_directories(pedalyard_${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(pedalyard_${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(pedalyard_${name} INTERFACE)
    target_include_directories(pedalyard_${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(pedalyard_${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# pedalyard_test(<name> LIBS <libs...>)
# One GoogleTest executable per subsystem from tests/<name>/*.cpp, registered with ctest.
function(pedalyard_test name)
  cmake_parse_arguments(ARG "" "" "LIBS;LABELS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(test_${name} ${sources})
  target_link_libraries(test_${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(test_${name} PRIVATE
    PEDALYARD_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    PEDALYARD_BINARY_DIR="${PROJECT_BINARY_DIR}"
    PEDALYARD_SHARED_DIR="${PROJECT_SOURCE_DIR}/../shared")
  gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${name};${ARG_LABELS}")
endfunction()
