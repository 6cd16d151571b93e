# The application's texture-sharing wrappers (spout/), a library of their own so tests can link them;
# kept out of src/*.cpp so the application library's glob does not compile them a second time.
# Included from src/CMakeLists.txt, and by tests/spout while src/ does not include it.
if(TARGET quilspout)
  return()
endif()
add_library(quilspout STATIC ${CMAKE_CURRENT_LIST_DIR}/spout/SpoutLib.cpp
                             ${CMAKE_CURRENT_LIST_DIR}/spout/SpoutComponent.cpp)
target_include_directories(quilspout PUBLIC ${CMAKE_CURRENT_LIST_DIR}/spout)
target_link_libraries(quilspout PUBLIC spout of)
quil_warnings(quilspout)
