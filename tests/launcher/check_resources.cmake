# Reads the resources back from pellandor.exe and checks the icon group,
# the manifest and the version block.
#   cmake -DWINDRES=... -DPROGRAM=.../pellandor.exe -P check_resources.cmake
execute_process(COMMAND ${WINDRES} -i ${PROGRAM} -O rc
  OUTPUT_VARIABLE rc ERROR_VARIABLE err RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "windres could not read ${PROGRAM}: ${err}")
endif()
set(expected
  "101 14 /\\* RT_GROUP_ICON \\*/"
  "1 24 /\\* RT_MANIFEST \\*/"
  "requestedExecutionLevel level=\"\"asInvoker\"\" uiAccess=\"\"false\"\""
  "PerMonitorV2"
  "35138b9a-5d96-4fbd-8e2d-a2440225f93a"
  "4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38"
  "1f676c76-80e1-4239-95bb-83d0f6d0da78"
  "8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a"
  "FILEVERSION 3, 0, 0, 2"
  "PRODUCTVERSION 3, 0, 0, 2"
  "VALUE \"FileVersion\", \"3.0.0.2\""
  "VALUE \"ProductVersion\", \"3.0.0.2\""
  "VALUE \"CompanyName\", \"Pellandor Team\""
  "VALUE \"ProductName\", \"pellandor\""
  "VALUE \"InternalName\", \"pellandor\""
  "VALUE \"OriginalFilename\", \"pellandor.exe\""
  "VALUE \"FileDescription\", \"Pellandor [^\"]+\"")
set(missing)
foreach(pattern IN LISTS expected)
  if(NOT rc MATCHES "${pattern}")
    list(APPEND missing "${pattern}")
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "pellandor.exe lacks: ${missing}")
endif()
message(STATUS "pellandor.exe resources: icon group 101, manifest, version block 3.0.0.2")
