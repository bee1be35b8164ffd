# The names the host and the page share (host/contract.json) and the version
# (host/quellin.json), read once at configure time and filled into the files
# that need them. Editing either file configures the build again.

# Sets a variable for each name of the contract (QUELLIN_APP_SCHEME, ...) and
# QUELLIN_VERSION, in the caller's scope.
macro(quellin_read_contract contract config)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${contract} ${config})
  file(READ ${contract} _qn_contract)
  string(JSON _qn_names GET "${_qn_contract}" names)
  string(JSON _qn_count LENGTH "${_qn_names}")
  math(EXPR _qn_last "${_qn_count} - 1")
  set(QUELLIN_CONTRACT_NAMES QUELLIN_VERSION)
  foreach(_qn_i RANGE ${_qn_last})
    string(JSON _qn_key MEMBER "${_qn_names}" ${_qn_i})
    string(JSON ${_qn_key} GET "${_qn_names}" ${_qn_key})
    list(APPEND QUELLIN_CONTRACT_NAMES ${_qn_key})
  endforeach()
  file(READ ${config} _qn_config)
  string(JSON QUELLIN_VERSION GET "${_qn_config}" version)
endmacro()

# Fills the contract's names into `text` (written @NAME@) and stores the result
# in `out`. A name the contract lacks stops the configuration, where CMake alone
# would silently put an empty string.
function(quellin_fill_names text out what)
  string(REGEX MATCHALL "@QUELLIN_[A-Z0-9_]+@" used "${text}")
  foreach(token IN LISTS used)
    string(REPLACE "@" "" name "${token}")
    if(NOT name IN_LIST QUELLIN_CONTRACT_NAMES)
      message(FATAL_ERROR "${what} names ${token}, which host/contract.json does not define")
    endif()
  endforeach()
  string(CONFIGURE "${text}" filled @ONLY)
  set(${out} "${filled}" PARENT_SCOPE)
endfunction()

# Writes `text` to `out` unless it holds that text already, so that an
# unchanged output keeps its time stamp and nothing is rebuilt.
function(quellin_write_if_changed out text)
  if(EXISTS ${out})
    file(READ ${out} old)
    if(old STREQUAL text)
      return()
    endif()
  endif()
  file(WRITE ${out} "${text}")
endfunction()

# Copies `in` to `out` with the names filled in.
function(quellin_fill_file in out)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${in})
  file(READ ${in} text)
  quellin_fill_names("${text}" filled ${in})
  quellin_write_if_changed(${out} "${filled}")
endfunction()
