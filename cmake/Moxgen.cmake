# Schema-to-C++ rule. A unit is one schema file declaring its types in the type language; moxgen
# writes its header and source into the build tree (${MOXGEN_OUT_DIR}, mirroring the source
# tree) and the unit becomes an object library together with its hand-written sources, to be
# linked into one shared library (cmake/OmbrixLibrary.cmake) or, for a test's own unit, into the
# test program:
#
#   moxgen_add_unit(TARGET inventory SCHEMA Inventory.mox
#                   [SOURCES hand-written .cpp files...]
#                   [DEPENDS other unit targets whose schemas it imports...]
#                   [LIBS other libraries...])
#
# Code includes the generated header by its path in the source tree: "inventory/Inventory.h".

set(MOXGEN_DIR ${PROJECT_SOURCE_DIR}/tools/moxgen)
set(MOXGEN_OUT_DIR ${PROJECT_BINARY_DIR}/gen)
file(GLOB_RECURSE MOXGEN_TOOL_SOURCES CONFIGURE_DEPENDS ${MOXGEN_DIR}/moxgen.py ${MOXGEN_DIR}/moxgen/*.py)

function(moxgen_add_unit)
  cmake_parse_arguments(U "" "TARGET;SCHEMA" "SOURCES;DEPENDS;LIBS" ${ARGN})
  if(NOT U_TARGET OR NOT U_SCHEMA)
    message(FATAL_ERROR "moxgen_add_unit needs TARGET and SCHEMA")
  endif()
  get_filename_component(schema ${U_SCHEMA} ABSOLUTE)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${schema})
  get_filename_component(dir ${rel} DIRECTORY)
  get_filename_component(unit ${rel} NAME_WE)
  set(header ${MOXGEN_OUT_DIR}/${dir}/${unit}.h)
  set(source ${MOXGEN_OUT_DIR}/${dir}/${unit}.mox.cpp)

  # The schemas this unit may import: its own and those of the units it depends on.
  set(schemas ${schema})
  foreach(dep IN LISTS U_DEPENDS)
    get_target_property(dep_schemas ${dep} MOXGEN_SCHEMAS)
    if(NOT dep_schemas)
      message(FATAL_ERROR "moxgen_add_unit(${U_TARGET}): ${dep} is not a moxgen unit")
    endif()
    list(APPEND schemas ${dep_schemas})
  endforeach()
  list(REMOVE_DUPLICATES schemas)

  add_custom_command(
    OUTPUT ${header} ${source}
    COMMAND ${Python3_EXECUTABLE} -B ${MOXGEN_DIR}/moxgen.py
            --source-root ${PROJECT_SOURCE_DIR} --out-dir ${MOXGEN_OUT_DIR} ${rel}
    DEPENDS ${schemas} ${MOXGEN_TOOL_SOURCES}
    COMMENT "moxgen ${rel}"
    VERBATIM)

  add_library(${U_TARGET} OBJECT ${header} ${source} ${U_SOURCES})
  target_include_directories(${U_TARGET} PUBLIC ${MOXGEN_OUT_DIR} ${PROJECT_SOURCE_DIR})
  target_link_libraries(${U_TARGET} PUBLIC mox ${U_DEPENDS} ${U_LIBS})
  set_target_properties(${U_TARGET} PROPERTIES MOXGEN_SCHEMAS "${schemas}")
endfunction()
