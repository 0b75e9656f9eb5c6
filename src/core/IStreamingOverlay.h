#pragma once

#include "StreamingTextModel.h"

#include <QObject>

// The live-text panel shown while the trigger is held.
class IStreamingOverlay : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Puts the panel on screen with both texts cleared; no-op while already up.
    virtual void show(bool clipboardMode) = 0;
    virtual void hide() = 0;
    virtual StreamingTextModel *textModel() = 0;
};
