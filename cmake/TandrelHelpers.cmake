# Helpers every package's CMakeLists.txt uses, so that each reads as a short list:
#   tandrel_library(NAME base SOURCES a.cpp b.cpp DEPS fmt::fmt)
#   tandrel_test(NAME base SOURCES a_test.cpp DEPS tandrel_base)
# A library named NAME becomes the target tandrel_NAME; sources include from src/.

# GCC 12 warns on designated initializers that leave members to their
# defaults (`Fact{.Name = "Project", .Path = true}`), which is how records with
# default member initializers are written here; GCC 14 no longer does.
set(TANDREL_WARNINGS -Wall -Wextra -Wno-missing-field-initializers)

# Unity builds: each library and test program compiles its sources a batch at a
# time, one compiler run a batch, so the headers and the templates they
# instantiate are parsed and made once a batch instead of once a file. Files of
# a target therefore keep their file-local names apart. Off with
# -DTANDREL_UNITY=OFF (to see a file compile on its own, or to bisect an error
# that a batch hides); scripts/check-alone compiles the changed files one by one.
option(TANDREL_UNITY "Compile each library and test program in batches of files" ON)
set(TANDREL_UNITY_BATCH 8 CACHE STRING "Files in one batch of a unity build")
# Test programs, their fixtures and the test tools batch twice as many files:
# their batches are leaves of the build, which never waits on one, and a
# batch of sixteen takes a fifth to a third less than two of eight.
set(TANDREL_TEST_UNITY_BATCH 16 CACHE STRING "Files in one batch of a test program's unity build")

# In an optimised tree the test programs' own files build at -Og, the libraries
# they test at the tree's level: optimisation is over a third of a test file's
# compile time, and what a test checks does not depend on it (-Og takes a
# fifth to a third less than -O1). Empty keeps the tree's level for tests too.
set(TANDREL_TEST_OPTIMIZE -Og CACHE STRING "Optimisation of test files in Release and RelWithDebInfo trees")

# tandrel_test_files(TARGET): TARGET's files are test code, batched and
# optimised as such (above).
function(tandrel_test_files target)
  if(TANDREL_TEST_OPTIMIZE)
    target_compile_options(${target} PRIVATE
      "$<$<CONFIG:Release,RelWithDebInfo>:${TANDREL_TEST_OPTIMIZE}>")
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD_BATCH_SIZE ${TANDREL_TEST_UNITY_BATCH})
endfunction()


function(tandrel_unity target)
  if(TANDREL_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON
      UNITY_BUILD_BATCH_SIZE ${TANDREL_UNITY_BATCH})
    # GCC warns of a type that holds a file-local type only when the type is
    # not in the file being compiled, as in a header another file includes; a
    # batch includes every .cpp file, so each such pimpl warns. On its own
    # (scripts/check-alone, -DTANDREL_UNITY=OFF) the warning stays on.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
endfunction()

# A program that only tests and drivers run (the drivers under cmd/, the
# tools under tests/): batched and optimised as a test program's own files are.
function(tandrel_test_tool target)
  tandrel_unity(${target})
  tandrel_test_files(${target})
endfunction()

function(tandrel_library)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  set(target tandrel_${ARG_NAME})
  add_library(${target} STATIC ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(${target} PRIVATE ${TANDREL_WARNINGS})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  tandrel_unity(${target})
  # A package's test fixtures (its testing/ library) are test files too.
  if(ARG_NAME MATCHES "_testing$")
    tandrel_test_files(${target})
  endif()
  tandrel_record_layer(library ${target} "${ARG_DEPS};${ARG_PRIVATE_DEPS}" "${ARG_SOURCES}")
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
  tandrel_unity(${target})
  tandrel_test_files(${target})
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST TEST_PREFIX "${ARG_NAME}."
    PROPERTIES ENVIRONMENT "TANDREL_TESTDATA=${PROJECT_SOURCE_DIR}/testdata")
  tandrel_record_layer(test ${target} "${ARG_DEPS}" "${ARG_SOURCES}")
endfunction()

# Each library and test program, its folder, the libraries it declares and its
# sources, one line each in build/layers.txt, for the layer check
# (scripts/check-layers). A folder may hold several libraries: each owns the
# folder its sources share.
function(tandrel_record_layer kind target deps sources)
  set(names "")
  foreach(dep IN LISTS deps)
    if(dep MATCHES "^tandrel_")
      list(APPEND names ${dep})
    endif()
  endforeach()
  list(JOIN names "," joined)
  list(JOIN sources "," files)
  file(RELATIVE_PATH dir ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set_property(GLOBAL APPEND PROPERTY TANDREL_LAYERS "${kind} ${target} ${dir} ${joined} ${files}")
endfunction()

# Writes build/layers.txt and registers the layer check with CTest; called
# once, after every package has declared itself.
function(tandrel_layer_check)
  get_property(lines GLOBAL PROPERTY TANDREL_LAYERS)
  list(JOIN lines "\n" text)
  file(WRITE ${CMAKE_BINARY_DIR}/layers.txt "${text}\n")
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME layers.Check
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/check-layers
      ${CMAKE_BINARY_DIR}/layers.txt ${PROJECT_SOURCE_DIR})
  # The check itself, on a small tree holding one breach of each kind.
  set(fixture ${PROJECT_SOURCE_DIR}/testdata/layers)
  add_test(NAME layers.CatchesEachBreach
    COMMAND sh -c "\"$0\" \"$1\" \"$2/layers.txt\" \"$2\" > \"$3\"; test $? -eq 1 && diff -u \"$2/expected.txt\" \"$3\""
      ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/check-layers ${fixture}
      ${CMAKE_BINARY_DIR}/layers-fixture.txt)
  # And on a tree where two library folders lack their README.md and one
  # README.md runs over the most lines a README may hold.
  set(readme_fixture ${PROJECT_SOURCE_DIR}/testdata/layers-readme)
  add_test(NAME layers.WantsEachReadme
    COMMAND sh -c "\"$0\" \"$1\" \"$2/layers.txt\" \"$2\" > \"$3\"; test $? -eq 1 && diff -u \"$2/expected.txt\" \"$3\""
      ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/check-layers ${readme_fixture}
      ${CMAKE_BINARY_DIR}/layers-readme-fixture.txt)
endfunction()

# tandrel_embed_scripts(PACKAGE OUT_VAR): compiles the package's page scripts
# in js/*.js in as text constants; OUT_VAR names the generated source to add.
function(tandrel_embed_scripts package out_var)
  file(GLOB scripts CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/js/*.js)
  string(REPLACE ";" "|" scripts_arg "${scripts}")
  set(out ${CMAKE_CURRENT_BINARY_DIR}/js_scripts.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DSCRIPTS=${scripts_arg} -DOUT=${out} -DPACKAGE=${package}
      -P ${PROJECT_SOURCE_DIR}/cmake/EmbedScripts.cmake
    DEPENDS ${scripts} ${PROJECT_SOURCE_DIR}/cmake/EmbedScripts.cmake
    VERBATIM)
  set(${out_var} ${out} PARENT_SCOPE)
endfunction()
