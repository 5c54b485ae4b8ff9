cindral_qtest(tst_form1contextmenu SOURCES tst_form1contextmenu.cpp WindowTestSupport.h
              ScriptedDialogs.h LIBS cindral_window)
