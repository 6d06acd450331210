// Frame construction and sample rendering for scenes and tests: everything
// needed to turn Mode S replies into the receiver samples the library reads.
#pragma once

#include "expected_delivery.h"
#include "modes_frame.h"
#include "pulse_render.h"
#include "squitter_fields.h"
