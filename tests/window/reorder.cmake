cindral_qtest(tst_listreorder SOURCES tst_listreorder.cpp WindowTestSupport.h ScriptedDialogs.h
              LIBS cindral_window)

# The same gestures through a real X server, bare and under a window manager.
add_executable(tst_reorderx11 tst_reorderx11.cpp WindowTestSupport.h ScriptedDialogs.h)
target_link_libraries(tst_reorderx11 PRIVATE cindral_window Qt6::Test)
target_include_directories(tst_reorderx11 PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
foreach(wm none openbox)
  add_test(NAME tst_reorderx11_${wm}
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/reorder-x11.sh $<TARGET_FILE:tst_reorderx11> ${wm})
  set_tests_properties(tst_reorderx11_${wm} PROPERTIES SKIP_RETURN_CODE 77 ENVIRONMENT
                       "XDG_STATE_HOME=${CMAKE_BINARY_DIR}/test-state/tst_reorderx11")
endforeach()
