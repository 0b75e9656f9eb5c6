#include "DictationControl.h"

#include "AppState.h"
#include "ITranscriptionService.h"

const QString DictationControl::idle = QStringLiteral("idle");
const QString DictationControl::recording = QStringLiteral("recording");
const QString DictationControl::transcribing = QStringLiteral("transcribing");
const QString DictationControl::modelNotReady = QStringLiteral("modelNotReady");

DictationControl::DictationControl(AppState &appState, QObject *parent)
    : QObject(parent)
    , m_appState(appState)
{
    connect(&m_appState, &AppState::isRecordingChanged, this, &DictationControl::update);
    connect(&m_appState, &AppState::isTranscribingChanged, this, &DictationControl::update);
    if (ITranscriptionService *service = m_appState.whisperService())
        connect(service, &ITranscriptionService::isModelLoadedChanged, this, &DictationControl::update);
    m_state = state();
}

QString DictationControl::state() const
{
    if (m_appState.isRecording())
        return recording;
    if (m_appState.isTranscribing())
        return transcribing;
    // A controller without a speech service (tests) counts as ready.
    const ITranscriptionService *service = m_appState.whisperService();
    if (service && !service->isModelLoaded())
        return modelNotReady;
    return idle;
}

DictationControl::Outcome DictationControl::start()
{
    // Refused or not, the press goes the key's way (and prints its line);
    // the answer only tells the caller what the controller will do with it.
    const bool accepted = m_appState.acceptsPress() || m_appState.isRecording();
    m_appState.triggerDown();
    return accepted ? Outcome::accepted : Outcome::busy;
}

DictationControl::Outcome DictationControl::stop()
{
    m_appState.triggerUp();
    return Outcome::accepted;
}

DictationControl::Outcome DictationControl::toggle()
{
    return m_appState.isRecording() ? stop() : start();
}

void DictationControl::update()
{
    const QString now = state();
    if (now == m_state)
        return;
    m_state = now;
    emit stateChanged(m_state);
}
