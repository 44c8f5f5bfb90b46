/*
 * Compares the process's real and effective ids.
 */
#include "platform/process_rights.h"

#include <unistd.h>

// A setgid program may differ in its group alone, so both pairs count.
bool runsWithOwnRights() { return ::getuid() == ::geteuid() && ::getgid() == ::getegid(); }
