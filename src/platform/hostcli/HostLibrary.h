// SPDX-License-Identifier: GPL-3.0-or-later
// The calls of the host client library, as the program uses them. The program
// reaches the library only through this interface, so window tests can put a
// scripted library in place of the real one (setHostLibrary).
#pragma once

#include "platform/winsys/RuntimeError.h"

#include <QColor>
#include <QString>

#include <cstdint>
#include <span>

class QWidget;

namespace hostcli {

// -1 true, 0 false, as the library's callers expect.
using Flag = std::int16_t;
constexpr Flag kTrue = -1;
constexpr Flag kFalse = 0;

// The colour dialog's record: flags 1 = start from colour, 4 = keep the
// custom-colour part closed; colour = the chosen colour after a confirmed dialog.
struct ColorRecord {
    std::int32_t flags = 0;
    QColor color;
};

class HostLibrary {
public:
    virtual ~HostLibrary() = default;

    // Session
    virtual QString homedir() = 0;  // DOS path, may be empty
    virtual Flag regapp(const QString& appName, std::int32_t source) = 0;
    virtual void unrapp() = 0;
    virtual Flag Connected() = 0;
    virtual Flag Connect(const QString& profile) = 0;
    virtual void FreeUp() = 0;

    // Synchronous exchanges: they return only when their own reply has arrived and
    // never deliver host events while they wait.
    virtual QString sreadpkv(const QString& command) = 0;  // "" on failure
    virtual int sreadpk(const QString& command,
                        std::span<std::uint8_t> record) = 0;  // bytes stored
    // length = record size; record.size() bytes are sent
    virtual QString SWrtDpkV(const QString& command, int length,
                             std::span<const std::uint8_t> record) = 0;
    // length = -1: the data is a text
    virtual QString SWrtDpkV(const QString& command, int length, const QString& text) = 0;

    // Background requests: results arrive later as events on the named source.
    // rgtdpk returns the stream's number (0 when it could not start), which its
    // events carry as their value.
    virtual int rgtdpk(const QString& command, const QString& dynapakName, int limit,
                       std::int32_t source) = 0;
    virtual int WrtDpk(const QString& command, int length, const QString& localPath,
                       std::int32_t source) = 0;
    virtual void dspprg(int transfer) = 0;

    // About the host event being handled.
    virtual QString NamDpk() = 0;
    virtual int CbkRsp(std::span<std::uint8_t> record) = 0;
    virtual QString cbkrspv() = 0;
    // Non-zero when the name begins with text matching the pattern ("*" any run,
    // "?" one character, letter case ignored).
    virtual int samepato(const QString& pattern, const QString& name) = 0;

    // Utilities
    // Raises winsys::RuntimeError with the number and text in the caller.
    [[noreturn]] virtual void rterr(std::int32_t number, const QString& text) = 0;
    virtual QString pppart(const QString& path) = 0;
    virtual QString fnpart(const QString& path) = 0;
    virtual int dlgcolor(QWidget* owner, ColorRecord& record) = 0;
};

// The library the program talks to: the real one unless a test installed another.
HostLibrary& hostLibrary();
// Installs a library (nullptr restores the real one). Not owned.
void setHostLibrary(HostLibrary* library);

}  // namespace hostcli
