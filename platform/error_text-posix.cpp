/*
 * Takes the C library's own words for an error number.
 */
#include "platform/error_text.h"

#include <cstring>

const char* errorText(int error) { return std::strerror(error); }
