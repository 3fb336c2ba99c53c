# FACTORIAL_RELEASE_TIME: the time that the release tarball's entries and
# the manual page's date carry, in seconds since 1970.  It is the
# SOURCE_DATE_EPOCH of the environment when that is set, or else the time of
# the last commit, or else (a source tree without its history, such as one
# that git archive packed, which gives each file the commit's time) the time
# of main.cpp.  FACTORIAL_RELEASE_DATE is the same time as a date.
#
# The checkout may belong to another user, as a bind mount in a container
# does.  git refuses such a checkout, because its configuration can name
# programs for git to run (hooks, an fsmonitor, a pager, a fetch of a
# missing object through a command of its own).  So git is never run on the
# checkout: HEAD is resolved here, and git reads the commit through a git
# folder of the build's own, which borrows the checkout's objects and has no
# configuration.

# Sets COMMIT to the commit that HEAD names in the checkout at SOURCE (a
# 40- or 64-digit object id), and OBJECTS to the folder of its objects; or
# COMMIT to "" and WHY to the reason.  READ is the files that it read, which
# a new commit changes.  A worktree's .git is a file that points at its own
# git folder, whose commondir names the shared one.
function(_factorial_head_commit source commit_var objects_var why_var read_var)
  set(${commit_var} "" PARENT_SCOPE)
  set(${read_var} "" PARENT_SCOPE)
  set(git_dir ${source}/.git)
  set(read "")
  if(NOT IS_DIRECTORY ${git_dir})
    set(read ${git_dir})
    file(READ ${git_dir} link)
    if(NOT link MATCHES "^gitdir: ([^\n]+)")
      set(${why_var} "${git_dir} is neither a git folder nor a gitdir: line" PARENT_SCOPE)
      return()
    endif()
    get_filename_component(git_dir "${CMAKE_MATCH_1}" ABSOLUTE BASE_DIR ${source})
  endif()
  set(common_dir ${git_dir})
  if(EXISTS ${git_dir}/commondir)
    file(STRINGS ${git_dir}/commondir common LIMIT_COUNT 1)
    get_filename_component(common_dir "${common}" ABSOLUTE BASE_DIR ${git_dir})
  endif()

  # HEAD holds an object id, or "ref: NAME"; a ref is a file of its own,
  # below the worktree's folder or the shared one, or a line of packed-refs.
  set(name HEAD)
  foreach(step RANGE 5)
    set(value "")
    foreach(dir IN ITEMS ${git_dir} ${common_dir})
      if(NOT value AND EXISTS ${dir}/${name} AND NOT IS_DIRECTORY ${dir}/${name})
        file(STRINGS ${dir}/${name} value LIMIT_COUNT 1)
        list(APPEND read ${dir}/${name})
      endif()
    endforeach()
    if(NOT value AND EXISTS ${common_dir}/packed-refs)
      list(APPEND read ${common_dir}/packed-refs)
      file(STRINGS ${common_dir}/packed-refs lines REGEX "^[0-9a-f]+ ")
      foreach(line IN LISTS lines)
        if(line MATCHES "^([0-9a-f]+) (.*)$" AND CMAKE_MATCH_2 STREQUAL name)
          set(value ${CMAKE_MATCH_1})
        endif()
      endforeach()
    endif()
    string(LENGTH "${value}" digits)
    if(value MATCHES "^ref: (.+)$")
      set(name ${CMAKE_MATCH_1})
    elseif(value MATCHES "^[0-9a-f]+$" AND (digits EQUAL 40 OR digits EQUAL 64))
      # HEAD's log grows with every commit, even where the branch's ref
      # sits in packed-refs and the commit writes it to a file of its own.
      if(EXISTS ${git_dir}/logs/HEAD)
        list(APPEND read ${git_dir}/logs/HEAD)
      endif()
      set(${read_var} ${read} PARENT_SCOPE)
      set(${commit_var} ${value} PARENT_SCOPE)
      set(${objects_var} ${common_dir}/objects PARENT_SCOPE)
      return()
    else()
      set(${why_var} "HEAD names ${name}, which ${git_dir} does not hold (a branch without a commit?)"
          PARENT_SCOPE)
      set(${read_var} ${read} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${why_var} "HEAD names refs that name each other in a loop" PARENT_SCOPE)
endfunction()

# Sets TIME to the commit time of the checkout at SOURCE, or to "" and WHY
# to the reason.  A new commit makes configure run again.
function(_factorial_commit_time source time_var why_var)
  set(${time_var} "" PARENT_SCOPE)
  _factorial_head_commit(${source} commit objects why read)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${read})
  if(NOT commit)
    set(${why_var} "${why}" PARENT_SCOPE)
    return()
  endif()
  find_package(Git QUIET)
  if(NOT GIT_FOUND)
    set(${why_var} "git is not installed (Debian: git)" PARENT_SCOPE)
    return()
  endif()

  set(own ${CMAKE_BINARY_DIR}/CMakeFiles/release-time.git)
  file(REMOVE_RECURSE ${own})
  file(MAKE_DIRECTORY ${own}/refs ${own}/objects/info)
  file(WRITE ${own}/HEAD "${commit}\n")
  file(WRITE ${own}/objects/info/alternates "${objects}\n")
  string(LENGTH "${commit}" digits)
  if(digits EQUAL 64)
    file(WRITE ${own}/config "[core]\n\trepositoryformatversion = 1\n[extensions]\n\tobjectformat = sha256\n")
  else()
    file(WRITE ${own}/config "[core]\n\trepositoryformatversion = 0\n")
  endif()
  # Variables that would point git back at the checkout's own folders.
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env --unset=GIT_COMMON_DIR --unset=GIT_OBJECT_DIRECTORY
            ${GIT_EXECUTABLE} --no-pager --git-dir=${own} cat-file commit ${commit}
    WORKING_DIRECTORY ${own}
    RESULT_VARIABLE status
    OUTPUT_VARIABLE text
    ERROR_VARIABLE error)
  file(REMOVE_RECURSE ${own})
  if(NOT status EQUAL 0)
    string(STRIP "${error}" error)
    set(${why_var} "git cannot read the commit ${commit}: ${error}" PARENT_SCOPE)
  elseif(NOT text MATCHES "\ncommitter [^\n]* ([0-9]+) [-+][0-9]+\n")
    set(${why_var} "the commit ${commit} has no committer line that gives a time" PARENT_SCOPE)
  else()
    set(${time_var} ${CMAKE_MATCH_1} PARENT_SCOPE)
  endif()
endfunction()

if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(FACTORIAL_RELEASE_TIME "$ENV{SOURCE_DATE_EPOCH}")
elseif(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/.git)
  _factorial_commit_time(${CMAKE_CURRENT_SOURCE_DIR} FACTORIAL_RELEASE_TIME why)
  if(NOT FACTORIAL_RELEASE_TIME)
    file(TIMESTAMP ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp FACTORIAL_RELEASE_TIME "%s" UTC)
    message(WARNING "The release time cannot be the last commit's time: ${why}.  It is "
                    "main.cpp's modification time instead, so a release made here differs "
                    "from one that another checkout of the same commit makes.  To match them, "
                    "configure again with SOURCE_DATE_EPOCH set to the commit's time "
                    "(git log -1 --format=%ct).")
  endif()
else()
  file(TIMESTAMP ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp FACTORIAL_RELEASE_TIME "%s" UTC)
endif()
if(NOT FACTORIAL_RELEASE_TIME MATCHES "^[0-9]+$")
  message(FATAL_ERROR "SOURCE_DATE_EPOCH must be a number of seconds, not '${FACTORIAL_RELEASE_TIME}'")
endif()

# string(TIMESTAMP) gives the time that SOURCE_DATE_EPOCH holds, when set:
# set it for that one call where the environment lacks it.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  string(TIMESTAMP FACTORIAL_RELEASE_DATE "%Y-%m-%d" UTC)
else()
  set(ENV{SOURCE_DATE_EPOCH} ${FACTORIAL_RELEASE_TIME})
  string(TIMESTAMP FACTORIAL_RELEASE_DATE "%Y-%m-%d" UTC)
  unset(ENV{SOURCE_DATE_EPOCH})
endif()
