# The GNU-style command-line splitting both programs share, so they read options alike.
add_library(cindral_command_line STATIC
    ${CMAKE_CURRENT_LIST_DIR}/command_line.cpp ${CMAKE_CURRENT_LIST_DIR}/command_line.h)
target_include_directories(cindral_command_line PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(cindral_command_line PUBLIC Qt6::Core)
