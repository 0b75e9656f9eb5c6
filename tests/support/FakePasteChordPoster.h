#pragma once

#include "IPasteChordPoster.h"

#include <QList>
#include <functional>

// Records each paste chord and answers with a chosen result.
class FakePasteChordPoster : public IPasteChordPoster {
public:
    Result result = Result::posted;
    int posts = 0;
    QList<Chord> chords;
    int served = 0;
    std::function<void()> onPost; // sees the clipboard as the chord would

    Result postPasteChord(Chord chord) override
    {
        ++posts;
        chords << chord;
        if (onPost)
            onPost();
        return result;
    }
    void pasteServed() override { ++served; }
};
