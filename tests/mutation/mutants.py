"""The deliberate faults the mutation check puts into byteturn, one at a time.

Each mutant replaces one exact text, found exactly once in its file, and must
make at least one of the tests named by `tests` fail: a CTest regular
expression of alternatives, without parentheses (CTest allows only a few). A mutant of a Windows-only file names instead the
groups of Wine cases that must catch it (`wine`: the names of the
WindowsProgram tests without that prefix, as alternatives); failing to
compile counts as caught, since a check at compile time is a test too.
"""
from collections import namedtuple

Mutant = namedtuple("Mutant", "name file text replacement why tests wine", defaults=("", ""))

DIALOGUE = "ConsoleDialogue|ProgramTranscript"
TRANSFORM = "ByteTransform|ConvertFileTest"
REPORTS = ("ConsoleDialogue|ConvertFileTest|ProgramTranscript|ProgramStreamUse"
           "|ProgramFault[.]ReadError|ProgramFault[.]FailingWrite|ProgramFault[.]FileThatChanges")
ANSWERS = "ReadAnswer|ConsoleDialogue|ProgramTranscript"
DIALOG_MODEL = "FileChoice|Wildcard|BoundaryCase|FileBrowser|NameBox|StreamDialog|StreamFileDialog"
DATA_BUFFER = "DataBuffer|MemoryThatCannotBeHad"
FILE_ACCESS = "PlatformFileAccess|ConvertFile|WriteBack|ProgramStreamUse"
CONVERSION = ("ConvertFile|WriteBack|Races/|ProgramStreamUse"
              "|ProgramFault[.]ReadError|ProgramFault[.]FileThatChanges|ProgramFault[.]FailingWrite"
              "|ProgramFault[.]FileSizeLimit")
LIMIT = "PlatformFileAccess[.]FileSizeLimit|WriteBack[.]FileSizeLimit|ProgramFault[.]FileSizeLimit"
ROOM = ("WriteBack[.]Sparse|PlatformFileAccess[.]Reserve|ProgramStreamUse[.]RefusedReservation"
        "|ProgramFault[.]FullDisk")
PIECES = "WriteBackInPieces|WriteBack[.]Restore|ProgramFault[.]ShortWrites"
HOLD = ("InterruptHold|ProgramStreamUse[.]Signal|ProgramSignals|ProgramSignalSent"
        "|ProgramFault[.]FileSizeLimit")
PROGRESS = "ProgressMeter|PlatformConsole|TerminalProgress"

MUTANTS = [
    # The console dialogue.
    Mutant("any operation accepted", "dialogue/console_dialogue.cpp",
           "if (!operation || (*operation != 0 && *operation != 1)) return invalidData(console);",
           "if (!operation) return invalidData(console);",
           "an operation other than 0 or 1 converts the file instead of error 01", DIALOGUE),
    Mutant("unreadable value taken as 0", "dialogue/console_dialogue.cpp",
           "if (!answer) return invalidData(console);", "if (!answer) answer = 0;",
           "letters at the value prompt rewrite the file", DIALOGUE),
    Mutant("no choice ends as success", "dialogue/console_dialogue.cpp",
           "    return NoFileChosen;", "    return Converted;",
           "a cancelled dialog reports 02 but the run claims success", DIALOGUE),
    Mutant("full path echoed", "dialogue/console_dialogue.cpp",
           "echoedName(choice->name, isTerminal(console.out))",
           "echoedName(choice->path, isTerminal(console.out))",
           "the echo shows the directory, not the name the user chose",
           DIALOGUE + "|TerminalDialog[.]Choosing"),
    # The byte transform.
    Mutant("complement misses the top bit", "conversion/byte_transform.cpp",
           "static_cast<std::uint8_t>(~data[i])", "static_cast<std::uint8_t>(data[i] ^ 0x7F)",
           "the complement leaves one bit of every byte", TRANSFORM),
    Mutant("value subtracted", "conversion/byte_transform.cpp",
           "static_cast<std::uint8_t>(data[i] + delta)",
           "static_cast<std::uint8_t>(data[i] - delta)",
           "adding turns into subtracting", TRANSFORM),
    # The reports.
    Mutant("code shown with one digit twice", "conversion/console_report.cpp",
           "static_cast<char>('0' + code / 10 % 10)", "static_cast<char>('0' + code % 10)",
           "'error code 05' reads 'error code 55'", REPORTS),
    Mutant("cause lost before the report", "conversion/console_report.cpp",
           "std::strerror(why.error())", "std::strerror(0)",
           "a failure is reported without its cause", REPORTS),
    # The answer reader.
    Mutant("minus sign dropped", "dialogue/answer_reader.cpp",
           "negative = c == '-';", "negative = false;", "-3 adds 3", ANSWERS),
    Mutant("smallest value refused", "dialogue/answer_reader.cpp",
           "(tooLarge || (!negative && magnitude == kLargestMagnitude))",
           "(tooLarge || magnitude == kLargestMagnitude)",
           "-2147483648 is refused though it fits", ANSWERS),
    Mutant("line ends not skipped", "dialogue/answer_reader.cpp",
           "bool isBlank(int c) { return c == ' ' || (c >= '\\t' && c <= '\\r'); }",
           "bool isBlank(int c) { return c == ' '; }",
           "an answer on the next line is unreadable", ANSWERS),
    # The dialog model.
    Mutant("path of 256 bytes accepted", "file_dialog/file_choice.cpp",
           "if (choice.path.size() + 1 > request.pathLimit) return std::nullopt;",
           "if (choice.path.size() > request.pathLimit) return std::nullopt;",
           "a path without room for its terminator passes for a choice", DIALOG_MODEL),
    Mutant("name one byte too long", "file_dialog/file_choice.cpp",
           "request.nameLimit > 0 ? request.nameLimit - 1 : 0",
           "request.nameLimit > 0 ? request.nameLimit : 0",
           "the name without directory fills its buffer with no room for the terminator",
           DIALOG_MODEL),
    Mutant("'?' matches nothing", "file_dialog/wildcard.cpp",
           "(pattern[p] == \"?\" || pattern[p] == name[n])", "(pattern[p] == name[n])",
           "a filter with '?' hides the files it names", DIALOG_MODEL),
    # The data buffer.
    Mutant("twelve requests", "conversion/data_buffer.cpp",
           "if (attempts_ >= kMostAttempts) {",
           "if (attempts_ > kMostAttempts) {",
           "one heap request more than designed before giving up", DATA_BUFFER),
    Mutant("held block replaced", "conversion/data_buffer.cpp",
           "if (size_ != 0 || size == 0) return false;", "if (size == 0) return false;",
           "a second allocate leaks the first block", DATA_BUFFER),
    Mutant("block taken beyond the memory there is", "platform/block_memory-posix.cpp",
           "if (!canBeBacked(size)) return nullptr;", "if (false) return nullptr;",
           "in a memory-limited group the out-of-memory killer ends the run while the block"
           " is filled", "ProgramMemory"),
    Mutant("page cache counted as held", "platform/memory_headroom-posix.cpp",
           "std::uint64_t held = usage - std::min(usage, cache);", "std::uint64_t held = usage;",
           "a group whose page cache fills its limit refuses every file after the measuring pass",
           "MemoryFigures|ProgramMemory"),
    Mutant("no reserve for the first refusal", "dialogue/main.cpp",
           "if (!setAsideMemoryReserve()) {", "if (false) {",
           "a run whose first request is refused aborts before the banner instead of the report",
           "ProgramFault[.]EveryAddressSpace"),

    # The POSIX file operations.
    Mutant("sync does nothing", "platform/file_access-posix.cpp",
           "return statusOf(again([&] { return ::fsync(descriptor(file)); }));", "return {};",
           "'正常終了' before the data is on the disk", FILE_ACCESS),
    Mutant("cut does nothing", "platform/file_access-posix.cpp",
           "return statusOf(again([&] { return ::ftruncate(descriptor(file), offset); }));",
           "return {};", "a file can keep stale bytes past its length", FILE_ACCESS),
    Mutant("update open truncates", "platform/file_access-posix.cpp",
           "::open(self.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)",
           "::open(self.c_str(), O_RDWR | O_TRUNC | O_NOCTTY | O_CLOEXEC)",
           "the file is cut to zero before it is rewritten", FILE_ACCESS),
    Mutant("update opens the path", "platform/file_access-posix.cpp",
           "    if (fd >= 0) return streamOver(fd, \"r+b\");\n    if (errno != ENOENT)",
           "    if (fd >= 0) ::close(fd);\n    if (false)",
           "whatever was put at the path (a FIFO, a device) is opened for writing", FILE_ACCESS),
    Mutant("interrupted write not made again", "platform/file_access-posix.cpp",
           "again([&] { return ::pwrite(descriptor(file), data + written, size - written, at); })",
           "::pwrite(descriptor(file), data + written, size - written, at)",
           "a signal during the write-back fails the conversion halfway", "ProgramStreamUse"),
    Mutant("refused reservation passes", "platform/file_access-posix.cpp",
           "if (errno == ENOSYS) return IoStatus::failure(EOPNOTSUPP);\n    return IoStatus::lastFailure();",
           "return {};",
           "a sparse file on a full disk is half overwritten", FILE_ACCESS),
    Mutant("hard file-size limit taken", "platform/file_access-posix.cpp",
           "return static_cast<std::uint64_t>(limit.rlim_cur);",
           "return static_cast<std::uint64_t>(limit.rlim_max);",
           "a file past the soft limit is half written before the write fails", LIMIT),
    Mutant("only the end searched for a hole", "platform/file_access-posix.cpp",
           "off_t hole = ::lseek(fd, 0, SEEK_HOLE);", "off_t hole = ::lseek(fd, length - 1, SEEK_HOLE);",
           "a hole in the middle gets no room and the disk runs full halfway", ROOM),
    Mutant("holes trusted to the search alone", "platform/file_access-posix.cpp",
           "  if (static_cast<std::uint64_t>(status.st_blocks) * 512 < static_cast<std::uint64_t>(length))\n"
           "    return false;\n",
           "",
           "where the file system shows no holes a sparse file gets no room", ROOM),
    # The Windows dialog record and file operations.
    Mutant("record of 88 bytes", "file_dialog/platform_file_dialog-win32.cpp",
           "record.lStructSize = kRecordSize;", "record.lStructSize = sizeof(OPENFILENAMEA);",
           "the designed record changed; Wine accepts both", "", "Dialog"),
    Mutant("dialog flags 0", "file_dialog/platform_file_dialog-win32.cpp",
           "record.Flags = OFN_HIDEREADONLY;", "record.Flags = 0;",
           "the designed dialog changed", "", "Dialog"),
    Mutant("Windows update open truncates", "platform/file_access-win32.cpp",
           "OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL",
           "access == GENERIC_WRITE ? TRUNCATE_EXISTING : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL",
           "the file is cut to zero before it is rewritten", "", "Platform"),
    Mutant("Windows hold installs no handler", "platform/interrupt_hold-win32.cpp",
           "gHandlerInstalled = SetConsoleCtrlHandler(onConsoleEvent, TRUE) != 0;",
           "gHandlerInstalled = true;",
           "Ctrl+C mid-write leaves a half-written file", "", "HeldEvents"),

    # The conversion's write-back.
    Mutant("close result ignored", "conversion/convert_file.cpp",
           "if (status) status = files_.close(file);", "if (status) files_.close(file);",
           "a failed close reported as success", CONVERSION),
    Mutant("requests of 101 bytes", "conversion/convert_file.cpp",
           "kChunkSize = 100;", "kChunkSize = 101;",
           "the designed request size silently changed", CONVERSION),
    Mutant("no spare room", "conversion/convert_file.cpp",
           "kSpareRoom = 200;", "kSpareRoom = 0;",
           "a file that grows between the passes overflows the block", CONVERSION),
    Mutant("reservation ignored", "conversion/convert_file.cpp",
           "} else if (!reserved) {", "} else if (false) {",
           "a full disk is found only after bytes were overwritten", CONVERSION),
    Mutant("partly sparse file taken for whole", "conversion/convert_file.cpp",
           "if (now.stored < now.size) {", "if (now.stored == 0 && now.size > 0) {",
           "a file with some holes is written where no room can be reserved", ROOM),
    Mutant("restore of the last piece only", "conversion/convert_file.cpp",
           "  while (convertedEnd > 0) {", "  if (convertedEnd > 0) {",
           "a failed write of a large file leaves all but its last piece converted", PIECES),
    Mutant("bytes of the failed write not counted", "conversion/convert_file.cpp",
           "    written += took;\n    if (!status) return status;",
           "    if (!status) return status;\n    written += took;",
           "the part of a piece the disk took before failing stays converted", PIECES),
    Mutant("failed restore reports the write's end", "conversion/convert_file.cpp",
           "    if (IoStatus status = files_.writeFullyAt(file, data + start, piece, start, took); !status)\n"
           "      return status;",
           "    if (IoStatus status = files_.writeFullyAt(file, data + start, piece, start, took); !status) {\n"
           "      convertedEnd = written;\n      return status;\n    }",
           "the report says more is converted than is", PIECES),
    # The hold around the write-back.
    Mutant("identity unchecked at the write", "conversion/convert_file.cpp",
           "  if (!named.sameFileAs(first_)) {",
           "  if (false) {",
           "a file put in place of the loaded one under its name is overwritten", CONVERSION),
    Mutant("pieces not compared", "conversion/convert_file.cpp",
           "if (got != piece || std::memcmp(scratch_.get(), data + written, piece) != 0)",
           "if (got != piece)",
           "an edit that keeps the file's times is overwritten", CONVERSION),
    Mutant("shorter file not a change", "conversion/convert_file.cpp",
           "if (got != piece || std::memcmp(scratch_.get(), data + written, piece) != 0)",
           "if (std::memcmp(scratch_.get(), data + written, got) != 0)",
           "a file cut shorter during the write is written past its end", CONVERSION),
    Mutant("deleted file written", "conversion/convert_file.cpp",
           "  if (now.size != first_.size || now.links == 0) {",
           "  if (now.size != first_.size) {",
           "a file deleted after loading is converted where nobody can reach it", "WriteBack"),
    Mutant("growth during the write unreported", "conversion/convert_file.cpp",
           "  if (after.size != now.size) {", "  if (false) {",
           "bytes appended during the write are passed over with 正常終了", CONVERSION),
    Mutant("reported before put back", "conversion/convert_file.cpp",
           "    IoStatus restored = written > 0\n",
           "    reportWriteError(console_, failure_);\n    IoStatus restored = written > 0\n",
           "a console nobody reads holds the file half converted", CONVERSION),
    Mutant("lost update unchecked", "conversion/convert_file.cpp",
           "  if (now.size != first_.size || now.links == 0) {",
           "  if (now.links == 0) {",
           "a file that grew or shrank after loading is written over", CONVERSION),
    Mutant("no restore after a failed write", "conversion/convert_file.cpp",
           "? restore(file, data, written, operation, value, convertedEnd)",
           "? IoStatus::failure(EIO)",
           "a write that fails halfway leaves the file half converted", CONVERSION),

    # The hold around the write-back.
    Mutant("only SIGINT held", "platform/interrupt_hold-posix.cpp",
           "KernelMask held = ~KernelMask{0};", "KernelMask held = KernelMask{1} << (SIGINT - 1);",
           "TERM, HUP or QUIT leave a half-written file", HOLD),
    Mutant("only the terminal's signals held", "platform/interrupt_hold-posix.cpp",
           "KernelMask held = ~KernelMask{0};",
           "KernelMask held = (KernelMask{1} << (SIGINT - 1)) | (KernelMask{1} << (SIGTERM - 1)) |"
           " (KernelMask{1} << (SIGHUP - 1)) | (KernelMask{1} << (SIGQUIT - 1));",
           "ALRM, USR1, PIPE and the rest still end the program mid-write", HOLD),
    Mutant("fault signals left out of the hold", "platform/interrupt_hold-posix.cpp",
           "const KernelMask held = ~KernelMask{0};",
           "const KernelMask held = ~(bit(SIGSEGV) | bit(SIGBUS) | bit(SIGILL) | bit(SIGFPE) |"
           " bit(SIGTRAP) | bit(SIGSYS));",
           "kill -SEGV from another process leaves a half-written file", HOLD),
    Mutant("own file-size signal kept", "platform/interrupt_hold-posix.cpp",
           "return !(info.si_code == SI_USER && info.si_pid == ::getpid());", "return true;",
           "a write past the file-size limit, reported as 05, then kills the program", HOLD),
    Mutant("sent file-size signal dropped", "platform/interrupt_hold-posix.cpp",
           "if (sentFileSize) ::kill(::getpid(), SIGXFSZ);", "if (false) ::kill(::getpid(), SIGXFSZ);",
           "SIGXFSZ sent by another process during the write is thrown away", HOLD),

    # The terminal dialog.
    Mutant("keys act while too small", "file_dialog/dialog_keys.cpp",
           "if (state.layout.tooSmall && action != DialogAction::Cancel)",
           "if (false && state.layout.tooSmall && action != DialogAction::Cancel)",
           "Enter on a hidden screen converts the entry selected before the resize",
           "DialogKeysTest|TerminalDialog[.]KeysDoNothing"),
    Mutant("name echoed raw on a terminal", "dialogue/console_dialogue.cpp",
           "return toTerminal ? inertText(name, kConsoleCharset) : name;",
           "return toTerminal ? name : name;",
           "escape sequences in a chosen name recolour the terminal",
           "ConsoleDialogue|TerminalDialog[.]ChosenName"),
    Mutant("direction marks shown raw", "file_dialog/inert_text.cpp",
           "{0x2028, 0x202E}", "{0x2028, 0x2029}",
           "a name with U+202E poses as another extension", "InertText|DisplayText|EntryText"),
    Mutant("wildcards on bytes", "file_dialog/wildcard.cpp",
           "std::size_t length = utf8SequenceLength(text, at);", "std::size_t length = 1;",
           "'?.txt' misses a name of one multibyte character", "Wildcard|TerminalDialog[.]Question"),
    Mutant("keypad mode left on after a signal", "file_dialog/terminal_guard-posix.cpp",
           'append(gRestore.leaveModes, capability("rmkx"));', "",
           "arrows in the shell send the wrong codes after the dialog was killed",
           "TerminalDialog[.]Termination"),

    # The progress bar.
    Mutant("bar as wide as ever", "conversion/progress_meter.cpp",
           "draw(line(label_, done, total_, columns), columns);",
           "draw(line(label_, done, total_, 0), columns);",
           "on a narrow terminal the bar wraps and its first rows stay between the phase lines",
           PROGRESS),
    Mutant("bar reaches the last column", "conversion/progress_meter.cpp",
           "static_cast<std::size_t>(columns - 1) : std::string::npos",
           "static_cast<std::size_t>(columns) : std::string::npos",
           "a terminal that wraps at the last column puts the bar on two rows", PROGRESS),
    Mutant("wrapped bar left after a narrowing", "conversion/progress_meter.cpp",
           "if (eraseToEndOfScreen(terminal_))", "if (false)",
           "a terminal narrowed during a pass keeps rows of the old bar", PROGRESS),
    Mutant("terminal width never known", "platform/console-posix.cpp",
           "return size.ws_col;", "return 0;",
           "the bar is drawn at its full width on any terminal", PROGRESS),
]
