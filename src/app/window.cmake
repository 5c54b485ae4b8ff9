# The window program.
add_executable(cindral ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
target_link_libraries(cindral PRIVATE cindral_window)
set_target_properties(cindral PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CINDRAL_APP_DIR})
install(TARGETS cindral RUNTIME DESTINATION ${CINDRAL_INSTALL_APP_DIR})
