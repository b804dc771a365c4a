# The 32-bit build (OMBRIX_M32=ON): the library runs on 32-bit x86, but gSOAP, libcurl, pugixml and
# Go cannot be installed for 32 bits beside their 64-bit packages here, so this build takes only the
# directories whose code needs nothing but Mox, the C++ library and threads. This list is the one
# place that says which: a directory not in it is left out of the 32-bit build.
set(OMBRIX_M32_DIRS
  mox
  platform
  util
  webservice
  inventory
  tests/inventory
  tests/mox
  tests/moxgen
  tests/platform
  tests/util
  tests/webservice
)

if(NOT CMAKE_SIZEOF_VOID_P EQUAL 4)
  message(FATAL_ERROR "OMBRIX_M32 needs a build directory of its own, configured with it from the start")
endif()

foreach(dir IN LISTS OMBRIX_M32_DIRS)
  add_subdirectory(${dir})
endforeach()

# A listed directory must not link what this build leaves out: say so now rather than as a missing
# -l or an incompatible 64-bit library at link time.
foreach(dir IN LISTS OMBRIX_M32_DIRS)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(libs ${target} LINK_LIBRARIES)
    get_target_property(interface_libs ${target} INTERFACE_LINK_LIBRARIES)
    foreach(lib IN LISTS libs interface_libs)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" lib "${lib}")
      if(lib MATCHES "^(-|\\$<)" OR lib MATCHES "-NOTFOUND$")
        continue()
      endif()
      if(NOT TARGET ${lib} OR lib MATCHES "^PkgConfig::")
        message(SEND_ERROR "${dir}: ${target} links ${lib}, which the 32-bit build (OMBRIX_M32) does "
                            "not have. Keep such targets out of the directories listed in "
                            "cmake/OmbrixM32.cmake, or guard them with if(NOT OMBRIX_M32).")
      endif()
    endforeach()
  endforeach()
endforeach()
