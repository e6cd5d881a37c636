vantelora_fuzz(json_reader_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/json_reader_fuzz.cpp LIBS json)
