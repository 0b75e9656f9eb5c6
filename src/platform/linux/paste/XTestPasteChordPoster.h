#pragma once

#include "IPasteChordPoster.h"

#include <QByteArray>

// Posts Ctrl+V on an X display through XTest. The layout is read from the
// server on every call, so a layout switch takes effect at once. Modifiers the
// user still holds (Shift, Alt, Super, ...) are lifted for the chord and put
// back afterwards, so the application sees Ctrl+V alone and nothing stays
// pressed that the user has not pressed.
class XTestPasteChordPoster : public IPasteChordPoster {
public:
    // An empty display name means $DISPLAY.
    explicit XTestPasteChordPoster(QByteArray display = {});

    Result postPasteChord() override;

private:
    QByteArray m_display;
};
