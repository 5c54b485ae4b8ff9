# cindral-cli: the engine's command-line front. Its argument parsing and run are a library,
# so the tests can drive them directly.
add_library(cindral_cli_core STATIC
    ${CMAKE_CURRENT_LIST_DIR}/cli_options.cpp ${CMAKE_CURRENT_LIST_DIR}/cli_options.h
    ${CMAKE_CURRENT_LIST_DIR}/cli_run.cpp ${CMAKE_CURRENT_LIST_DIR}/cli_run.h)
target_include_directories(cindral_cli_core PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(cindral_cli_core PUBLIC cindral_engine cindral_filelist cindral_command_line)
target_compile_definitions(cindral_cli_core PRIVATE
    CINDRAL_VERSION="${PROJECT_VERSION}"
    CINDRAL_COPYRIGHT="${CINDRAL_COPYRIGHT}"
    CINDRAL_LICENSE_NOTICE="${CINDRAL_LICENSE_NOTICE}")

add_executable(cindral-cli ${CMAKE_CURRENT_LIST_DIR}/cli_main.cpp)
target_link_libraries(cindral-cli PRIVATE cindral_cli_core)
set_target_properties(cindral-cli PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CINDRAL_APP_DIR})
install(TARGETS cindral-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
