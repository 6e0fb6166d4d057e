#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QWidget>

#include <cstdio>

// Finds the object of class T named `name` below `parent` (a page, a dialog, a
// menu). A missing object stops the test at once, naming the object, its class
// and where it was looked for, so a renamed widget never shows up later as a
// crash on a null pointer. For an object that must be absent use findChild.
template <class T = QWidget>
T* child(const QObject* parent, const QString& name)
{
    if (!parent)
        qFatal("no %s named %s: no parent to look in", T::staticMetaObject.className(), qPrintable(name));
    T* found = parent->findChild<T*>(name);
    if (!found) {
        qFatal("no %s named %s under %s %s", T::staticMetaObject.className(), qPrintable(name),
               parent->metaObject()->className(), qPrintable(parent->objectName()));
    }
    return found;
}

template <class T = QWidget>
T* child(const QObject* parent, const char* name)
{
    return child<T>(parent, QString::fromLatin1(name));
}
