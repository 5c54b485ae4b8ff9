cindral_qtest(tst_form1run SOURCES tst_form1run.cpp WindowTestSupport.h ScriptedDialogs.h
              LIBS cindral_window)
target_compile_definitions(tst_form1run PRIVATE CINDRAL_SUPPORT_EMAIL="${CINDRAL_SUPPORT_EMAIL}")
