# SPDX-License-Identifier: MIT
# The backend names HIDPREFS_EVENT_SYSTEM and --backend take, in one table:
# the platform's lookup, the command's check of --backend, the shell
# completions and the tests' list of names are all made from it.
#
# Each session backend as NAME=MODULE (the module under hidprefs-1/sessions/
# that serves it), in the order the names are offered to people.
set(HIDPREFS_SESSION_BACKENDS
  gnome=gsettings.so cinnamon=gsettings.so mate=gsettings.so kde=kde.so sway=sway.so
  xfce=xfce.so lxqt=lxqt.so x11=x11.so)
# Other names of a session backend, as ALIAS=NAME: offered right after it.
set(HIDPREFS_SESSION_ALIASES desktop=gnome)

# Every name, the two that are not sessions first and each session's other
# names right after it: as a list, as C++ rows and as words for the shells.
set(HIDPREFS_BACKEND_NAMES auto local)
set(HIDPREFS_SESSION_ROWS "")
set(HIDPREFS_SESSION_ALIAS_ROWS "")
set(HIDPREFS_BACKEND_NAME_ROWS "\"auto\", \"local\"")
# As help says them: "auto, local, gnome (desktop), cinnamon, ...".
set(HIDPREFS_BACKEND_PROSE "auto, local")
foreach(row ${HIDPREFS_SESSION_BACKENDS})
  string(REPLACE "=" ";" pair ${row})
  list(GET pair 0 session)
  list(GET pair 1 module)
  list(APPEND HIDPREFS_BACKEND_NAMES ${session})
  string(APPEND HIDPREFS_SESSION_ROWS "    {\"${session}\", \"${module}\"},\n")
  string(APPEND HIDPREFS_BACKEND_NAME_ROWS ", \"${session}\"")
  string(APPEND HIDPREFS_BACKEND_PROSE ", ${session}")
  set(aliases "")
  foreach(alias_row ${HIDPREFS_SESSION_ALIASES})
    string(REPLACE "=" ";" alias_pair ${alias_row})
    list(GET alias_pair 0 alias)
    list(GET alias_pair 1 target)
    if(target STREQUAL session)
      list(APPEND HIDPREFS_BACKEND_NAMES ${alias})
      string(APPEND HIDPREFS_SESSION_ALIAS_ROWS "    {\"${alias}\", \"${session}\"},\n")
      string(APPEND HIDPREFS_BACKEND_NAME_ROWS ", \"${alias}\"")
      list(APPEND aliases ${alias})
    endif()
  endforeach()
  if(aliases)
    list(JOIN aliases ", " aliases)
    string(APPEND HIDPREFS_BACKEND_PROSE " (${aliases})")
  endif()
endforeach()
list(JOIN HIDPREFS_BACKEND_NAMES " " HIDPREFS_BACKEND_WORDS)
# As the manual says them: "*auto*, *local*, *gnome* (also *desktop*), ...
# or *x11*".
string(REGEX REPLACE "([a-z0-9]+)" "*\\1*" HIDPREFS_BACKEND_MAN "${HIDPREFS_BACKEND_PROSE}")
string(REPLACE "(" "(also " HIDPREFS_BACKEND_MAN "${HIDPREFS_BACKEND_MAN}")
string(REGEX REPLACE ", ([^,]+)$" " or \\1" HIDPREFS_BACKEND_MAN "${HIDPREFS_BACKEND_MAN}")

# The C++ table, for the platform and the command alike.
configure_file(${CMAKE_CURRENT_LIST_DIR}/session_table.h.in
               ${PROJECT_BINARY_DIR}/generated/backends/session_table.h @ONLY)
add_library(hidprefs-session-table INTERFACE)
target_include_directories(hidprefs-session-table INTERFACE ${PROJECT_BINARY_DIR}/generated)
