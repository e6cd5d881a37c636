vantelora_fuzz(http_request_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/http_request_fuzz.cpp LIBS http)
