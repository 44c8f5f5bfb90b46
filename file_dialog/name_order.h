#pragma once

#include <string_view>

/// The order people expect names in: letters without regard to their case
/// (A-Z as a-z), runs of digits by their value ("file2" before "file10"),
/// every other byte by its value; names that differ only in those ways in
/// byte order, so that no two names tie.
bool comesBefore(std::string_view a, std::string_view b);
