#pragma once

#include "INotificationPoster.h"

#include <QList>
#include <QPair>

class FakeNotificationPoster : public INotificationPoster {
public:
    QList<QPair<QString, QString>> posted; // (title, body)

    void post(const QString &title, const QString &body) override { posted.append({title, body}); }
};
