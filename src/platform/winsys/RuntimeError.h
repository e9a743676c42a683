// SPDX-License-Identifier: GPL-3.0-or-later
// The client's one run-time error: a number and its text, as the platform numbers
// its run-time errors (6 "Overflow", 75 "Path/File access error", and those the host
// library's rterr raises for its callers, such as the file dialogs' 25001 "Invalid
// file name!" and 25002 "Cancel was selected."). It is thrown only where an operation
// cannot go on and a caller up the stack decides what the user sees; it is caught by
// its name, never by a catch-all.
#pragma once

#include <QString>

#include <cstdint>
#include <stdexcept>

namespace winsys {

class RuntimeError : public std::runtime_error {
public:
    RuntimeError(std::int32_t number, const QString& text)
        : std::runtime_error(text.toStdString()), number_(number), text_(text)
    {
    }
    std::int32_t number() const { return number_; }
    const QString& text() const { return text_; }

private:
    std::int32_t number_;
    QString text_;
};

}  // namespace winsys
