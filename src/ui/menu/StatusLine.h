#pragma once

#include <QColor>
#include <QString>

// The first line of the menu: what the dictation core is doing right now.
struct StatusLine {
    enum class Effect { none, variableColor, pulse };

    // What the line is chosen from.
    struct Inputs {
        bool isRecording = false;
        bool isStreaming = false;
        bool isTranscribing = false;
        bool isLoading = false;
        double loadingProgress = 0.0;
        QString loadingStatus;
        bool isModelLoaded = false;
        // Why the last model load failed; empty when it did not.
        QString loadError;
    };

    QString text;
    QString symbol;       // empty: a small busy spinner is shown instead
    QString colourName;   // "green", "red", "orange" or empty
    Effect effect = Effect::none;

    bool showsSpinner() const { return symbol.isEmpty(); }
    bool operator==(const StatusLine &) const = default;

    // The first matching rule: streaming, recording, transcribing, loading,
    // failed, ready, otherwise initializing.
    static StatusLine choose(const Inputs &in);
    // "<status or Loading model...> <percent>%", percent truncated toward zero.
    static QString loadingText(const QString &status, double progress);
    // The colour a colour name stands for in the menu.
    static QColor colour(const QString &name);
};
