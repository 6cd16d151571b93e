# liboscpack-dev ships no CMake config: expose it as Oscpack::oscpack.
find_path(Oscpack_INCLUDE_DIR oscpack/osc/OscOutboundPacketStream.h)
find_library(Oscpack_LIBRARY oscpack)
include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Oscpack REQUIRED_VARS Oscpack_INCLUDE_DIR Oscpack_LIBRARY)
if(Oscpack_FOUND AND NOT TARGET Oscpack::oscpack)
  add_library(Oscpack::oscpack UNKNOWN IMPORTED)
  set_target_properties(Oscpack::oscpack PROPERTIES
    IMPORTED_LOCATION ${Oscpack_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${Oscpack_INCLUDE_DIR}/oscpack)
endif()
