vantelora_fuzz(csv_reader_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/csv_reader_fuzz.cpp LIBS importdata)
vantelora_fuzz(xlsx_reader_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/xlsx_reader_fuzz.cpp LIBS importdata PkgConfig::LIBZIP)
target_include_directories(xlsx_reader_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/tests)
vantelora_fuzz(multipart_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/multipart_fuzz.cpp LIBS http)
