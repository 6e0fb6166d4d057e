#pragma once

#include <QLineEdit>

// A read-only status line whose large font steps down as far as needed for the
// whole text to fit, so that a long status is never cut off in a narrow window.
class FittingLineEdit final : public QLineEdit {
    Q_OBJECT
public:
    explicit FittingLineEdit(QWidget* parent = nullptr);
    // The size the font has when the text fits; smaller only when it must.
    void setLargestPixelSize(int px);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fit();

    static constexpr int kSmallest = 9;
    int m_largest = 20;
};
