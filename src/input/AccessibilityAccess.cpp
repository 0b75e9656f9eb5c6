#include "AccessibilityAccess.h"

#include "KeyboardMonitor.h"

bool AccessibilityAccess::checkAccessibilityPermission() const
{
    return KeyboardMonitor::checkAccessibilityPermission();
}

bool AccessibilityAccess::verifyAccessibilityPermission() const
{
    return KeyboardMonitor::verifyAccessibilityPermission();
}

void AccessibilityAccess::requestAccessibilityPermission() const
{
    KeyboardMonitor::requestAccessibilityPermission();
}

void AccessibilityAccess::openAccessibilitySettings() const
{
    KeyboardMonitor::openAccessibilitySettings();
}
