// Default play parameters: zero everywhere but the documented defaults.
#pragma once

#include "altiren_play_params/PlayParameters.h"

namespace altiren::play_check {

void set_default_play_params(PlayParameters& p);

} // namespace altiren::play_check
