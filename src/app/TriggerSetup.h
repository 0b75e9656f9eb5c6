#pragma once

#include "TriggerPath.h"

// Chooses the trigger path for this session once, at start, and names it in
// one diagnostic line.
class TriggerSetup {
public:
    static TriggerPath choose(const TriggerFacts &facts);
};
