#pragma once

/// How a run ends, named for what happened. Each code is also the run's exit
/// status; the codes 01 to 05 are the numbers printed with their failure
/// reports.
enum FailureCode : int {
  Converted = 0,        ///< the file was rewritten, every byte converted
  InvalidAnswer = 1,    ///< the operation or value answer is not usable
  NoFileChosen = 2,     ///< the dialog gave no file
  MeasuringFailed = 3,  ///< the file could not be opened, examined or read through
  LoadingFailed = 4,    ///< the file could not be loaded whole, or it changed meanwhile
  WriteBackFailed = 5,  ///< the file was not rewritten: refused, changed, or a write failed
  NoMemory = 6,         ///< no block for the file image (or anything else) could be had
};
