#pragma once

/// How a run ends. Each code is also the run's exit status; the codes 01 to
/// 05 are the numbers printed with their failure reports.
enum FailureCode : int {
  Completed = 0,          ///< no failure: the file was rewritten
  InvalidData = 1,        ///< the operation or value answer is not usable
  NoFileChosen = 2,       ///< the dialog gave no file
  FirstOpenFailed = 3,    ///< measuring: the file could not be opened or read
  SecondOpenFailed = 4,   ///< loading: the file could not be opened or read, or it changed
  WriteOpenFailed = 5,    ///< writing back: the file could not be opened or written
  MemoryUnavailable = 6,  ///< no block for the file image could be had
};
