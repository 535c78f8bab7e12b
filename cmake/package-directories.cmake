# Run by cpack once it has installed the files to pack, before it packs
# them: the directories get 0755, whatever umask they were made under.
# (CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS cannot do it: the umask
# still applies to what it asks for.)
file(GLOB_RECURSE directories LIST_DIRECTORIES true
     "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(directory IN LISTS directories)
  if(IS_DIRECTORY "${directory}")
    file(CHMOD "${directory}" PERMISSIONS OWNER_READ OWNER_WRITE
         OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()
