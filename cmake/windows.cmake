# Windows build: everything the client installer ships, in dist/:
#   migrate.exe, qvnmui.dll, Resource/<lang>/migratUI.DLL for each language.
# 32-bit PE images for the Windows GUI subsystem that need no runtime DLL of
# the toolchain: the C and C++ runtimes are linked in.
enable_language(RC)

set(WINDOWS_DIST ${CMAKE_BINARY_DIR}/dist)

# Subsystem and OS version 4.0 in every image: the oldest version that gets
# Windows 95's own user interface (3.x images are given the Windows 3.1 look
# there), and one that Windows NT 3.5 and 3.51 load as well.
set(PE_VERSION_LINK_OPTIONS
    -Wl,--major-subsystem-version,4 -Wl,--minor-subsystem-version,0
    -Wl,--major-os-version,4 -Wl,--minor-os-version,0)
set(STATIC_RUNTIME_LINK_OPTIONS -static -static-libgcc -static-libstdc++)

# C99 formatting in the C runtime calls (vsnprintf gives the length the text
# needs, not -1, when it does not fit).
set(TOOL_DEFINITIONS __USE_MINGW_ANSI_STDIO=1)

if(CMAKE_DLLTOOL)
  set(MIGRATE_DLLTOOL ${CMAKE_DLLTOOL})
else()
  find_program(MIGRATE_DLLTOOL NAMES ${TOOLCHAIN_PREFIX}-dlltool dlltool REQUIRED)
endif()

# ---------------------------------------------------------------- qvnmui.dll
# A module library: the import library that CMake would make with ld's
# --out-implib would name the functions without their stdcall decoration, so
# the program links against one made by dlltool from the same .def file.
set(QVNMUI_DEF ${CMAKE_SOURCE_DIR}/src/install/qvnmui/qvnmui.def)
add_library(qvnmui MODULE ${QVNMUI_SOURCES})
set_target_properties(qvnmui PROPERTIES
  PREFIX "" OUTPUT_NAME qvnmui SUFFIX ".dll"
  LIBRARY_OUTPUT_DIRECTORY ${WINDOWS_DIST}
  LINK_DEPENDS ${QVNMUI_DEF})
target_include_directories(qvnmui PRIVATE ${CMAKE_SOURCE_DIR}/src/install/qvnmui ${CMAKE_SOURCE_DIR}/src/install/migrate)
target_compile_definitions(qvnmui PRIVATE QVNMUI_BUILDING ${TOOL_DEFINITIONS})
target_compile_options(qvnmui PRIVATE ${TOOL_WARNINGS} -Werror)
target_link_options(qvnmui PRIVATE -mwindows ${STATIC_RUNTIME_LINK_OPTIONS} ${PE_VERSION_LINK_OPTIONS}
  ${QVNMUI_DEF} -Wl,--kill-at)

set(QVNMUI_IMPLIB ${CMAKE_BINARY_DIR}/lib/libqvnmui.dll.a)
add_custom_command(OUTPUT ${QVNMUI_IMPLIB}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/lib
  COMMAND ${MIGRATE_DLLTOOL} --kill-at --input-def ${QVNMUI_DEF} --dllname qvnmui.dll --output-lib ${QVNMUI_IMPLIB}
  DEPENDS ${QVNMUI_DEF}
  COMMENT "Import library of qvnmui.dll")
add_custom_target(qvnmui_implib DEPENDS ${QVNMUI_IMPLIB})

# ---------------------------------------------------------------- migrate.exe
set(MIGRATE_MANIFEST_VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0)
configure_file(${CMAKE_SOURCE_DIR}/src/install/migrate/migrate.manifest.in
               ${CMAKE_BINARY_DIR}/resources/migrate.manifest @ONLY)

add_executable(migrate WIN32 ${MIGRATE_TOOL_SOURCES} ${CMAKE_SOURCE_DIR}/src/install/migrate/migrate.rc)
set_target_properties(migrate PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${WINDOWS_DIST})
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/install/migrate/migrate.rc PROPERTIES
  OBJECT_DEPENDS ${CMAKE_BINARY_DIR}/resources/migrate.manifest)
target_include_directories(migrate PRIVATE ${CMAKE_SOURCE_DIR}/src/install/migrate ${CMAKE_SOURCE_DIR}/src/install/qvnmui
  $<$<COMPILE_LANGUAGE:RC>:${CMAKE_BINARY_DIR}/resources>)
target_compile_definitions(migrate PRIVATE
  $<$<COMPILE_LANGUAGE:C,CXX>:${TOOL_DEFINITIONS}>
  $<$<COMPILE_LANGUAGE:RC>:MIGRATE_VERSION_MAJOR=${PROJECT_VERSION_MAJOR}>
  $<$<COMPILE_LANGUAGE:RC>:MIGRATE_VERSION_MINOR=${PROJECT_VERSION_MINOR}>
  $<$<COMPILE_LANGUAGE:RC>:MIGRATE_VERSION_PATCH=${PROJECT_VERSION_PATCH}>)
target_compile_options(migrate PRIVATE $<$<COMPILE_LANGUAGE:C,CXX>:${TOOL_WARNINGS} -Werror>)
target_link_options(migrate PRIVATE ${STATIC_RUNTIME_LINK_OPTIONS} ${PE_VERSION_LINK_OPTIONS})
# ole32: CoInitialize, CoUninitialize, CoCreateInstance; uuid: the class and
# interface ids (CLSID_ShellLink, IID_IShellLinkA, IID_IPersistFile).
target_link_libraries(migrate PRIVATE ${QVNMUI_IMPLIB} ole32 uuid)
add_dependencies(migrate qvnmui qvnmui_implib)

# ---------------------------------------------------------------- capture.exe
# The capture program: like the tool a GUI-subsystem program that opens no
# window (its notes go to a log beside the image and to standard error) and
# needs no DLL beyond the system's.
add_executable(capture WIN32
  ${CMAKE_SOURCE_DIR}/src/install/capture/capture.cpp
  ${CMAKE_SOURCE_DIR}/src/install/capture/capture_files.cpp
  ${CMAKE_SOURCE_DIR}/src/install/capture/capture_progman.cpp
  ${CMAKE_SOURCE_DIR}/src/install/capture/capture_registry.cpp
  ${CMAKE_SOURCE_DIR}/src/install/capture/capture_util.cpp
  ${CMAKE_SOURCE_DIR}/src/install/migrate/bounded_text.cpp
  ${CMAKE_SOURCE_DIR}/src/install/qvnmui/ui_language.cpp)
set_target_properties(capture PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${WINDOWS_DIST})
target_include_directories(capture PRIVATE ${CMAKE_SOURCE_DIR}/src/install/capture ${CMAKE_SOURCE_DIR}/src/install/migrate
  ${CMAKE_SOURCE_DIR}/src/install/qvnmui)
target_compile_definitions(capture PRIVATE ${TOOL_DEFINITIONS})
target_compile_options(capture PRIVATE ${TOOL_WARNINGS} -Werror)
target_link_options(capture PRIVATE ${STATIC_RUNTIME_LINK_OPTIONS} ${PE_VERSION_LINK_OPTIONS})

# ---------------------------------------------------------------- resource modules
# One resource-only DLL per language: the string table and nothing else, no
# code and no entry point, so loading it runs nothing.
set(RESOURCE_MODULES)
foreach(lang ${MIGRATE_LANGUAGES})
  set(rc ${CMAKE_SOURCE_DIR}/src/install/qvnmui/strings/${lang}.rc)
  set(obj ${CMAKE_BINARY_DIR}/resources/${lang}.res.o)
  set(dll ${WINDOWS_DIST}/Resource/${lang}/migratUI.DLL)
  add_custom_command(OUTPUT ${dll}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${WINDOWS_DIST}/Resource/${lang}
    COMMAND ${CMAKE_RC_COMPILER} -O coff -i ${rc} -o ${obj}
    COMMAND ${CMAKE_C_COMPILER} -shared -nostdlib -s -o ${dll} ${obj} -Wl,-e,0 -Wl,--subsystem,windows
            ${PE_VERSION_LINK_OPTIONS}
    DEPENDS ${rc}
    COMMENT "Resource module ${lang}")
  list(APPEND RESOURCE_MODULES ${dll})
endforeach()
add_custom_target(resource_modules ALL DEPENDS ${RESOURCE_MODULES})

# ---------------------------------------------------------------- tests
enable_testing()
# The images in dist/ (file list, format, imports, exports, resources).
string(REPLACE ";" "," languages "${MIGRATE_LANGUAGES}")
add_test(NAME windows_dist
  COMMAND ${CMAKE_COMMAND} -DDIST=${WINDOWS_DIST} -DOBJDUMP=${CMAKE_OBJDUMP} -DWINDRES=${CMAKE_RC_COMPILER}
          -DLANGUAGES=${languages} -P ${CMAKE_SOURCE_DIR}/tests/windows/check_dist.cmake)

# The dist loads on Windows 95 and NT 3.51: every function that migrate.exe,
# qvnmui.dll and capture.exe import is on the allow-list with an oldest Windows no later
# than its DLL's floor (Wine exports everything, so no run under Wine would
# show a missing one). The second test runs the check on listings it writes.
add_test(NAME windows_imports
  COMMAND ${CMAKE_COMMAND} -DALLOW_LIST=${CMAKE_SOURCE_DIR}/tests/windows/imports.txt -DOBJDUMP=${CMAKE_OBJDUMP}
          -DIMAGES=${WINDOWS_DIST}/migrate.exe,${WINDOWS_DIST}/qvnmui.dll,${WINDOWS_DIST}/capture.exe
          -P ${CMAKE_SOURCE_DIR}/tests/windows/check_imports.cmake)
add_test(NAME windows_imports_cases
  COMMAND ${CMAKE_COMMAND} -DCHECK=${CMAKE_SOURCE_DIR}/tests/windows/check_imports.cmake
          -DWORK_DIR=${CMAKE_BINARY_DIR}/tests/check_imports -P ${CMAKE_SOURCE_DIR}/tests/windows/check_imports_test.cmake)

# qvnmui.dll under Wine, through a fixture program that links against its
# import library as the tool does (skipped where Wine is not installed).
add_executable(qvnmui_probe ${CMAKE_SOURCE_DIR}/tests/windows/qvnmui_probe.cpp)
set_target_properties(qvnmui_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
target_include_directories(qvnmui_probe PRIVATE ${CMAKE_SOURCE_DIR}/src/install/migrate ${CMAKE_SOURCE_DIR}/src/install/qvnmui)
target_compile_definitions(qvnmui_probe PRIVATE ${TOOL_DEFINITIONS})
target_compile_options(qvnmui_probe PRIVATE ${TOOL_WARNINGS} -Werror)
target_link_options(qvnmui_probe PRIVATE ${STATIC_RUNTIME_LINK_OPTIONS})
target_link_libraries(qvnmui_probe PRIVATE ${QVNMUI_IMPLIB})
add_dependencies(qvnmui_probe qvnmui qvnmui_implib resource_modules)

add_test(NAME qvnmui_wine
  COMMAND sh ${CMAKE_SOURCE_DIR}/tests/windows/qvnmui_wine.sh ${WINDOWS_DIST} $<TARGET_FILE:qvnmui_probe>
          ${CMAKE_BINARY_DIR}/tests)
set_tests_properties(qvnmui_wine PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)

# A probe program of tests/windows under Wine: a table of platform behaviour
# that winsim's unit tests share, its test skipped where Wine is not
# installed. SCRIPT runs it (probe_wine.sh unless a probe needs more); LIBS
# are what it links beyond the runtime.
function(add_wine_probe test source)
  cmake_parse_arguments(PROBE "" "SCRIPT" "LIBS" ${ARGN})
  if(NOT PROBE_SCRIPT)
    set(PROBE_SCRIPT probe_wine.sh)
  endif()
  get_filename_component(target ${source} NAME_WE)
  add_executable(${target} ${CMAKE_SOURCE_DIR}/tests/windows/${source})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_compile_options(${target} PRIVATE ${TOOL_WARNINGS} -Werror)
  target_link_options(${target} PRIVATE ${STATIC_RUNTIME_LINK_OPTIONS})
  if(PROBE_LIBS)
    target_link_libraries(${target} PRIVATE ${PROBE_LIBS})
  endif()
  add_test(NAME ${test}
    COMMAND sh ${CMAKE_SOURCE_DIR}/tests/windows/${PROBE_SCRIPT} $<TARGET_FILE:${target}> ${CMAKE_BINARY_DIR}/tests)
  set_tests_properties(${test} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
endfunction()

# The private-profile calls, with Wine's own column where it differs from the
# documentation.
add_wine_probe(profile_wine profile_conformance.cpp)
# The ANSI file calls with long paths and code page 932 names (its script
# runs parts of it in the locale each needs).
add_wine_probe(paths_wine path_conformance.cpp SCRIPT path_wine.sh)
# Files held open by another handle (locked, shared; writable and read-only).
add_wine_probe(in_use_wine in_use_conformance.cpp)
# Registry enumeration at its edges (short buffers, deleted keys, missing
# rights).
add_wine_probe(reg_enum_wine reg_enum_conformance.cpp)
# COM and the shell link object.
add_wine_probe(shell_link_wine shell_link_conformance.cpp LIBS ole32 uuid)
# Registry key security: DACLs set, read back and merged as the
# licensing-key step merges them.
add_wine_probe(key_security_wine key_security_conformance.cpp LIBS advapi32)

# ---------------------------------------------------------------- debugger fixture
# The Wine harness's debugger (tests/wine/fixture/dbgfix.c: the program's
# debugger output read through the debug API, whole), checked on the strings
# of debug_output_probe.c: long lines, an empty one, one without a line feed.
add_executable(dbgfix ${CMAKE_SOURCE_DIR}/tests/wine/fixture/dbgfix.c)
add_executable(debug_output_probe ${CMAKE_SOURCE_DIR}/tests/windows/debug_output_probe.c)
foreach(target dbgfix debug_output_probe)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_compile_options(${target} PRIVATE ${TOOL_WARNINGS} -Werror)
  target_link_options(${target} PRIVATE ${STATIC_RUNTIME_LINK_OPTIONS})
endforeach()
add_test(NAME debug_output_wine
  COMMAND sh ${CMAKE_SOURCE_DIR}/tests/windows/debug_output_wine.sh $<TARGET_FILE:debug_output_probe>
          $<TARGET_FILE:dbgfix> ${CMAKE_BINARY_DIR}/tests)
set_tests_properties(debug_output_wine PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)

# ---------------------------------------------------------------- benchmark
# The benchmark's baseline (scripts/bench.sh): the platform calls a full
# migration of a benchmark machine needs, each made once.
# C++, as natively: it calls the shell link object through its interfaces.
set_source_files_properties(${CMAKE_SOURCE_DIR}/tests/bench/baseline.c PROPERTIES LANGUAGE CXX)
add_executable(bench_baseline WIN32 ${CMAKE_SOURCE_DIR}/tests/bench/baseline.c)
target_link_libraries(bench_baseline PRIVATE ole32 uuid)
set_target_properties(bench_baseline PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
target_include_directories(bench_baseline PRIVATE ${CMAKE_SOURCE_DIR}/src/install/migrate)
target_compile_options(bench_baseline PRIVATE ${TOOL_WARNINGS} -Werror)
target_link_options(bench_baseline PRIVATE ${STATIC_RUNTIME_LINK_OPTIONS})
