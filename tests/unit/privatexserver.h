#pragma once

#include <QByteArray>
#include <QProcess>

// An Xvfb of a test's own on a display number it picks itself (no other
// desktop on it). Started on construction, stopped on destruction.
class PrivateXServer {
public:
    PrivateXServer();
    ~PrivateXServer();

    PrivateXServer(const PrivateXServer &) = delete;
    PrivateXServer &operator=(const PrivateXServer &) = delete;

    // True once the server runs and has said its display number.
    bool isUp() const { return !display_.isEmpty(); }
    // As DISPLAY names it, e.g. ":7".
    const QByteArray &display() const { return display_; }

private:
    QProcess server_;
    QByteArray display_;
};
