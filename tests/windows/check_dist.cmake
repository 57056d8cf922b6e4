# Checks the images of the Windows build in dist/:
#   cmake -DDIST=dir -DOBJDUMP=objdump -DWINDRES=windres -DLANGUAGES=en,de,... -P check_dist.cmake
# - dist/ holds exactly migrate.exe, qvnmui.dll, capture.exe and Resource/<lang>/migratUI.DLL;
# - every image is PE32 for the Windows GUI subsystem, version 4.0;
# - migrate.exe, qvnmui.dll and capture.exe import only system DLLs (migrate.exe also
#   qvnmui.dll, the four functions by name), never a runtime DLL of the
#   toolchain; qvnmui.dll exports exactly the four names, undecorated;
# - migrate.exe has its version block and the asInvoker manifest;
# - each resource module is a string table with no code and no imports.
cmake_minimum_required(VERSION 3.20)

foreach(var DIST OBJDUMP WINDRES LANGUAGES)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()
string(REPLACE "," ";" LANGUAGES "${LANGUAGES}")

# Each failed check is reported and the others still run; any of them makes
# the script end with a non-zero status.
macro(fail text)
  message(SEND_ERROR "${text}")
endmacro()

# DLLs of the system that the tool and its message library may import.
set(SYSTEM_DLLS kernel32.dll user32.dll gdi32.dll advapi32.dll shell32.dll ole32.dll oleaut32.dll msvcrt.dll
    version.dll shlwapi.dll comctl32.dll)
set(QVNMUI_EXPORTS QVNMUI_FormatMessageA QVNMUI_LoadResourceLibraryW QVNMUI_MessageBoxA QVNMUI_ParseCommandLineA)

# ---------------------------------------------------------------- the file list
set(expected migrate.exe qvnmui.dll capture.exe)
foreach(lang ${LANGUAGES})
  list(APPEND expected Resource/${lang}/migratUI.DLL)
endforeach()
file(GLOB_RECURSE present RELATIVE ${DIST} ${DIST}/*)
list(SORT expected)
list(SORT present)
if(NOT present STREQUAL expected)
  fail("dist/ holds [${present}], expected [${expected}]")
endif()

function(read_headers image out)
  execute_process(COMMAND ${OBJDUMP} -p ${image} OUTPUT_VARIABLE text ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    fail("${OBJDUMP} -p ${image}: ${err}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The imported DLL names, lower case, and for one of them the imported names.
function(imported_dlls headers out)
  string(REGEX MATCHALL "DLL Name: [^\n]+" lines "${headers}")
  set(names)
  foreach(line ${lines})
    string(REGEX REPLACE "DLL Name: " "" name "${line}")
    string(STRIP "${name}" name)
    string(TOLOWER "${name}" name)
    list(APPEND names ${name})
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

function(names_imported_from headers dll out)
  # objdump lists each DLL's imports as "vma hint name" lines after its name.
  string(REGEX MATCH "DLL Name: ${dll}\n[^\n]*\n(\t[0-9a-f]+\t +[0-9]+ +[^\n]+\n)+" block "${headers}")
  string(REGEX MATCHALL "\t[0-9a-f]+\t +[0-9]+ +[^\n]+" lines "${block}")
  set(names)
  foreach(line ${lines})
    string(REGEX REPLACE "^\t[0-9a-f]+\t +[0-9]+ +" "" name "${line}")
    string(STRIP "${name}" name)
    list(APPEND names ${name})
  endforeach()
  list(SORT names)
  set(${out} ${names} PARENT_SCOPE)
endfunction()

function(check_pe image headers)
  if(NOT headers MATCHES "file format pei-i386")
    fail("${image}: not a 32-bit PE image")
  endif()
  if(NOT headers MATCHES "Magic[\t ]+010b[\t ]+\\(PE32\\)")
    fail("${image}: optional header is not PE32")
  endif()
  if(NOT headers MATCHES "Subsystem[\t ]+00000002[\t ]+\\(Windows GUI\\)")
    fail("${image}: not for the Windows GUI subsystem")
  endif()
  if(NOT headers MATCHES "MajorSubsystemVersion[\t ]+4\n" OR NOT headers MATCHES "MinorSubsystemVersion[\t ]+0\n")
    fail("${image}: subsystem version is not 4.0")
  endif()
endfunction()

# A program of its own: its image is not marked as a DLL.
function(check_program image headers)
  string(REGEX MATCH "\nCharacteristics 0x([0-9a-f]+)" unused "${headers}")
  math(EXPR is_dll "0x${CMAKE_MATCH_1} & 0x2000")
  if(NOT is_dll EQUAL 0)
    fail("${image}: marked as a DLL")
  endif()
endfunction()

function(check_imports image headers allowed)
  imported_dlls("${headers}" dlls)
  foreach(dll ${dlls})
    if(dll MATCHES "^(libgcc|libstdc\\+\\+|libwinpthread)")
      fail("${image}: imports the toolchain runtime ${dll}")
    elseif(NOT dll IN_LIST allowed)
      fail("${image}: imports ${dll}, not a system DLL")
    endif()
  endforeach()
  message(STATUS "${image}: imports ${dlls}")
endfunction()

# ---------------------------------------------------------------- migrate.exe
set(exe ${DIST}/migrate.exe)
if(EXISTS ${exe})
  read_headers(${exe} headers)
  check_pe(${exe} "${headers}")
  check_program(${exe} "${headers}")
  check_imports(${exe} "${headers}" "${SYSTEM_DLLS};qvnmui.dll")
  names_imported_from("${headers}" qvnmui.dll names)
  if(NOT names STREQUAL QVNMUI_EXPORTS)
    fail("${exe}: imports [${names}] from qvnmui.dll, expected [${QVNMUI_EXPORTS}]")
  endif()

  execute_process(COMMAND ${WINDRES} -J coff -O rc -i ${exe} OUTPUT_VARIABLE resources RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    fail("${exe}: its resources cannot be read")
  endif()
  if(NOT resources MATCHES "\n1 VERSIONINFO")
    fail("${exe}: no version block")
  endif()
  foreach(value "\"CompanyName\", \"Velmor\"" "\"ProductName\", \"ZAD Client\"" "\"FileDescription\", \""
          "\"FileVersion\", \"[0-9]+\\.[0-9]+\\.[0-9]+\"")
    if(NOT resources MATCHES "VALUE ${value}")
      fail("${exe}: version block lacks VALUE ${value}")
    endif()
  endforeach()
  # The decompiled manifest doubles its quotes.
  if(NOT resources MATCHES "\n1 24 [^\n]*\nBEGIN\n")
    fail("${exe}: no RT_MANIFEST resource 1")
  elseif(NOT resources MATCHES "requestedExecutionLevel level=\"\"asInvoker\"\" uiAccess=\"\"false\"\"")
    fail("${exe}: the manifest does not request asInvoker without uiAccess")
  endif()
else()
  fail("${exe} is missing")
endif()

# ---------------------------------------------------------------- qvnmui.dll
set(dll ${DIST}/qvnmui.dll)
if(EXISTS ${dll})
  read_headers(${dll} headers)
  check_pe(${dll} "${headers}")
  check_imports(${dll} "${headers}" "${SYSTEM_DLLS}")
  string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n(\t\\[ *[0-9]+\\] [^\n]+\n)+" block "${headers}")
  string(REGEX MATCHALL "\t\\[ *[0-9]+\\] [^\n]+" lines "${block}")
  set(exports)
  foreach(line ${lines})
    string(REGEX REPLACE "^\t\\[ *[0-9]+\\] " "" name "${line}")
    list(APPEND exports ${name})
  endforeach()
  list(SORT exports)
  if(NOT exports STREQUAL QVNMUI_EXPORTS)
    fail("${dll}: exports [${exports}], expected [${QVNMUI_EXPORTS}]")
  endif()
else()
  fail("${dll} is missing")
endif()

# ---------------------------------------------------------------- capture.exe
# The capture program: a program of its own (not a DLL), system DLLs only,
# not even qvnmui.dll.
set(exe ${DIST}/capture.exe)
if(EXISTS ${exe})
  read_headers(${exe} headers)
  check_pe(${exe} "${headers}")
  check_program(${exe} "${headers}")
  check_imports(${exe} "${headers}" "${SYSTEM_DLLS}")
else()
  fail("${exe} is missing")
endif()

# ---------------------------------------------------------------- resource modules
foreach(lang ${LANGUAGES})
  set(module ${DIST}/Resource/${lang}/migratUI.DLL)
  if(NOT EXISTS ${module})
    continue()  # reported with the file list
  endif()
  read_headers(${module} headers)
  check_pe(${module} "${headers}")
  if(headers MATCHES "DLL Name:")
    fail("${module}: imports a DLL")
  endif()
  if(NOT headers MATCHES "AddressOfEntryPoint[\t ]+00000000\n")
    fail("${module}: has an entry point")
  endif()
  execute_process(COMMAND ${WINDRES} -J coff -O rc -i ${module} OUTPUT_VARIABLE resources RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT resources MATCHES "STRINGTABLE")
    fail("${module}: no string table")
  endif()
endforeach()
