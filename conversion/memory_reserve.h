#pragma once

/// Sets aside a little memory for the moment memory runs out: when a request
/// is then refused, the reserve is given back before the refusal is thrown,
/// so that the exception itself, and the way back to the memory report, can
/// always be had (without it a program whose first request fails cannot
/// even throw, and is aborted). False when not even the reserve can be had:
/// the run must then end in the memory report at once.
bool setAsideMemoryReserve();
