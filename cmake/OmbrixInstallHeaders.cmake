# Install-time part of cmake/OmbrixInstall.cmake: installs the public headers, that is the roots
# and every header of the tree they include, directly or not, each at its include path under
# ${CMAKE_INSTALL_PREFIX}/${OMBRIX_HEADER_DESTINATION}.
#
#   OMBRIX_HEADER_ROOTS        include paths ("vcenter/Ombrix.h") to start from
#   OMBRIX_HEADER_SEARCH       folders an include path is looked up in: the source tree, the generated tree
#   OMBRIX_HEADER_DESTINATION  the include folder, relative to the prefix
#
# A quoted include found in neither folder is the system's (the compiler falls back to it too). A
# private header reached from a public one stops the install, naming the header that includes it.

# The install script runs under CMake's oldest policies; this one wants today's.
cmake_policy(PUSH)
cmake_policy(VERSION 3.25)

set(todo ${OMBRIX_HEADER_ROOTS})
set(done)
while(todo)
  list(POP_FRONT todo header)
  if(header IN_LIST done)
    continue()
  endif()
  list(APPEND done ${header})

  # internal/ folders, the vim25 binding and gSOAP stay out of what a host agent compiles.
  string(REGEX MATCH "(^|/)internal/|^vim25/|^(stdsoap2|soapH|soapStub)\\.h$" private "${header}")
  if(private)
    message(FATAL_ERROR "${header} is private but the public header ${from_${header}} includes it")
  endif()

  set(path)
  foreach(dir IN LISTS OMBRIX_HEADER_SEARCH)
    if(EXISTS ${dir}/${header})
      set(path ${dir}/${header})
      break()
    endif()
  endforeach()
  if(NOT path)
    if(header IN_LIST OMBRIX_HEADER_ROOTS)
      message(FATAL_ERROR "public header ${header} not found in ${OMBRIX_HEADER_SEARCH} (is the build complete?)")
    endif()
    continue()
  endif()

  get_filename_component(dir ${header} DIRECTORY)
  file(INSTALL ${path} DESTINATION ${CMAKE_INSTALL_PREFIX}/${OMBRIX_HEADER_DESTINATION}/${dir})

  file(STRINGS ${path} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" included "${line}")
    if(NOT included IN_LIST done)
      if(NOT DEFINED from_${included})
        set(from_${included} ${header})
      endif()
      list(APPEND todo ${included})
    endif()
  endforeach()
endwhile()

cmake_policy(POP)
