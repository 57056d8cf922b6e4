# Tests of the native command line as a user runs it.
add_test(NAME native_command_line
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/cli/cli_test.sh $<TARGET_FILE:migrate> ${CMAKE_SOURCE_DIR}/examples/machines/demo)
