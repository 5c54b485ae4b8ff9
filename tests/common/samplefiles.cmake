cindral_gtest(test_sample_files SOURCES SampleFilesTest.cpp LIBS cindral_common)

# The resource files in the source tree: they load as Qt reads them, and the skin fits the window.
cindral_qtest(tst_resources SOURCES tst_resources.cpp LIBS Qt6::Widgets)
target_compile_definitions(tst_resources PRIVATE CINDRAL_RESOURCES_DIR="${CMAKE_SOURCE_DIR}/resources")
