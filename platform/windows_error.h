#pragma once

#include "platform/io_status.h"

/// A Windows error code (GetLastError) as the failure it means, with the
/// errno value a Linux call fails with for the same cause, so that its
/// report reads as it does there. Codes with no such value of their own
/// (another program holding the file) get byteturn's own.
IoStatus windowsFailure(unsigned long code);

/// The failure of the Windows call that has just returned.
IoStatus lastWindowsFailure();
