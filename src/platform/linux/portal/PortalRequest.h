#pragma once

#include <QDBusConnection>
#include <QDBusError>
#include <QObject>
#include <QVariantMap>
#include <functional>

// One call of an xdg-desktop-portal method that answers through a Request
// object: the method returns the Request's path at once and the outcome comes
// later in that object's Response signal (after a dialog, perhaps).
//
// The Request's path is predictable from the caller's unique bus name and the
// handle_token it passes, so the Response signal is subscribed BEFORE the call
// is sent: a portal that answers at once cannot slip its Response in between.
// Only a Response sent by the portal's unique bus name counts. The request
// reports exactly once (response or error) and then deletes itself; deleting
// it earlier (its owner stopping) reports nothing.
class PortalRequest : public QObject {
    Q_OBJECT
public:
    static constexpr const char *requestInterface = "org.freedesktop.portal.Request";

    // Response codes of the portal: 0 success, 1 cancelled by the user,
    // 2 ended another way.
    using Done = std::function<void(uint response, const QVariantMap &results)>;
    using Failed = std::function<void(const QDBusError &error)>;

    // `portalService` is the portal's well-known bus name, `portalOwner` the
    // unique name that owns it (the only sender whose Response counts).
    PortalRequest(const QDBusConnection &bus, QString portalService, QString portalOwner, QObject *parent);
    ~PortalRequest() override;

    // A fresh token, a valid object path element.
    static QString newToken();
    // The caller's unique name as portals put it into object paths: ":1.42" → "1_42".
    static QString senderPathElement(const QDBusConnection &bus);
    // Where the portal will put the Request for `token`.
    static QString requestPath(const QDBusConnection &bus, const QString &token);

    // Sends `call`, whose options already carry `token` as handle_token.
    void send(const QDBusMessage &call, const QString &token, Done done, Failed failed);
    // Gives up on the answer: closes the portal's Request (and any dialog it
    // shows), reports nothing, and deletes this request later.
    void cancel();

private slots:
    void handleResponse(const QDBusMessage &message);

private:
    void subscribe(const QString &path);
    void unsubscribe();
    void finish();

    QDBusConnection m_bus;
    QString m_portalService;
    QString m_portalOwner;
    QString m_path;
    bool m_callReturned = false;
    Done m_done;
    Failed m_failed;
    bool m_finished = false;
};
