# Shared libraries made of object libraries, and the rule that no program links the same code
# twice.
#
#   ombrix_shared_library(NAME PARTS part1 part2 ... [PUBLIC libs...])
#
# makes lib<name>.so of the parts' objects, linked in the order given: the order of the units'
# blocks in the type-name section, and the order in which the static initialisers without a
# priority run when the library is loaded (a unit with a start rank starts by its rank instead,
# mox/UnitStartup.h). A part is an OBJECT library (a moxgen
# unit or a plain one) that belongs to exactly one shared library; programs link the shared
# library, never a part (ombrix_check_single_copy enforces it): a second copy of a part would bring
# a second copy of its process-wide state.

# What every shared library of the tree is built with: calls inside it to its own functions stay
# direct (and may be inlined) instead of going through the PLT, as the library does not support
# interposing its functions; and, outside the sanitizers (whose runtime the program brings),
# every symbol it uses must be found in the libraries it links.
function(ombrix_shared_library_options target)
  target_compile_options(${target} PRIVATE -fno-semantic-interposition)
  if(NOT OMBRIX_SANITIZE)
    target_link_options(${target} PRIVATE LINKER:--no-undefined)
  endif()
endfunction()

function(ombrix_shared_library name)
  cmake_parse_arguments(L "" "" "PARTS;PUBLIC" ${ARGN})
  add_library(${name} SHARED)
  set_target_properties(${name} PROPERTIES LINKER_LANGUAGE CXX)
  foreach(part IN LISTS L_PARTS)
    get_target_property(type ${part} TYPE)
    if(NOT type STREQUAL "OBJECT_LIBRARY")
      message(FATAL_ERROR "ombrix_shared_library(${name}): ${part} is not an object library")
    endif()
    get_target_property(owner ${part} OMBRIX_SHARED_LIBRARY)
    if(owner)
      message(FATAL_ERROR "ombrix_shared_library(${name}): ${part} is already part of ${owner}")
    endif()
    set_target_properties(${part} PROPERTIES OMBRIX_SHARED_LIBRARY ${name})
    target_compile_options(${part} PRIVATE -fno-semantic-interposition)
  endforeach()
  ombrix_shared_library_options(${name})
  # PRIVATE: the parts' objects are linked here; what they need at link time follows them, while
  # users of the library get only what it states PUBLIC.
  target_link_libraries(${name} PRIVATE ${L_PARTS} PUBLIC ${L_PUBLIC})
  # The headers of the parts, hand-written and generated, stay usable by the library's users (an
  # installed library has them in one include folder instead: cmake/OmbrixInstall.cmake).
  target_include_directories(${name} PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}> $<BUILD_INTERFACE:${MOXGEN_OUT_DIR}>)
endfunction()

# Fails the configuration when any target other than its shared library links a part: such a
# program would hold the part's code twice, once of its own and once in the shared library.
function(ombrix_check_single_copy)
  set(dirs ${PROJECT_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "OBJECT_LIBRARY" OR type STREQUAL "UTILITY")
        continue()
      endif()
      get_target_property(libs ${target} LINK_LIBRARIES)
      foreach(lib IN LISTS libs)
        if(TARGET ${lib})
          get_target_property(owner ${lib} OMBRIX_SHARED_LIBRARY)
          if(owner AND NOT owner STREQUAL target)
            message(FATAL_ERROR "${target} links ${lib}, which is part of ${owner}: link ${owner} instead")
          endif()
        endif()
      endforeach()
    endforeach()
  endwhile()
endfunction()
