cindral_gtest(test_folder_services SOURCES ${CMAKE_CURRENT_LIST_DIR}/FolderServicesTest.cpp
              LIBS cindral_filelist)
