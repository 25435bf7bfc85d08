# Helpers every package's CMakeLists.txt uses, so that each reads as a short list:
#   tandrel_library(NAME base SOURCES a.cpp b.cpp DEPS fmt::fmt)
#   tandrel_test(NAME base SOURCES a_test.cpp DEPS tandrel_base)
# A library named NAME becomes the target tandrel_NAME; sources include from src/.

set(TANDREL_WARNINGS -Wall -Wextra)

function(tandrel_library)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  set(target tandrel_${ARG_NAME})
  add_library(${target} STATIC ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(${target} PRIVATE ${TANDREL_WARNINGS})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# One test program per package; each GoogleTest case becomes its own CTest test,
# so ctest runs them in parallel and reports them by name.
function(tandrel_test)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;DEPS" ${ARGN})
  set(target ${ARG_NAME}_test)
  add_executable(${target} ${ARG_SOURCES})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(${target} PRIVATE ${TANDREL_WARNINGS})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST TEST_PREFIX "${ARG_NAME}."
    PROPERTIES ENVIRONMENT "TANDREL_TESTDATA=${PROJECT_SOURCE_DIR}/testdata")
endfunction()
