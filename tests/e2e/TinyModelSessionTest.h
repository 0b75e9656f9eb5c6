#pragma once

// Where every end-to-end test starts: the private desktop session (skipped
// where its tools are missing), a loopback hub serving the real tiny.en
// model, and a settings file that chooses it.

#include "DesktopSession.h"
#include "FakeHub.h"

#include <QFile>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <memory>

class TinyModelSessionTest : public ::testing::Test {
protected:
    // Starts the session, the hub and the settings. `tools` are programs the
    // test needs beyond the session's own. The caller goes on only when
    // neither IsSkipped() nor HasFatalFailure() is true afterwards.
    void startSession(const QStringList &tools = {})
    {
        QStringList missing = DesktopSession::missingTools();
        for (const QString &tool : tools) {
            if (QStandardPaths::findExecutable(tool).isEmpty())
                missing << tool;
        }
        if (!missing.isEmpty())
            GTEST_SKIP() << missing.join(' ').toStdString() << " not installed; scripts/setup installs them";
        const QString model = DesktopSession::modelCache() + QStringLiteral("/tiny.en");
        ASSERT_TRUE(QFile::exists(model + QStringLiteral("/.complete")))
            << "test model tiny.en missing: run scripts/fetch-models";
        QString error;
        ASSERT_TRUE(m_session.start(&error)) << error.toStdString();
        m_hub = std::make_unique<FakeHub>(QStringLiteral("Systran/faster-whisper-tiny.en"));
        m_hub->serveFolder(model);
        ASSERT_TRUE(m_session.writeSettings("whisperModel=tiny.en\n"));
    }

    bool stopped() const { return IsSkipped() || HasFatalFailure(); }

    DesktopSession m_session;
    std::unique_ptr<FakeHub> m_hub;
};
