/*
 * Plays each sound kind's WAV file from the Media folder under the module directory, creating one
 * sound effect per kind on its first play and reusing it afterwards.
 */
#include "gui/app/QtSoundPlayer.h"

#include "core/data/ModuleDirectory.h"

#include <QFileInfo>
#include <QSoundEffect>
#include <QUrl>

QtSoundPlayer::QtSoundPlayer(QObject* parent) : QObject(parent) {}

void QtSoundPlayer::play(SoundKind kind)
{
    const auto index = static_cast<size_t>(kind);
    // Kinds beyond the three slots are ignored, and so is a kind whose file is missing, checked
    // again at every call.
    if (index >= m_effects.size())
        return;
    const QString path = ModuleDirectory() + QStringLiteral("/Media/") + QString::fromLatin1(SoundFileName(kind));
    if (!QFileInfo::exists(path))
        return;
    QSoundEffect*& effect = m_effects[index];
    if (!effect) {
        effect = new QSoundEffect(this);
        effect->setSource(QUrl::fromLocalFile(path));
    }
    effect->play();
}
