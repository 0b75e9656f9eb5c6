#include "TriggerSetup.h"

#include "Diagnostics.h"
#include "GlobalShortcutsPortal.h"

#include <QEventLoop>
#include <QTimer>

TriggerPath TriggerSetup::choose(const TriggerFacts &facts)
{
    const TriggerPath path = TriggerChoice::choose(facts);
    Diagnostics::print(TriggerChoice::diagnosticLine(path));
    return path;
}

bool TriggerSetup::portalAnswers(GlobalShortcutsPortal &portal, int timeoutMs)
{
    bool available = false;
    QEventLoop loop;
    QObject::connect(&portal, &GlobalShortcutsPortal::availabilityChecked, &loop, [&](bool answer) {
        available = answer;
        loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    portal.checkAvailability();
    loop.exec();
    return available;
}
