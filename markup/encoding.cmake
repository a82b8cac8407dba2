# Encodings and code pages: the table and the codecs build everywhere, the conversions (system
# code-page calls) on Windows only.
add_library(markup_encoding STATIC
  ${CMAKE_CURRENT_LIST_DIR}/EncodingTable.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UnicodeCodecs.cpp)
if(WIN32)
  target_sources(markup_encoding PRIVATE ${CMAKE_CURRENT_LIST_DIR}/TextConverter.cpp)
endif()
target_include_directories(markup_encoding PUBLIC ${CMAKE_CURRENT_LIST_DIR})
project_warnings(markup_encoding)

set(_encoding_tests ${CMAKE_CURRENT_LIST_DIR}/tests)
project_add_test(encoding_table_test
  SOURCES ${_encoding_tests}/EncodingTableTest.cpp ${_encoding_tests}/UnicodeCodecsTest.cpp
  LIBS markup_encoding)
if(WIN32)
  # The conversions depend on the ANSI code page: run them under 1252 and 936.
  project_add_test(text_converter_1252_test SOURCES ${_encoding_tests}/TextConverterTest.cpp ${_encoding_tests}/DetectUtf8SystemTest.cpp
    LIBS markup_encoding ENVIRONMENT LC_ALL=C.UTF-8 MARKUP_TEST_ACP=1252)
  project_add_test(text_converter_936_test SOURCES ${_encoding_tests}/TextConverterTest.cpp ${_encoding_tests}/DetectUtf8SystemTest.cpp
    LIBS markup_encoding ENVIRONMENT LC_ALL=zh_CN.UTF-8 MARKUP_TEST_ACP=936)
endif()
