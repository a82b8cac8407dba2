# Encodings and code pages: the table and the codecs build everywhere, the conversions (system
# code-page calls) on Windows only.
add_library(markup_encoding STATIC
  ${CMAKE_CURRENT_LIST_DIR}/EncodingTable.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UnicodeCodecs.cpp)
if(WIN32)
  target_sources(markup_encoding PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/TextConverter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AnsiTraits.cpp)
endif()
target_include_directories(markup_encoding PUBLIC ${CMAKE_CURRENT_LIST_DIR})
project_warnings(markup_encoding)

set(_encoding_tests ${CMAKE_CURRENT_LIST_DIR}/tests)
project_add_test(encoding_test
  SOURCES
    ${_encoding_tests}/EncodingTableTest.cpp
    ${_encoding_tests}/UnicodeCodecsTest.cpp
    ${_encoding_tests}/FindDeclaredEncodingTest.cpp
  LIBS markup_encoding markup_core)
if(WIN32)
  # The conversions depend on the ANSI code page: run them under 1252 and 936.
  project_add_code_page_tests(text_converter
    SOURCES ${_encoding_tests}/TextConverterTest.cpp ${_encoding_tests}/DetectUtf8SystemTest.cpp
    LIBS markup_encoding)
endif()

# Markup files: load and save through the file stream (Windows: it converts with the system calls).
if(WIN32)
  add_library(markup_files STATIC
    ${CMAKE_CURRENT_LIST_DIR}/MarkupFileStream.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MarkupFile.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MarkupDocumentFiles.cpp)
  target_link_libraries(markup_files PUBLIC markup_encoding markup_core win32_common)
  project_warnings(markup_files)

  # Undeclared files without a mark depend on the ANSI code page: run under 1252 and 936.
  project_add_code_page_tests(markup_file
    SOURCES ${_encoding_tests}/MarkupFileTest.cpp ${_encoding_tests}/MarkupDocumentFileTest.cpp
    LIBS markup_files test_support)
  target_compile_definitions(markup_file_1252_test PRIVATE
    MARKUP_FIXTURES_DIR="${CMAKE_CURRENT_LIST_DIR}/tests/fixtures")
endif()
