# pedalyard_add_subdirs(): adds every direct subfolder of the calling folder that has a
# CMakeLists.txt, so a new component only adds files inside its own folder.
macro(pedalyard_add_subdirs)
  file(GLOB _pedalyard_children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _pedalyard_children)
  foreach(_child ${_pedalyard_children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${_child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_child}/CMakeLists.txt)
      add_subdirectory(${_child})
    endif()
  endforeach()
endmacro()
