# Tests of the native command line as a user runs it.
add_test(NAME native_command_line
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/cli/cli_test.sh $<TARGET_FILE:migrate> ${CMAKE_SOURCE_DIR}/examples/machines/demo)
# The scenario runner's own parts (tests/wine/winediff), without Wine.
find_program(PYTHON3 python3)
if(PYTHON3)
  add_test(NAME wine_harness_self_test COMMAND ${PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/wine/harness_test.py)
endif()
# winsim-lnk, which makes and shows .lnk files for images.
add_test(NAME winsim_lnk_command_line
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/cli/winsim_lnk_test.sh $<TARGET_FILE:winsim-lnk>)
