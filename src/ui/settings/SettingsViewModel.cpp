#include "SettingsViewModel.h"

#include "AppState.h"
#include "Diagnostics.h"
#include "OnboardingWindowController.h"
#include "ShortcutRecorderModel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <cmath>

SettingsViewModel::SettingsViewModel(AppState &appState, SettingsServices services,
                                     std::shared_ptr<IPermissions> permissions, QObject *parent)
    : QObject(parent)
    , m_appState(appState)
    , m_services(std::move(services))
    , m_permissions(std::move(permissions))
    , m_bindings(CompositorBindings::forDesktop(m_services.currentDesktop))
    , m_selectedModel(appState.settings()->whisperModel())
    , m_shortcutRecorder(new ShortcutRecorderModel(QString::fromLatin1(AppSettings::pushToTalkShortcutName), m_services.shortcuts, this))
    , m_desktopShortcut(new DesktopShortcutModel(m_services.desktopShortcut, this))
    , m_englishRows(new ModelRowList(this))
    , m_multilingualRows(new ModelRowList(this))
{
    m_poll.setInterval(accessibilityPollMs);
    m_poll.setTimerType(Qt::PreciseTimer);
    connect(&m_poll, &QTimer::timeout, this, &SettingsViewModel::pollAccessibility);
    if (m_permissions)
        connect(m_permissions.get(), &IPermissions::deliveryChanged, this, &SettingsViewModel::deliveryChanged);

    // The model rows follow the service's loading state.
    if (ITranscriptionService *service = appState.whisperService()) {
        for (auto changed : {&ITranscriptionService::isLoadingChanged, &ITranscriptionService::loadingModelChanged,
                             &ITranscriptionService::loadingProgressChanged,
                             &ITranscriptionService::loadingStatusChanged, &ITranscriptionService::loadErrorChanged,
                             &ITranscriptionService::currentModelChanged})
            connect(service, changed, this, &SettingsViewModel::refreshModelRows);
    }
    if (IUpdateManager *updates = appState.updateManager())
        connect(updates, &IUpdateManager::canCheckForUpdatesChanged, this,
                &SettingsViewModel::canCheckForUpdatesChanged);
    m_englishRows->setRows(modelRows(true));
    m_multilingualRows->setRows(modelRows(false));
}

SettingsViewModel::~SettingsViewModel()
{
    // Closing the settings window leaves a guide opened from it on screen
    // until the user finishes or closes it.
    if (m_onboardingController)
        m_onboardingController.release()->finishOnItsOwn();
}

void SettingsViewModel::copyBindingLines()
{
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(m_bindings.lines);
}

void SettingsViewModel::copyUinputRuleCommand()
{
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(uinputRuleCommand());
}

AppSettings *SettingsViewModel::settings() const
{
    return m_appState.settings();
}

QStringList SettingsViewModel::cachedModelList() const
{
    QStringList list;
    for (const WhisperModel &model : WhisperModel::allCases()) {
        if (m_cachedModels.contains(model.rawValue()))
            list << model.rawValue();
    }
    return list;
}

QVariantList SettingsViewModel::languages() const
{
    QVariantList list;
    for (const TranscriptionLanguage &language : TranscriptionLanguage::allCases())
        list << QVariantMap{{QStringLiteral("rawValue"), language.rawValue()}, {QStringLiteral("displayName"), language.displayName()}};
    return list;
}

void SettingsViewModel::refreshModelRows()
{
    m_englishRows->setRows(modelRows(true));
    m_multilingualRows->setRows(modelRows(false));
    emit modelRowsChanged();
}

QList<ModelRow> SettingsViewModel::modelRows(bool englishOnly) const
{
    const ITranscriptionService *service = m_appState.whisperService();
    const bool isLoading = service && service->isLoading();
    // No model loading counts as a value no row has.
    const QString loadingModel = service ? service->loadingModel() : QString();
    const double progress = service ? service->loadingProgress() : 0.0;
    const QString status = service ? service->loadingStatus() : QString();
    const QString loadError = service ? service->loadError() : QString();
    const QString failedModel = service ? service->failedModel() : QString();
    const QString currentModel = service ? service->currentModelName() : QString();

    QList<ModelRow> rows;
    for (const WhisperModel &model : WhisperModel::allCases()) {
        if (model.isEnglishOnly() != englishOnly)
            continue;
        const QString raw = model.rawValue();
        const bool isLoadingThis = !loadingModel.isEmpty() && loadingModel == raw;
        const bool showsProgress = isLoading && isLoadingThis;
        // The last load of this model failed (and none of it runs now).
        const bool failed = !loadError.isEmpty() && failedModel == raw && !isLoadingThis;
        // Still serving while the selected model is not ready.
        const bool inUse = !currentModel.isEmpty() && currentModel == raw && raw != m_selectedModel.rawValue();
        ModelRow row;
        row.errorText = failed ? QStringLiteral("Could not be loaded: ") + loadError : QString();
        row.showsRetry = failed;
        row.inUseText = inUse ? QStringLiteral("In use until the selected model is ready") : QString();
        row.rawValue = raw;
        row.displayName = model.displayName();
        row.isSelected = raw == m_selectedModel.rawValue();
        row.showsDelete = m_cachedModels.contains(raw) && !isLoadingThis;
        row.showsProgress = showsProgress;
        row.progress = showsProgress ? progress : 0.0;
        row.progressText = showsProgress ? status + QLatin1Char(' ')
                + QString::number(qint64(std::trunc(progress * 100))) + QLatin1Char('%')
                                         : QString();
        rows << row;
    }
    return rows;
}

bool SettingsViewModel::canCheckForUpdates() const
{
    const IUpdateManager *updates = m_appState.updateManager();
    return updates && updates->canCheckForUpdates();
}

QString SettingsViewModel::versionLine() const
{
    auto stringFor = [this](const char *key) {
        const QVariant value = m_services.infoDictionary.value(QString::fromLatin1(key));
        return value.typeId() == QMetaType::QString ? value.toString() : QStringLiteral("?");
    };
    return QStringLiteral("Wispel ") + stringFor("CFBundleShortVersionString") + QStringLiteral(" (")
        + stringFor("CFBundleVersion") + QLatin1Char(')');
}

void SettingsViewModel::showSetupGuide()
{
    // A new guide on every press; the earlier controller is released.
    m_onboardingController = std::make_unique<OnboardingWindowController>(m_appState, m_permissions);
    m_onboardingController->show();
}

void SettingsViewModel::checkForUpdates()
{
    if (IUpdateManager *updates = m_appState.updateManager())
        updates->checkForUpdates();
}

void SettingsViewModel::modelTabShown()
{
    setSelectedModel(m_appState.settings()->whisperModel());
    refreshCachedModels();
}

void SettingsViewModel::refreshCachedModels()
{
    QSet<QString> cached;
    for (const WhisperModel &model : WhisperModel::allCases()) {
        if (m_services.models && m_services.models->isModelCached(model))
            cached.insert(model.rawValue());
    }
    if (cached == m_cachedModels)
        return;
    m_cachedModels = cached;
    emit cachedModelsChanged();
    refreshModelRows();
}

void SettingsViewModel::selectModel(const QString &rawValue)
{
    const auto model = WhisperModel::fromRawValue(rawValue);
    if (!model)
        return;
    setSelectedModel(*model);
    m_appState.settings()->setWhisperModel(*model);
    // No check whether it is already selected or loading: pressing reloads.
    m_appState.startReloadModel();
}

void SettingsViewModel::deleteModel(const QString &rawValue)
{
    const auto model = WhisperModel::fromRawValue(rawValue);
    if (!model || !m_services.models)
        return;
    try {
        m_services.models->deleteModel(*model);
    } catch (...) {
        const AppError error = AppError::fromCurrentException();
        Diagnostics::print(QStringLiteral("[Talvio] Failed to delete model cache: ") + error.description());
        return;
    }
    refreshCachedModels();
}

bool SettingsViewModel::trusted() const
{
    return m_permissions && m_permissions->isAccessibilityTrusted();
}

void SettingsViewModel::accessibilityTabShown()
{
    setHasAccessibilityPermission(trusted());
    if (!m_poll.isActive()) {
        m_poll.start();
        emit isAccessibilityPollingChanged();
    }
}

void SettingsViewModel::accessibilityTabHidden()
{
    if (m_poll.isActive()) {
        m_poll.stop();
        emit isAccessibilityPollingChanged();
    }
}

void SettingsViewModel::pollAccessibility()
{
    const bool now = trusted();
    if (now == m_hasAccessibilityPermission)
        return;
    setHasAccessibilityPermission(now);
    if (now)
        m_appState.retryKeyboardMonitoring();
}

void SettingsViewModel::openSystemSettings()
{
    if (!m_permissions)
        return;
    m_permissions->requestAccessibilityPermission();
    m_permissions->openAccessibilitySettings();
}

void SettingsViewModel::checkAgain()
{
    setHasAccessibilityPermission(trusted());
    if (m_hasAccessibilityPermission)
        m_appState.retryKeyboardMonitoring();
}

void SettingsViewModel::setSelectedModel(WhisperModel model)
{
    if (m_selectedModel == model)
        return;
    m_selectedModel = model;
    emit selectedModelChanged();
    refreshModelRows();
}

void SettingsViewModel::setHasAccessibilityPermission(bool value)
{
    if (m_hasAccessibilityPermission == value)
        return;
    m_hasAccessibilityPermission = value;
    emit hasAccessibilityPermissionChanged();
}
