cindral_qtest(tst_form1samples SOURCES tst_form1samples.cpp WindowTestSupport.h ScriptedDialogs.h
              LIBS cindral_window)
