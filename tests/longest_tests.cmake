# Read by CTest once the tests are listed. The tests that take longest, each
# with about the seconds it took on a busy machine: a run without times of
# its own yet (every fresh build) starts them first, so that it does not end
# waiting on one started last. Once CTest has timed the tests itself, its
# times take over. tests/support/longest_tests_check.py checks that each
# name is a test.
set(byteturn_longest_tests
  WindowsProgram.ChangedFile 92
  WindowsProgram.Names 81
  WindowsProgram.HeldEvents 76
  WindowsProgram.Refusals 71
  WindowsProgram.LargeFile 64
  WindowsProgram.Killed 62
  WindowsProgram.Dialog 57
  WindowsProgram.Interrupts 52
  WindowsProgram.DiskFull 52
  TerminalProgress.NarrowOrNarrowedTerminalKeepsOnlyThePhaseLines 49
  WindowsProgram.Adapters 47
  WindowsProgram.ConsoleCodePage 45
  ProgramFault.FilesOf2GiBAndMoreConvert 33
  WindowsProgram.HeldRecord 33
  ConvertFileTest.FileWhoseReportedSizeIsNotItsReadSize 31
  WindowsProgram.ConsoleStreams 31
  WindowsProgram.Platform 30
  WindowsProgram.Package 29
  LoadingFingerprints.EverySectorAsLoadedWhateverTheSteps 17
  TerminalProgress.SignalBeforeTheWriteTakesTheBarAlong 15
  ProgramFault.EveryTightAddressSpaceEndsInTheMemoryReportOrAConversion 14
  SectorFingerprint.SharedAmongThreadsLikeOne 12
  Install.DebianPackage 12
  ProgramRepair.RepairKilledIsFinishedByTheStartAfter 12
  ProgramRepair.KilledAnywhereInTheWriteIsUndoneAtTheNextStart 12
  ProgramCopyOnWrite.XfsReflinkedFileNeedsRoomForItsOwnBlocks 11
  ProgramFault.ShortWritesAndFailingRestoresOnAFileOfManyPieces 10
  ProgramFault.InterruptDuringTheWriteWaitsUntilTheFileIsWhole 10
  TerminalDialog.ANameTypedAheadInABigFolderTakesThatFile 8
  TerminalDialog.InterruptWhileConvertingEndsAsAnInterrupt 8
  TerminalDialog.SignalsTheCallerIgnoredStayIgnoredAndNoHandlerOutlivesTheDialog 8
  ProgramRepair.RecordsNotTheUsersOwnAreNeverActedOn 8
  ProgramRepair.PendingRecordIsActedOnBeforeTheFileIsConverted 7
  ProgramCopyOnWrite.BtrfsWithoutRoomForTheNewCopyIsReport05AndNothingWritten 7
  TerminalDialog.InterruptDuringTheSyncIsAcknowledgedAtOnce 7
  ProgramRepair.SecondRunDuringARepairIsRefused 7
  TerminalDialog.WhileAFolderIsReadTheNameBoxShowsWhatIsTyped 6
)
while(byteturn_longest_tests)
  list(POP_FRONT byteturn_longest_tests name seconds)
  set_tests_properties(${name} PROPERTIES COST ${seconds})
endwhile()
