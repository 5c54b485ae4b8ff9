# One helper per kind of test. Every test runs headless with its own runtime folder.
set(CINDRAL_TEST_ENV
    "QT_QPA_PLATFORM=offscreen"
    "XDG_RUNTIME_DIR=${CMAKE_BINARY_DIR}/test-runtime"
    "CINDRAL_APP_DIR=${CINDRAL_APP_DIR}")
file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/test-runtime")
file(CHMOD "${CMAKE_BINARY_DIR}/test-runtime" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

# cindral_gtest(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2)
function(cindral_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
  add_test(NAME ${name} COMMAND ${name})
  # Runs keep old files for undo: never in the user's own state folder.
  set_tests_properties(${name} PROPERTIES ENVIRONMENT
                       "${CINDRAL_TEST_ENV};XDG_STATE_HOME=${CMAKE_BINARY_DIR}/test-state/${name}")
endfunction()

# cindral_qtest(NAME SOURCES tst_x.cpp LIBS lib1 lib2): a Qt Test program on the offscreen platform
function(cindral_qtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} Qt6::Test)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
  add_test(NAME ${name} COMMAND ${name})
  # Runs keep old files for undo: never in the user's own state folder.
  set_tests_properties(${name} PROPERTIES ENVIRONMENT
                       "${CINDRAL_TEST_ENV};XDG_STATE_HOME=${CMAKE_BINARY_DIR}/test-state/${name}")
endfunction()
