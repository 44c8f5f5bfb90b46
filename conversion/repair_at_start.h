#pragma once

#include "conversion/console_report.h"
#include "platform/file_access.h"
#include "platform/state_folder.h"

/// Puts back as it was every file whose conversion was cut short (killed, or
/// the machine stopped) while it was written, as the repair records in
/// `state` tell: every sector found converted gets its original bytes again,
/// the file is synced, and its record removed. A file that no longer matches
/// its record (another file by now, another size, or a sector that is
/// neither original nor converted) is left alone with its record. Each
/// outcome is one line on the console's error stream. A repair cut short in
/// turn only writes original bytes, so the next start finishes it. Records
/// another running conversion holds are not touched.
void repairInterruptedConversions(FileAccess& files, StateFolder& state, Console console = {});

/// True when `state` holds a record named as one of the file `file`.
bool recordsLeftOf(const FileState& file, StateFolder& state);

/// Before the file `file` (which the caller holds against other runs) is
/// converted: every record left of an earlier conversion of it is acted on
/// as at the start, now that the file is free. True when none is left;
/// false, having said why, when one is, and then the file must not be
/// converted: a record left would undo the new conversion at a later start.
bool repairPendingRecordsOf(const FileState& file, FileAccess& files, StateFolder& state,
                            Console console = {});
