#pragma once

#include "IMicrophone.h"

#include <QCoroTask>
#include <QObject>
#include <memory>

// The microphone's authorization as the views read it. Asking the sound
// server takes round trips (and up to its connect timeout when there is no
// server), so the answer is fetched on a worker thread and the views read
// the last one known, which every read refreshes in the background.
class MicrophoneStatus : public QObject {
    Q_OBJECT
public:
    explicit MicrophoneStatus(std::shared_ptr<IMicrophone> microphone, QObject *parent = nullptr);

    MicrophoneAuthorization status();
    bool isAuthorized() { return status() == MicrophoneAuthorization::authorized; }
    // Asks for access; the answer is the new status at once.
    QCoro::Task<bool> requestAccess();

signals:
    void statusChanged();

private:
    void refresh();
    void setStatus(MicrophoneAuthorization status);

    std::shared_ptr<IMicrophone> m_microphone;
    MicrophoneAuthorization m_status = MicrophoneAuthorization::notDetermined;
    bool m_refreshing = false;
};
