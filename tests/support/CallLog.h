#pragma once

#include <QStringList>

// The ordered calls the controller made on its fake components.
using CallLog = QStringList;
