# Builds byteturn from its sources in one console charset, with or without
# the sanitizers. The tests build several such variants side by side, so the
# sources are compiled once per variant into a library named <name>_core.

# The platform files are written for Linux and Windows; elsewhere, or with a
# C library that lacks the file calls they make, configuring stops with one
# line that says so (indented, so CMake does not wrap it).
if(NOT WIN32)
  if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
    message(FATAL_ERROR " byteturn builds for Linux and Windows only, not for ${CMAKE_SYSTEM_NAME}")
  endif()
  include(CheckCXXSourceCompiles)
  check_cxx_source_compiles([[
    #include <fcntl.h>
    #include <sys/statfs.h>
    #include <unistd.h>
    int main() {
      char byte;
      struct statfs kind;
      int fd = open("f", O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
      return read(fd, &byte, 1) + pread(fd, &byte, 1, 0) + pwrite(fd, &byte, 1, 0) +
             fallocate(fd, 0, 0, 1) + posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL) +
             static_cast<int>(lseek(fd, 0, SEEK_HOLE)) + fstatfs(fd, &kind) + fsync(fd) +
             ftruncate(fd, 0) + close(fd);
    }]] BYTETURN_HAVE_FILE_CALLS)
  if(NOT BYTETURN_HAVE_FILE_CALLS)
    message(FATAL_ERROR " byteturn needs a C library with the Linux file calls read, pread, "
                        "pwrite, fallocate, posix_fadvise, fstatfs and lseek with SEEK_HOLE")
  endif()
endif()

# The text helpers the reports, the dialogue and the dialogs all use: a
# library of their own below the three, which includes only platform/.
set(BYTETURN_TEXT_SOURCES
  text/inert_text.cpp
  text/text_boundary.cpp
)

set(BYTETURN_SOURCES
  conversion/byte_transform.cpp
  conversion/console_report.cpp
  conversion/convert_file.cpp
  conversion/data_buffer.cpp
  conversion/early_block_heap.cpp
  conversion/memory_reserve.cpp
  conversion/progress_meter.cpp
  conversion/repair_at_start.cpp
  conversion/repair_record.cpp
  conversion/loading_fingerprints.cpp
  conversion/sector_fingerprint.cpp
  conversion/write_back.cpp
  conversion/write_record.cpp
  dialogue/answer_reader.cpp
  dialogue/command_line.cpp
  dialogue/console_dialogue.cpp
  platform/buffered_stream.cpp
  platform/state_folder.cpp
  platform/wide_path.cpp
)
if(WIN32)
  list(APPEND BYTETURN_SOURCES
    file_dialog/platform_file_dialog-win32.cpp
    platform/block_memory-win32.cpp
    platform/buffered_stream-win32.cpp
    platform/console-win32.cpp
    platform/console_text-win32.cpp
    platform/error_text-win32.cpp
    platform/file_access-win32.cpp
    platform/interrupt_hold-win32.cpp
    platform/process_rights-win32.cpp
    platform/state_folder-win32.cpp
    platform/windows_error-win32.cpp
    platform/worker_threads-win32.cpp
  )
else()
  # The terminal and stream dialogs stand in for the system dialog.
  list(APPEND BYTETURN_SOURCES
    file_dialog/composition.cpp
    file_dialog/dialog_keys.cpp
    file_dialog/display_text.cpp
    file_dialog/entry_text.cpp
    file_dialog/file_browser.cpp
    file_dialog/file_choice.cpp
    file_dialog/key_sequence.cpp
    file_dialog/name_box.cpp
    file_dialog/name_order.cpp
    file_dialog/platform_file_dialog-posix.cpp
    file_dialog/stream_file_dialog.cpp
    file_dialog/terminal_file_dialog.cpp
    file_dialog/terminal_guard-posix.cpp
    file_dialog/terminal_screen.cpp
    file_dialog/wildcard.cpp
    platform/block_memory-posix.cpp
    platform/buffered_stream-posix.cpp
    platform/console-posix.cpp
    platform/copy_on_write-posix.cpp
    platform/directory_listing-posix.cpp
    platform/error_text-posix.cpp
    platform/file_access-posix.cpp
    platform/interrupt_hold-posix.cpp
    platform/memory_headroom-posix.cpp
    platform/process_rights-posix.cpp
    platform/state_folder-posix.cpp
    platform/worker_threads-posix.cpp
  )
  set(CURSES_NEED_NCURSES TRUE)
  set(CURSES_NEED_WIDE TRUE)
  find_package(Curses REQUIRED)
  find_package(Threads REQUIRED)
endif()

set(BYTETURN_WARNINGS -Wall -Wextra -Wpedantic)

# Builds without the sanitizers are hardened as the distribution hardens its
# packages: checked string and memory calls (level 3 where the compiler and C
# library have it), a stack protector, read-only relocations bound at start,
# a position-independent executable.
if(NOT WIN32)
  include(CheckCXXSourceCompiles)
  include(CheckPIESupported)
  check_pie_supported()
  set(CMAKE_REQUIRED_FLAGS "-O2 -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3")
  check_cxx_source_compiles([[
    #include <cstdio>
    #if !defined(__USE_FORTIFY_LEVEL) || __USE_FORTIFY_LEVEL < 3
    #error checked calls of level 3 not available
    #endif
    int main() { return 0; }]] BYTETURN_HAVE_FORTIFY_3)
  unset(CMAKE_REQUIRED_FLAGS)
  if(BYTETURN_HAVE_FORTIFY_3)
    set(fortify_level 3)
  else()
    set(fortify_level 2)
  endif()
  # The checked calls need the optimizer, so a build without one goes without.
  set(BYTETURN_HARDENING_FLAGS
      "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=${fortify_level}>"
      -fstack-protector-strong -Wformat -Werror=format-security)
  set(BYTETURN_HARDENING_LINK_FLAGS -Wl,-z,relro,-z,now)
  find_program(BYTETURN_OBJCOPY NAMES objcopy REQUIRED)
endif()
set(BYTETURN_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined
    -fno-omit-frame-pointer)

function(byteturn_add_program name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "CHARSET;SANITIZE" "")
  if(arg_CHARSET STREQUAL "CP932")
    set(cp932 1)
  elseif(arg_CHARSET STREQUAL "UTF-8")
    set(cp932 0)
  else()
    message(FATAL_ERROR "console charset must be UTF-8 or CP932, not '${arg_CHARSET}'")
  endif()

  # What every part of the variant is compiled and linked with.
  add_library(${name}_settings INTERFACE)
  target_include_directories(${name}_settings INTERFACE ${PROJECT_SOURCE_DIR}
                             ${PROJECT_BINARY_DIR}/generated)
  target_compile_options(${name}_settings INTERFACE ${BYTETURN_WARNINGS}
                         -finput-charset=UTF-8 -fexec-charset=${arg_CHARSET})
  target_compile_definitions(${name}_settings INTERFACE BYTETURN_CONSOLE_CP932=${cp932})
  if(arg_SANITIZE)
    target_compile_options(${name}_settings INTERFACE ${BYTETURN_SANITIZER_FLAGS})
    target_link_options(${name}_settings INTERFACE ${BYTETURN_SANITIZER_FLAGS})
  elseif(NOT WIN32)
    set(hardened TRUE)
    target_compile_options(${name}_settings INTERFACE ${BYTETURN_HARDENING_FLAGS})
    target_link_options(${name}_settings INTERFACE ${BYTETURN_HARDENING_LINK_FLAGS})
  endif()

  add_library(${name}_text STATIC ${BYTETURN_TEXT_SOURCES})
  target_link_libraries(${name}_text PUBLIC ${name}_settings)
  # The conversion, the dialogue and the dialogs, over the text helpers.
  add_library(${name}_core STATIC ${BYTETURN_SOURCES})
  target_link_libraries(${name}_core PUBLIC ${name}_text)
  target_compile_definitions(${name}_core PRIVATE BYTETURN_VERSION="${PROJECT_VERSION}")
  if(hardened)
    set_target_properties(${name}_text ${name}_core PROPERTIES POSITION_INDEPENDENT_CODE ON)
  endif()
  if(WIN32)
    target_link_libraries(${name}_core PUBLIC comdlg32)
    # The newest calls made (GetTickCount64, SetFileInformationByHandle,
    # GetFileInformationByHandleEx, the slim locks) are of Windows Vista
    # (6.0): the headers offer nothing newer, and the executable says it
    # needs 6.0.
    target_compile_definitions(${name}_core PUBLIC _WIN32_WINNT=0x0600 WINVER=0x0600)
    # Large-address aware: the address space then reaches past 2 GiB (4 GiB
    # on 64-bit Windows), though a file's image, one block, still fits only
    # the largest free range, about 2 GiB. Terminal-server aware, so the
    # system leaves its paths and settings alone. No symbols or debugging
    # sections in what is shipped.
    target_link_options(${name}_core PUBLIC
      -Wl,--major-subsystem-version,6,--minor-subsystem-version,0
      -Wl,--major-os-version,6,--minor-os-version,0
      -Wl,--large-address-aware -Wl,--tsaware -s)
  else()
    target_include_directories(${name}_core PRIVATE ${CURSES_INCLUDE_DIRS})
    target_compile_options(${name}_core PRIVATE ${CURSES_CFLAGS})
    target_link_libraries(${name}_core PUBLIC ${CURSES_LIBRARIES} Threads::Threads)
  endif()

  add_executable(${name} dialogue/main.cpp)
  target_link_libraries(${name} PRIVATE ${name}_core)
  if(hardened)
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    # The compilers' version notes say nothing a user needs.
    add_custom_command(TARGET ${name} POST_BUILD
      COMMAND ${BYTETURN_OBJCOPY} --remove-section=.comment $<TARGET_FILE:${name}>
      VERBATIM)
  endif()
  if(WIN32)
    # The manifest: run as the invoker (no file virtualization) on every
    # Windows from Vista.
    set(BYTETURN_MANIFEST ${PROJECT_BINARY_DIR}/generated/byteturn.manifest)
    configure_file(${PROJECT_SOURCE_DIR}/dialogue/byteturn-win32.manifest.in
                   ${BYTETURN_MANIFEST} @ONLY)
    configure_file(${PROJECT_SOURCE_DIR}/dialogue/byteturn-win32.rc.in
                   ${PROJECT_BINARY_DIR}/generated/byteturn.rc @ONLY)
    target_sources(${name} PRIVATE ${PROJECT_BINARY_DIR}/generated/byteturn.rc)
    set_source_files_properties(${PROJECT_BINARY_DIR}/generated/byteturn.rc PROPERTIES
                                OBJECT_DEPENDS ${BYTETURN_MANIFEST})
  endif()
  if(NOT WIN32 AND NOT arg_SANITIZE)
    # The C++ runtime linked in, as on Windows: loading and relocating its
    # shared library was half of the program's start, and the start most of
    # the time a small file takes. The sanitizers want the shared one.
    target_link_options(${name} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()
