// Lays the checked play values out as the driver's play block.
#pragma once

#include "altiren_play_check/PlayCheck.h"
#include "quellin_wire/DriverPlayBlock.h"

namespace altiren::play_check {

// The fixed part and, when there are samples, the tail (delay half, then loss half).
quellin::wire::DriverPlayBlock build_play_block(const PlayBlockValues& v);

} // namespace altiren::play_check
