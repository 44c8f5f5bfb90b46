#pragma once

/// The words for `error` (an errno value) in a failure's report: on every
/// system the words Linux uses, so a cause reads the same wherever byteturn
/// runs.
const char* errorText(int error);
