# Debian's split OpenCV -dev packages ship no CMake config: find the headers and the
# modules we use and expose them as OpenCV::core, ::imgproc, ::videoio, ::imgcodecs.
find_path(OpenCVDebian_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4)
set(_ocv_required OpenCVDebian_INCLUDE_DIR)
foreach(mod core imgproc videoio imgcodecs)
  find_library(OpenCVDebian_${mod}_LIBRARY opencv_${mod})
  if(OpenCVDebian_${mod}_LIBRARY AND NOT TARGET OpenCV::${mod})
    add_library(OpenCV::${mod} UNKNOWN IMPORTED)
    set_target_properties(OpenCV::${mod} PROPERTIES
      IMPORTED_LOCATION ${OpenCVDebian_${mod}_LIBRARY}
      INTERFACE_INCLUDE_DIRECTORIES ${OpenCVDebian_INCLUDE_DIR})
  endif()
endforeach()
list(APPEND _ocv_required OpenCVDebian_core_LIBRARY OpenCVDebian_imgproc_LIBRARY OpenCVDebian_videoio_LIBRARY)
include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(OpenCVDebian REQUIRED_VARS ${_ocv_required})
