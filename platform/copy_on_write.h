#pragma once

#include <cstdint>

#include "platform/io_status.h"

/// Where the file system writes overwritten blocks anew instead of in place
/// (btrfs; blocks shared with another file, as a reflinked copy's are on
/// XFS), overwriting the first `length` bytes of the open file `fd` takes
/// room for a new copy of them. Makes sure of it before the first byte:
/// unshares the shared blocks where the file system can (they are then
/// overwritten in place), else finds at least `length` bytes free. ENOSPC,
/// with nothing written, when the room is not there; done at once where the
/// file is overwritten in place.
IoStatus makeRoomForNewCopy(int fd, std::uint64_t length);
