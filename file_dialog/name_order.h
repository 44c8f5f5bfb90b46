#pragma once

#include <string_view>

/// The order people expect names in (UTF-8): letters without regard to their
/// case (A-Z as a-z), a Latin letter with a mark beside its base letter,
/// composed or not ("Äpfel" by "apple"), the full-width forms as their ASCII
/// counterparts, runs of digits of either width by their value ("file2"
/// before "file10", "ファイル２" before "ファイル１０"), every other character
/// by its code; names that differ only in those ways in byte order, so that
/// no two names tie.
bool comesBefore(std::string_view a, std::string_view b);
