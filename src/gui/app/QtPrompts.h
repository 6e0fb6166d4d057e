#pragma once

#include "core/app/Prompts.h"

class QWidget;

// Prompts shown as real Qt dialogs, parented to the main window.
class QtPrompts final : public Prompts {
public:
    explicit QtPrompts(QWidget* parent = nullptr) : m_parent(parent) {}
    void setParent(QWidget* parent) { m_parent = parent; }

    MsgResult message(const QString& text, const QString& caption, MsgIcon icon, MsgButtons buttons) override;
    std::optional<QString> openFile(const FileDialogSpec& params) override;
    std::optional<QString> saveFile(const FileDialogSpec& params) override;
    std::optional<SaveChoice> saveFileAs(const FileDialogSpec& params) override;
    std::optional<QString> browseFolder(const QString& title, const QString& startFolder) override;

private:
    QWidget* m_parent;
};

// Builds the Qt name-filter list of a dialog: each caption followed by its
// patterns in parentheses, "*.*" taken as every file.
QStringList QtNameFilters(const FileDialogSpec& params);
