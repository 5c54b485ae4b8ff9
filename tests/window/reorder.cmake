cindral_qtest(tst_listreorder SOURCES tst_listreorder.cpp WindowTestSupport.h ScriptedDialogs.h
              LIBS cindral_window)
