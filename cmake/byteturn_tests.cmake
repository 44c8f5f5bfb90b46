find_package(GTest REQUIRED)
include(GoogleTest)

# The end-to-end tests run byteturn as built for each console charset, and a
# build without sanitizers for the runs that preload a fault shim, limit the
# address space or move gigabytes.
byteturn_add_program(byteturn_cp932 CHARSET CP932 SANITIZE ${BYTETURN_SANITIZE})
if(BYTETURN_SANITIZE)
  byteturn_add_program(byteturn_plain CHARSET UTF-8 SANITIZE OFF)
  byteturn_add_program(byteturn_cp932_plain CHARSET CP932 SANITIZE OFF)
  set(byteturn_plain byteturn_plain)
  set(byteturn_cp932_plain byteturn_cp932_plain)
else()
  # Without the sanitizers the programs above are the plain ones already.
  set(byteturn_plain byteturn)
  set(byteturn_cp932_plain byteturn_cp932)
endif()

# Under the sanitizers the tests' own code is compiled without the
# optimizer: it is most of the compile time, and what it checks runs in the
# program's code, which keeps the build's optimizer. (A build without them
# is hardened, and the checked calls want the optimizer.)
set(byteturn_test_code_flags)
if(BYTETURN_SANITIZE)
  set(byteturn_test_code_flags -O0)
endif()

add_library(stream_fault_shim MODULE tests/support/stream_fault_shim.c)
target_link_libraries(stream_fault_shim PRIVATE ${CMAKE_DL_LIBS})

add_library(byteturn_test_support STATIC
  tests/support/captured_console.cpp
  tests/support/escaped_classes.cpp
  tests/support/expected_texts.cpp
  tests/support/fault_stream.cpp
  tests/support/power_cut_file_access.cpp
  tests/support/printed_bytes.cpp
  tests/support/memory_group.cpp
  tests/support/program_run.cpp
  tests/support/pseudo_terminal.cpp
  tests/support/roomy_place.cpp
  tests/support/scratch_file_system.cpp
  tests/support/scoped_locale.cpp
  tests/support/scripted_file_access.cpp
  tests/support/temp_dir.cpp
  tests/support/tmux_session.cpp
)
target_include_directories(byteturn_test_support PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(byteturn_test_support PUBLIC byteturn_core GTest::gtest)
target_compile_options(byteturn_test_support PRIVATE ${BYTETURN_WARNINGS} ${byteturn_test_code_flags})
target_compile_definitions(byteturn_test_support PRIVATE
                           BYTETURN_TEST_SCRATCH_DIR="${PROJECT_BINARY_DIR}")
# Every test program starts in the test main, which gives the run a state
# folder of its own before any test: compiled into each program that links
# the support, never left to an archive member the linker may drop.
target_sources(byteturn_test_support INTERFACE ${PROJECT_SOURCE_DIR}/tests/support/test_main.cpp)

add_executable(byteturn_unit_tests
  conversion/byte_transform_test.cpp
  conversion/convert_file_growth_test.cpp
  conversion/convert_file_test.cpp
  conversion/data_buffer_test.cpp
  conversion/early_block_heap_test.cpp
  conversion/progress_meter_test.cpp
  conversion/repair_at_start_test.cpp
  conversion/repair_record_test.cpp
  conversion/loading_fingerprints_test.cpp
  conversion/sector_fingerprint_test.cpp
  conversion/write_back_helpers_test.cpp
  conversion/write_back_pieces_test.cpp
  conversion/write_back_test.cpp
  conversion/write_record_test.cpp
  dialogue/answer_reader_test.cpp
  dialogue/command_line_test.cpp
  dialogue/console_dialogue_test.cpp
  file_dialog/composition_test.cpp
  file_dialog/dialog_keys_test.cpp
  file_dialog/display_text_test.cpp
  file_dialog/entry_text_test.cpp
  file_dialog/file_browser_test.cpp
  file_dialog/key_sequence_test.cpp
  file_dialog/name_box_test.cpp
  file_dialog/name_order_test.cpp
  file_dialog/stream_file_dialog_test.cpp
  file_dialog/terminal_screen_test.cpp
  file_dialog/wildcard_test.cpp
  text/inert_text_test.cpp
  text/text_boundary_test.cpp
  platform/console_test.cpp
  platform/buffered_stream_test.cpp
  platform/file_access_test.cpp
  platform/interrupt_hold_test.cpp
  platform/worker_threads_test.cpp
  platform/memory_headroom_test.cpp
  platform/state_folder_test.cpp
  platform/wide_path_test.cpp
  tests/support/test_main_test.cpp
)
target_link_libraries(byteturn_unit_tests PRIVATE byteturn_core byteturn_test_support)
target_compile_options(byteturn_unit_tests PRIVATE ${byteturn_test_code_flags})
# A skipped test keeps its reason here, for the list printed after the run.
set(byteturn_skip_records ${PROJECT_BINARY_DIR}/Testing/skipped)
gtest_discover_tests(byteturn_unit_tests DISCOVERY_MODE PRE_TEST
                     PROPERTIES RESOURCE_GROUPS test_slots:1
                                ENVIRONMENT "BYTETURN_SKIP_RECORD_DIR=${byteturn_skip_records}")

add_executable(byteturn_program_tests
  tests/program_command_line_test.cpp
  tests/program_copy_on_write_test.cpp
  tests/program_transcript_test.cpp
  tests/program_fault_test.cpp
  tests/program_repair_test.cpp
  tests/program_memory_test.cpp
  tests/program_signal_test.cpp
  tests/program_stream_use_test.cpp
  tests/scratch_file_system_test.cpp
  tests/terminal_dialog_test.cpp
  tests/terminal_progress_test.cpp
)
target_compile_options(byteturn_program_tests PRIVATE ${BYTETURN_WARNINGS} ${byteturn_test_code_flags})
target_link_libraries(byteturn_program_tests PRIVATE byteturn_test_support)
target_compile_definitions(byteturn_program_tests PRIVATE
  BYTETURN_UTF8_BINARY="$<TARGET_FILE:byteturn>"
  BYTETURN_CP932_BINARY="$<TARGET_FILE:byteturn_cp932>"
  BYTETURN_PLAIN_BINARY="$<TARGET_FILE:${byteturn_plain}>"
  BYTETURN_CP932_PLAIN_BINARY="$<TARGET_FILE:${byteturn_cp932_plain}>"
  STREAM_FAULT_SHIM="$<TARGET_FILE:stream_fault_shim>"
  BYTETURN_TEST_SCRATCH_DIR="${PROJECT_BINARY_DIR}"
)
add_dependencies(byteturn_program_tests byteturn byteturn_cp932 ${byteturn_plain}
                 ${byteturn_cp932_plain} stream_fault_shim)
gtest_discover_tests(byteturn_program_tests DISCOVERY_MODE PRE_TEST
                     PROPERTIES TIMEOUT 300 RESOURCE_GROUPS test_slots:1
                                ENVIRONMENT "BYTETURN_SKIP_RECORD_DIR=${byteturn_skip_records}")

# A program of GoogleTest cases can run conversions, and with GoogleTest's
# own main in place of the test main they would write the user's real state
# folder: such a program is not configured at all. Looked at once every
# target of the build is known.
function(byteturn_check_test_mains)
  get_property(targets DIRECTORY ${PROJECT_SOURCE_DIR} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "EXECUTABLE")
      continue()
    endif()
    get_target_property(linked ${target} LINK_LIBRARIES)
    if(linked MATCHES "GTest::(gtest_main|Main)" OR
       (linked MATCHES "GTest::" AND NOT "byteturn_test_support" IN_LIST linked))
      message(FATAL_ERROR "${target} runs GoogleTest cases without the test main: "
                          "link byteturn_test_support, not GoogleTest's main")
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL byteturn_check_test_mains)

# The Windows program, cross-built and run under Wine on a virtual display,
# one test for each group of cases. Each skips itself (status 77) where the
# tools are missing. The programs are built once, by the first test, for
# every group and for the zip's test; each of those pulls it in when run
# alone.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME WindowsProgram.Build
         COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tests/support/wine_support.py
                 build ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/windows)
set_tests_properties(WindowsProgram.Build PROPERTIES
                     FIXTURES_SETUP windows_programs SKIP_RETURN_CODE 77 TIMEOUT 900
                     COST 1000)
set(byteturn_wine_groups
  # The program's image, the dialog and the transcript, names no code page
  # holds, the refusals, the zip, the console's code page, the file
  # operations.
  wine_dialog_test Image Dialog Names Refusals Package ConsoleCodePage Platform
  # The write-back guarantees: interrupts, console events, a swapped or
  # changed file, a large file, a full disk, a kill.
  wine_guarantees_test Interrupts HeldEvents ChangedFile LargeFile DiskFull Killed
  # The adapter's mappings, a record held by a running conversion, the code
  # page with one stream on the console.
  wine_adapter_test Adapters HeldRecord ConsoleStreams
)
set(byteturn_wine_tests)
foreach(entry IN LISTS byteturn_wine_groups)
  if(entry MATCHES "_test$")
    set(script ${PROJECT_SOURCE_DIR}/tests/windows/${entry}.py)
    continue()
  endif()
  add_test(NAME WindowsProgram.${entry}
           COMMAND Python3::Interpreter ${script} ${PROJECT_SOURCE_DIR}
                   ${PROJECT_BINARY_DIR}/windows ${entry})
  list(APPEND byteturn_wine_tests WindowsProgram.${entry})
endforeach()
# Each has a display and a copy of the prefix of its own, and no case turns
# on how busy the machine is, so they run beside the other tests; long as
# they are, they are started first (tests/longest_tests.cmake).
set_tests_properties(${byteturn_wine_tests} PROPERTIES
                     FIXTURES_REQUIRED windows_programs SKIP_RETURN_CODE 77 TIMEOUT 900)
list(PREPEND byteturn_wine_tests WindowsProgram.Build)

# The manual page, the installed tree, the Debian package and the Windows
# zip. They skip themselves (status 77) where the tools are missing.
add_test(NAME Install.ManualPageAndInstalledFiles
         COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tests/package/package_test.py
                 manual ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
add_test(NAME Install.DebianPackage
         COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tests/package/package_test.py
                 deb ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
# The zip is packed from the Windows programs' build.
add_test(NAME Install.WindowsZip
         COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tests/package/package_test.py
                 zip ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/windows)
set_tests_properties(Install.ManualPageAndInstalledFiles Install.DebianPackage Install.WindowsZip
                     PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600)
set_tests_properties(Install.WindowsZip PROPERTIES FIXTURES_REQUIRED windows_programs)

# ctest only marks a skipped test "(Skipped)". The Python tests keep their
# reasons as GoogleTest's do; every run in this directory starts without the
# last run's, and ends by printing them below its summary.
foreach(test IN LISTS byteturn_wine_tests ITEMS Install.ManualPageAndInstalledFiles
        Install.DebianPackage Install.WindowsZip)
  set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT
               BYTETURN_SKIP_RECORD_DIR=${byteturn_skip_records} BYTETURN_TEST_NAME=${test})
endforeach()
set(skip_reasons "\"${Python3_EXECUTABLE}\" \"${PROJECT_SOURCE_DIR}/tests/support/skip_reasons.py\"")
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/CTestCustom.cmake CONTENT
     "set(CTEST_CUSTOM_PRE_TEST [[${skip_reasons} --clear \"${byteturn_skip_records}\"]])
set(CTEST_CUSTOM_POST_TEST [[${skip_reasons} \"${byteturn_skip_records}\"]])\n")

# How many tests run at once: CTest hands each test one of these slots (the
# test preset names the file). One for each processor the configuring
# process may use, and never fewer than four, since most tests wait on a
# terminal, Wine or a child far more than they compute.
execute_process(COMMAND nproc OUTPUT_VARIABLE byteturn_processors
                OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE byteturn_nproc_failed)
if(byteturn_nproc_failed OR NOT byteturn_processors MATCHES "^[0-9]+$")
  cmake_host_system_information(RESULT byteturn_processors QUERY NUMBER_OF_LOGICAL_CORES)
endif()
set(byteturn_test_slots ${byteturn_processors})
if(byteturn_test_slots LESS 4)
  set(byteturn_test_slots 4)
endif()
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/test-slots.json CONTENT
     "{\"version\": {\"major\": 1, \"minor\": 0},
 \"local\": [{\"test_slots\": [{\"id\": \"0\", \"slots\": ${byteturn_test_slots}}]}]}\n")
foreach(test IN LISTS byteturn_wine_tests ITEMS Install.ManualPageAndInstalledFiles
        Install.DebianPackage Install.WindowsZip)
  set_property(TEST ${test} PROPERTY RESOURCE_GROUPS test_slots:1)
endforeach()

# The longest tests start first, also in a build that has no times of its
# own yet. CTest reads the table after the tests it lists; the check below
# keeps its names those of tests.
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES
             ${PROJECT_SOURCE_DIR}/tests/longest_tests.cmake)
add_test(NAME TestOrder.LongestTestsAreTests
         COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tests/support/longest_tests_check.py
                 ${PROJECT_SOURCE_DIR}/tests/longest_tests.cmake ${PROJECT_BINARY_DIR})
set_tests_properties(TestOrder.LongestTestsAreTests PROPERTIES RESOURCE_GROUPS test_slots:1)

# Deliberate faults put into a scratch copy, one at a time, each of which a
# test must catch. Slow, so it runs only with the mutation preset.
# The times of this build's last test run order each mutant's tests, the
# quickest first, and tell a hanging test from a slow one.
add_test(NAME MutationCheck
         COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tests/mutation/mutation_check.py
                 --source ${PROJECT_SOURCE_DIR} --scratch ${PROJECT_BINARY_DIR}/mutation
                 --costs ${PROJECT_BINARY_DIR}/Testing/Temporary/CTestCostData.txt)
set_tests_properties(MutationCheck PROPERTIES LABELS mutation TIMEOUT 3600 RUN_SERIAL TRUE)
