# Windows specifics of the build, applied once every target exists.

# Hosts load the library by its module name, trevanix.dll (no "lib" prefix);
# the import library stays libtrevanix.dll.a.
set_target_properties(trevanix PROPERTIES PREFIX "")

# Windows looks for a program's DLLs in the program's own folder: every
# program and DLL of the project goes to bin/, beside trevanix.dll.
function(trevanix_collect_binaries dir out)
  set(found)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "EXECUTABLE" OR type STREQUAL "SHARED_LIBRARY")
      list(APPEND found ${t})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    trevanix_collect_binaries(${sub} sub_found)
    list(APPEND found ${sub_found})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

trevanix_collect_binaries(${PROJECT_SOURCE_DIR} _trevanix_binaries)
foreach(t IN LISTS _trevanix_binaries)
  get_target_property(dir ${t} RUNTIME_OUTPUT_DIRECTORY)
  if(NOT dir)
    set_target_properties(${t} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
  endif()
endforeach()
