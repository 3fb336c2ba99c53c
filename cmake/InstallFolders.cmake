# factorial_install_folders(COMPONENT DESTINATION...)
#   At install time, before the files go in, makes each DESTINATION
#   (below the install prefix, or absolute) and any folder above it that
#   does not exist yet, and gives each folder it makes the mode 755, so
#   that every user can reach what is installed there.  Folders that exist
#   already keep their modes.
#
# CMake gives the installed files their modes itself (644, 755 for a
# program), but makes the folders that they need with mkdir(2), which takes
# the installing user's umask off the mode asked for: under umask 077 even
# CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS, or cmake --install
# --default-directory-permissions, gives 700.  A chmod after the mkdir does
# not depend on the umask.
function(factorial_install_folders component)
  set(destinations "")
  foreach(destination IN LISTS ARGN)
    string(APPEND destinations " [==[${destination}]==]")
  endforeach()
  string(CONFIGURE [[
foreach(destination IN ITEMS @destinations@)
  if(NOT IS_ABSOLUTE "${destination}")
    set(destination "${CMAKE_INSTALL_PREFIX}/${destination}")
  endif()
  get_filename_component(destination "$ENV{DESTDIR}${destination}" ABSOLUTE)
  set(made "")
  set(folder "${destination}")
  while(NOT EXISTS "${folder}")
    list(APPEND made "${folder}")
    get_filename_component(folder "${folder}" DIRECTORY)
  endwhile()
  if(made)
    file(MAKE_DIRECTORY "${destination}")
    file(CHMOD ${made} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
         GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()
]] code @ONLY)
  install(CODE "${code}" COMPONENT ${component})
endfunction()
