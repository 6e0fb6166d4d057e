#pragma once

#include <QList>
#include <QPalette>
#include <QString>

// The application looks of View > Application Appearance (command ids 205-219).
struct LookInfo {
    int id;
    QString name;
};

QList<LookInfo> Looks();
// Any id that is not one of the looks is shown as Office 2007 (blue).
int NormalizeLook(int id);
QString LookStyleName(int id);
QPalette LookPalette(int id);
// Sets the application's style and palette.
void ApplyLook(int id);
