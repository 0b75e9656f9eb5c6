#include "UpdateDialog.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {

// Release notes come from the network: they may style themselves but never
// make the view load anything.
class NotesBrowser : public QTextBrowser {
public:
    using QTextBrowser::QTextBrowser;
    QVariant loadResource(int, const QUrl &) override { return {}; }
};

bool isWebLink(const QUrl &url)
{
    return url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
}

} // namespace

UpdateDialog::UpdateDialog(QWidget *parent)
    : QDialog(parent)
    , m_heading(new QLabel(this))
    , m_message(new QLabel(this))
    , m_requirement(new QLabel(this))
    , m_notesHeading(new QLabel(tr("What's new:"), this))
    , m_notes(new NotesBrowser(this))
    , m_progress(new QProgressBar(this))
    , m_downloadButton(new QPushButton(tr("Download…"), this))
    , m_closeButton(new QPushButton(tr("Close"), this))
    , m_openUrl([](const QUrl &url) { return QDesktopServices::openUrl(url); })
{
    setWindowTitle(tr("Wispel Updates"));
    setMinimumWidth(420);
    QFont headingFont = m_heading->font();
    headingFont.setBold(true);
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.15);
    m_heading->setFont(headingFont);
    for (QLabel *label : {m_heading, m_message, m_requirement}) {
        label->setWordWrap(true);
        label->setTextFormat(Qt::PlainText);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    m_notes->setOpenLinks(false);
    m_notes->setMinimumHeight(160);
    connect(m_notes, &QTextBrowser::anchorClicked, this, [this](const QUrl &url) { openWebLink(url); });
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_closeButton);
    buttons->addWidget(m_downloadButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_heading);
    layout->addWidget(m_message);
    layout->addWidget(m_requirement);
    layout->addWidget(m_progress);
    layout->addWidget(m_notesHeading);
    layout->addWidget(m_notes, 1);
    layout->addLayout(buttons);

    connect(m_closeButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_downloadButton, &QPushButton::clicked, this, [this] { download(); });
    showChecking();
}

void UpdateDialog::showChecking()
{
    m_downloadLink.clear();
    m_heading->setText(tr("Checking for updates…"));
    m_message->clear();
    m_message->hide();
    m_requirement->hide();
    m_notesHeading->hide();
    m_notes->hide();
    m_progress->show();
    m_downloadButton->hide();
    m_closeButton->setText(tr("Cancel"));
}

void UpdateDialog::showUpdateFound(const UpdateItem &item, const QString &currentVersion)
{
    m_downloadLink = item.downloadLink;
    m_heading->setText(tr("Wispel %1 is available").arg(item.version));
    m_message->setText(tr("You have version %1. Download the new version from its download page.").arg(currentVersion));
    m_message->show();
    m_requirement->setText(tr("Requires: %1").arg(item.minimumSystemVersion));
    m_requirement->setVisible(!item.minimumSystemVersion.isEmpty());
    m_progress->hide();
    const bool hasNotes = !item.releaseNotes.trimmed().isEmpty();
    if (hasNotes) {
        if (Qt::mightBeRichText(item.releaseNotes))
            m_notes->setHtml(item.releaseNotes);
        else
            m_notes->setPlainText(item.releaseNotes);
    } else {
        m_notes->clear();
    }
    m_notesHeading->setVisible(hasNotes);
    m_notes->setVisible(hasNotes);
    m_downloadButton->show();
    m_downloadButton->setDefault(true);
    m_closeButton->setText(tr("Not Now"));
    adjustSize();
}

void UpdateDialog::showUpToDate(const QString &currentVersion)
{
    showAnswer(tr("Wispel is up to date"), tr("Version %1 is the newest version available.").arg(currentVersion));
}

void UpdateDialog::showError(const AppError &error)
{
    showAnswer(tr("Could not check for updates"), error.description());
}

void UpdateDialog::showAnswer(const QString &heading, const QString &message)
{
    m_downloadLink.clear();
    m_heading->setText(heading);
    m_message->setText(message);
    m_message->show();
    m_requirement->hide();
    m_progress->hide();
    m_notesHeading->hide();
    m_notes->hide();
    m_downloadButton->hide();
    m_closeButton->setText(tr("OK"));
    m_closeButton->setDefault(true);
    adjustSize();
}

QString UpdateDialog::heading() const
{
    return m_heading->text();
}

QString UpdateDialog::message() const
{
    return m_message->text();
}

void UpdateDialog::download()
{
    if (!isWebLink(m_downloadLink))
        return;
    openWebLink(m_downloadLink);
    accept();
}

void UpdateDialog::openWebLink(const QUrl &url)
{
    if (isWebLink(url) && m_openUrl)
        m_openUrl(url);
}
