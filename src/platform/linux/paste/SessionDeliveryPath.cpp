#include "SessionDeliveryPath.h"

#include "SessionType.h"

#include <QFile>
#include <unistd.h>

SessionDeliveryPath::SessionDeliveryPath(QString uinputPath)
    : m_uinputPath(std::move(uinputPath))
{
}

DeliveryPath SessionDeliveryPath::deliveryPath() const
{
    const bool writable = ::access(QFile::encodeName(m_uinputPath).constData(), W_OK) == 0;
    return decide(isX11Session(), writable);
}

DeliveryPath SessionDeliveryPath::decide(bool x11Session, bool uinputWritable)
{
    if (x11Session)
        return DeliveryPath::xtest;
    return uinputWritable ? DeliveryPath::uinput : DeliveryPath::clipboardOnly;
}
