#pragma once
// The icon of a result notification, as the channel sends it and the window maps it to a picture.

#include <QObject>

class CNotificationIcon : public QObject
{
    Q_OBJECT
public:
    enum ENotificationIcon
    {
        NotificationIcon_OK = 0,
        NotificationIcon_Error = 1,
        NotificationIcon_Warning = 2,
        NotificationIcon_Info = 3
    };
    Q_ENUM(ENotificationIcon)

    using QObject::QObject;
};
