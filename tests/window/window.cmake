set(_cindral_support_email CINDRAL_SUPPORT_EMAIL="${CINDRAL_SUPPORT_EMAIL}")

cindral_qtest(tst_errorreport SOURCES tst_errorreport.cpp LIBS cindral_window)
target_compile_definitions(tst_errorreport PRIVATE ${_cindral_support_email})

cindral_qtest(tst_settingsstore SOURCES tst_settingsstore.cpp LIBS cindral_window)

cindral_qtest(tst_form1startup SOURCES tst_form1startup.cpp WindowTestSupport.h ScriptedDialogs.h
              LIBS cindral_window)
target_compile_definitions(tst_form1startup PRIVATE ${_cindral_support_email}
                           CINDRAL_SHIPPED_SKIN="${CMAKE_SOURCE_DIR}/resources/x/o.cjs"
                           CINDRAL_SCREENSHOT_DIR="${CMAKE_BINARY_DIR}")

cindral_qtest(tst_form1controls SOURCES tst_form1controls.cpp WindowTestSupport.h ScriptedDialogs.h
              LIBS cindral_window)

cindral_qtest(tst_filelistview SOURCES tst_filelistview.cpp LIBS cindral_window)

cindral_qtest(tst_qtdialogs SOURCES tst_qtdialogs.cpp LIBS cindral_window)

# Scale factor 2 on a 1280x1024 screen.
cindral_qtest(tst_form1scale SOURCES tst_form1scale.cpp WindowTestSupport.h ScriptedDialogs.h
              LIBS cindral_window)
set_property(TEST tst_form1scale APPEND PROPERTY ENVIRONMENT
             "QT_QPA_PLATFORM=offscreen:configfile=${CMAKE_CURRENT_SOURCE_DIR}/screen-1280x1024.json"
             "QT_SCALE_FACTOR=2")
