# The window program, with the application icon built in so a program run from the build
# shows it too. Its command line is parsed by a library of its own, so the tests can drive it.
add_library(cindral_window_arguments STATIC
    ${CMAKE_CURRENT_LIST_DIR}/window_arguments.cpp ${CMAKE_CURRENT_LIST_DIR}/window_arguments.h)
target_include_directories(cindral_window_arguments PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(cindral_window_arguments PUBLIC cindral_command_line)
target_compile_definitions(cindral_window_arguments PRIVATE
    CINDRAL_VERSION="${PROJECT_VERSION}"
    CINDRAL_COPYRIGHT="${CINDRAL_COPYRIGHT}"
    CINDRAL_LICENSE_NOTICE="${CINDRAL_LICENSE_NOTICE}")

add_executable(cindral ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
target_link_libraries(cindral PRIVATE cindral_window cindral_window_arguments)
# Where the installed program finds its resources, relative to itself so that any prefix works.
file(RELATIVE_PATH _cindral_data_from_bin "/${CMAKE_INSTALL_BINDIR}" "/${CINDRAL_INSTALL_DATA_DIR}")
target_compile_definitions(cindral PRIVATE CINDRAL_DATA_FROM_BIN="${_cindral_data_from_bin}")
set_target_properties(cindral PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CINDRAL_APP_DIR})

set(_cindral_icon_dir ${PROJECT_SOURCE_DIR}/resources/icons/hicolor)
set(_cindral_icons)
foreach(size 16 24 32 48 64 128 256)
  if(EXISTS ${_cindral_icon_dir}/${size}x${size}/apps/cindral.png)
    list(APPEND _cindral_icons ${_cindral_icon_dir}/${size}x${size}/apps/cindral.png)
  endif()
endforeach()
if(_cindral_icons)
  qt_add_resources(cindral cindral_icons PREFIX /icons BASE ${_cindral_icon_dir}
                   FILES ${_cindral_icons})
endif()

install(TARGETS cindral RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
