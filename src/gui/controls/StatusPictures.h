#pragma once

#include <QPixmap>
#include <QSize>

// The four status pictures of the 4-wire pages, drawn at run time: a
// programmer box with its USB plug (attached / detached) and an LED driver
// with its lead (connected / disconnected). Green marks a live link, red a
// missing one.
enum class StatusPicture {
    ProgrammerAttached = 371,
    ProgrammerDetached = 372,
    DriverConnected = 373,
    DriverDisconnected = 374,
};

// The picture at the given size (device-independent pixels). Cached per
// picture and size, so calling it on every state change is cheap.
QPixmap StatusPicturePixmap(StatusPicture picture, const QSize& size = QSize(48, 48));
