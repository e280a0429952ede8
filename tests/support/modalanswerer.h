#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

// Answers the message boxes that code under test shows modally: each box that appears is
// recorded (its text) and accepted, so the code goes on as if a user had pressed its default
// button.
class ModalAnswerer : public QObject {
    Q_OBJECT
public:
    ModalAnswerer();
    ~ModalAnswerer() override;

    // Texts of the boxes answered so far, in order.
    QStringList texts() const { return texts_; }
    // Window titles of the boxes answered so far.
    QStringList titles() const { return titles_; }

private:
    void poll();

    QTimer timer_;
    QStringList texts_;
    QStringList titles_;
};
