#pragma once

#include <QByteArray>
#include <QString>

// The one place where text crosses into or out of code page 936 (GBK).
QByteArray ToGbk(const QString& text);
QString FromGbk(const QByteArray& bytes);
