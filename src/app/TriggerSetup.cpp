#include "TriggerSetup.h"

#include "Diagnostics.h"

TriggerPath TriggerSetup::choose(const TriggerFacts &facts)
{
    const TriggerPath path = TriggerChoice::choose(facts);
    Diagnostics::print(TriggerChoice::diagnosticLine(path));
    return path;
}
