#pragma once

/// True when the process runs with the rights of the user who started it:
/// its real and effective user and group are the same. A copy made setuid
/// or setgid would let anyone convert a file only its owner may write.
bool runsWithOwnRights();
