#include "StreamingTextModel.h"

void StreamingTextModel::setConfirmedText(const QString &text)
{
    if (m_confirmedText == text)
        return;
    m_confirmedText = text;
    emit confirmedTextChanged();
}

void StreamingTextModel::setUnconfirmedText(const QString &text)
{
    if (m_unconfirmedText == text)
        return;
    m_unconfirmedText = text;
    emit unconfirmedTextChanged();
}

void StreamingTextModel::setIsClipboardMode(bool value)
{
    if (m_isClipboardMode == value)
        return;
    m_isClipboardMode = value;
    emit isClipboardModeChanged();
}

void StreamingTextModel::setNotice(const QString &text)
{
    if (m_notice == text)
        return;
    m_notice = text;
    emit noticeChanged();
}

void StreamingTextModel::setIsTranscribing(bool value)
{
    if (m_isTranscribing == value)
        return;
    m_isTranscribing = value;
    emit isTranscribingChanged();
}
