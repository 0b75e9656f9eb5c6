#pragma once

#include "AppError.h"
#include "UpdateItem.h"

#include <QDialog>
#include <QUrl>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QTextBrowser;

// The small window that shows one update check: progress, then "up to date",
// a newer version with its notes and a button to its download page, or the
// failure. Release notes are shown as rich text that can load nothing: no
// images, no files, links open in the browser only for http(s).
class UpdateDialog : public QDialog {
    Q_OBJECT
public:
    using UrlOpener = std::function<bool(const QUrl &)>;

    explicit UpdateDialog(QWidget *parent = nullptr);

    // Opens web pages; the default is the desktop's browser.
    void setUrlOpener(UrlOpener opener) { m_openUrl = std::move(opener); }

    void showChecking();
    void showUpdateFound(const UpdateItem &item, const QString &currentVersion);
    void showUpToDate(const QString &currentVersion);
    void showError(const AppError &error);

    // What the dialog shows (for tests and accessibility).
    QString heading() const;
    QString message() const;
    QUrl downloadLink() const { return m_downloadLink; }

    // Opens the download page of the shown update and closes the dialog.
    void download();

private:
    void openWebLink(const QUrl &url);
    // A plain answer: heading, message and an OK button.
    void showAnswer(const QString &heading, const QString &message);

    QLabel *m_heading;
    QLabel *m_message;
    QLabel *m_requirement;
    QLabel *m_notesHeading;
    QTextBrowser *m_notes;
    QProgressBar *m_progress;
    QPushButton *m_downloadButton;
    QPushButton *m_closeButton;
    QUrl m_downloadLink;
    UrlOpener m_openUrl;
};
