#include "platform/process_rights.h"

// A Windows program always runs with the rights of the user who started it.
bool runsWithOwnRights() { return true; }
