#pragma once

#include <QApplication>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

// Answers the message boxes a command opens, so a test can run commands that
// ask or warn, and records each box's text in order.
class ModalAnswerer : public QObject
{
public:
    explicit ModalAnswerer(QMessageBox::StandardButton answer = QMessageBox::Ok)
        : m_answer(answer)
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, this, &ModalAnswerer::poll);
        m_timer.start();
    }

    void setAnswer(QMessageBox::StandardButton answer) { m_answer = answer; }
    const QStringList &texts() const { return m_texts; }
    void clear() { m_texts.clear(); }

private:
    void poll()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || box == m_last)
            return;
        m_last = box;
        m_texts << box->text();
        QAbstractButton *button = box->button(m_answer);
        if (!button)
            button = box->buttons().value(0);
        button->click();
    }

    QTimer m_timer;
    QPointer<QMessageBox> m_last;
    QMessageBox::StandardButton m_answer;
    QStringList m_texts;
};

// Runs `act` on the next modal dialog of type Dialog once it is shown, from the
// event loop that the dialog's exec() runs.
template <class Dialog, class Act>
void WhenModal(Act act, int timeoutMs = 10000)
{
    auto *timer = new QTimer;
    auto *elapsed = new int(0);
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, elapsed, act, timeoutMs]() mutable {
        *elapsed += 20;
        auto *dialog = qobject_cast<Dialog *>(QApplication::activeModalWidget());
        if (!dialog && *elapsed < timeoutMs)
            return;
        timer->stop();
        timer->deleteLater();
        delete elapsed;
        if (dialog)
            act(dialog);
    });
    timer->start();
}

// The push button of a dialog that carries `text`, or null.
inline QPushButton *buttonNamed(QWidget *dialog, const QString &text)
{
    for (QPushButton *b : dialog->findChildren<QPushButton *>())
        if (b->text() == text)
            return b;
    return nullptr;
}
