# Run after tarv.dll is linked on 32-bit Windows, with DEF (the exports
# that ld wrote: "Name = Name@N @ordinal"), DLL and LIBRARY set. --kill-at
# gave the DLL plain names, but callers compiled against tarv.h refer to
# the stdcall names, Name@N: this import library links those to the plain
# names.
file(STRINGS "${DEF}" lines)
set(decorated "EXPORTS\n")
foreach(line IN LISTS lines)
  if(line MATCHES "^ *[A-Za-z0-9_]+ = ([A-Za-z0-9_]+@[0-9]+) (@[0-9]+)")
    string(APPEND decorated "    ${CMAKE_MATCH_1} ${CMAKE_MATCH_2}\n")
  endif()
endforeach()
file(WRITE "${DEF}.decorated" "${decorated}")
# The library holds its own path and dlltool's temporary names: both are
# made the same in every build.
get_filename_component(folder "${LIBRARY}" DIRECTORY)
get_filename_component(name "${LIBRARY}" NAME)
execute_process(COMMAND "${DLLTOOL}" --kill-at --deterministic-libraries
  --temp-prefix tarv --input-def "${DEF}.decorated" --dllname "${DLL}"
  --output-lib "${name}"
  WORKING_DIRECTORY "${folder}"
  COMMAND_ERROR_IS_FATAL ANY)
