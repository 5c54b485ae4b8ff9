cindral_qtest(tst_form1intake SOURCES tst_form1intake.cpp WindowTestSupport.h ScriptedDialogs.h
              LIBS cindral_window)
