# What `cmake --install` places, for a host agent that links the library from outside this tree:
#
#   <libdir>/libombrix.so, libmox.so, libombrix_platform.so    (SONAME lib<name>.so.0.1)
#   <bindir>/ombrix-agent                                       (RPATH: $ORIGIN to <libdir>)
#   <includedir>/ombrix/<folder>/<header>.h                     public headers, hand-written and generated
#   <datadir>/ombrix/schema/<folder>/<unit>.mox                 the library's schemas
#   <libdir>/cmake/ombrix/                                      find_package(ombrix CONFIG): ombrix::ombrix
#   <libdir>/pkgconfig/ombrix.pc
#
# Public headers are found by what a host agent includes: the front headers, the generated unit
# headers, the framework runtime's and the platform stand-ins' headers, and everything these
# include from the tree (cmake/OmbrixInstallHeaders.cmake walks them at install time, when the
# generated headers exist). A header under internal/ or of the vim25 binding reached that way
# fails the install: it would make a private header part of the interface.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(OMBRIX_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/ombrix)
set(OMBRIX_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/ombrix)
set(OMBRIX_INSTALL_SCHEMADIR ${CMAKE_INSTALL_DATADIR}/ombrix/schema)
set(OMBRIX_LIBRARIES ombrix mox ombrix_platform)

# The units of a shared library made by ombrix_shared_library: its linked parts that carry schemas.
function(ombrix_library_schemas out)
  set(schemas)
  foreach(library IN LISTS ARGN)
    get_target_property(parts ${library} LINK_LIBRARIES)
    foreach(part IN LISTS parts)
      if(TARGET ${part})
        get_target_property(part_schemas ${part} MOXGEN_SCHEMAS)
        if(part_schemas)
          list(APPEND schemas ${part_schemas})
        endif()
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES schemas)
  set(${out} ${schemas} PARENT_SCOPE)
endfunction()

function(ombrix_install)
  # 0.x: no compatibility promise between minor versions, so the minor version is in the SONAME.
  set(soversion ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
  # The three libraries lie side by side in <libdir>; the agent finds them from <bindir>.
  file(RELATIVE_PATH bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
  foreach(library IN LISTS OMBRIX_LIBRARIES)
    set_target_properties(${library} PROPERTIES
      VERSION ${PROJECT_VERSION} SOVERSION ${soversion} INSTALL_RPATH "$ORIGIN")
    target_include_directories(${library} INTERFACE $<INSTALL_INTERFACE:${OMBRIX_INSTALL_INCLUDEDIR}>)
    target_compile_features(${library} INTERFACE cxx_std_20)
  endforeach()
  set_target_properties(ombrix_platform PROPERTIES EXPORT_NAME platform)
  set_target_properties(ombrix-agent PROPERTIES INSTALL_RPATH "$ORIGIN/${bin_to_lib}")

  install(TARGETS ${OMBRIX_LIBRARIES} EXPORT ombrixTargets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(TARGETS ombrix-agent RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(EXPORT ombrixTargets NAMESPACE ombrix:: DESTINATION ${OMBRIX_INSTALL_CMAKEDIR})

  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/ombrixConfig.cmake.in
                                ${PROJECT_BINARY_DIR}/ombrixConfig.cmake
                                INSTALL_DESTINATION ${OMBRIX_INSTALL_CMAKEDIR})
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/ombrixConfigVersion.cmake
                                   COMPATIBILITY SameMinorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/ombrixConfig.cmake ${PROJECT_BINARY_DIR}/ombrixConfigVersion.cmake
          DESTINATION ${OMBRIX_INSTALL_CMAKEDIR})

  # pkg-config: the prefix is found from the file's own place, so an install moved or made with
  # --prefix still points at itself.
  file(RELATIVE_PATH pc_to_prefix /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
  string(REGEX REPLACE "/$" "" pc_to_prefix ${pc_to_prefix})
  set(OMBRIX_PC_PREFIX "\${pcfiledir}/${pc_to_prefix}")
  configure_file(${PROJECT_SOURCE_DIR}/ombrix.pc.in ${PROJECT_BINARY_DIR}/ombrix.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/ombrix.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

  # Schemas, and from each the generated header of its unit.
  ombrix_library_schemas(schemas ${OMBRIX_LIBRARIES})
  set(roots vcenter/Ombrix.h vshield/Draskel.h)
  foreach(schema IN LISTS schemas)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${schema})
    get_filename_component(dir ${rel} DIRECTORY)
    get_filename_component(unit ${rel} NAME_WE)
    install(FILES ${schema} DESTINATION ${OMBRIX_INSTALL_SCHEMADIR}/${dir})
    list(APPEND roots ${dir}/${unit}.h)
  endforeach()
  # The framework runtime and the platform stand-ins are used directly by a host agent.
  foreach(dir mox platform)
    file(GLOB headers RELATIVE ${PROJECT_SOURCE_DIR} CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.h)
    list(APPEND roots ${headers})
  endforeach()

  install(CODE "
    set(OMBRIX_HEADER_ROOTS \"${roots}\")
    set(OMBRIX_HEADER_SEARCH \"${PROJECT_SOURCE_DIR};${MOXGEN_OUT_DIR}\")
    set(OMBRIX_HEADER_DESTINATION \"${OMBRIX_INSTALL_INCLUDEDIR}\")
    include(\"${PROJECT_SOURCE_DIR}/cmake/OmbrixInstallHeaders.cmake\")")
endfunction()

ombrix_install()
