#pragma once

#include <QLabel>

// A label whose minimum size follows its text at a small fixed point size, not at its current font size,
// so a panel that grew with its fonts can be made small again.
class NonBlockingLabel : public QLabel
{
    Q_OBJECT

public:
    explicit NonBlockingLabel(QWidget *parent);

    void setMinPointSize(int pointSize);
    QSize minimumSizeHint() const override;

private:
    int minPointSize = 12;
};
