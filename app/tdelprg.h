#pragma once

#include <QWidget>

class QProgressBar;

// Small progress window of long operations (uploads, spreadsheets, exports);
// visible from its creation, centred on the screen. Its user sets the range and
// position and destroys it when done.
class Tdelprg final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Tdelprg)
public:
    explicit Tdelprg(QWidget *parent = nullptr);

    void setRange(int minimum, int maximum);
    void setPosition(int position);
    int position() const;
    // Advances the bar by its step of 1.
    void stepIt();
    QProgressBar *bar() const { return m_bar; }

private:
    QProgressBar *m_bar = nullptr;
};
