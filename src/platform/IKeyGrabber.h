#pragma once

#include <QKeySequence>
#include <functional>

// Grabs key chords for the whole desktop (the chord goes to us, not to the
// focused application) and reports their presses and releases once each:
// auto-repeat while a chord is held is not reported.
// Used on the main thread; callbacks run there.
class IKeyGrabber {
public:
    enum class Result { grabbed, takenByAnotherApplication, notRepresentable, unavailable };
    using Callback = std::function<void(const QKeySequence &chord, bool down)>;

    virtual ~IKeyGrabber() = default;

    virtual void setCallback(Callback callback) = 0;
    virtual Result grab(const QKeySequence &chord) = 0;
    // Releasing a chord that is held down reports its release.
    virtual void ungrab(const QKeySequence &chord) = 0;
};
