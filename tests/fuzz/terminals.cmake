vantelora_fuzz(firmware_parse_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/firmware_parse_fuzz.cpp ${CMAKE_SOURCE_DIR}/src/httpapi/terminal/firmware_image.cpp
  LIBS util platform)
vantelora_fuzz(range_header_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/range_header_fuzz.cpp LIBS http)
