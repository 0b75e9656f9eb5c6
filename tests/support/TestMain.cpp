#include <QApplication>
#include <gtest/gtest.h>

// Every test binary runs with a Qt application (offscreen unless a display is
// given) so that event loops, timers and QML are available.
int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // Objects handed to deleteLater() after the last event loop ran (windows
    // closed at the end of a test) are deleted now, not leaked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return result;
}
