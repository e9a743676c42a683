// SPDX-License-Identifier: GPL-3.0-or-later
// The password an operator gives `user passwd` and `user add`: typed on a
// terminal, asked for twice without echo, or the first line of a pipe.
#pragma once

#include "host/admin/Operator.h"

#include <optional>
#include <string>

namespace host {

// Whether standard input is a terminal, where a password is asked for.
bool passwordFromTerminal();

// On a terminal: prompts for the password of account on standard error, reads it
// twice with the echo off (restored also when a signal ends the command), and
// refuses two that differ; an empty answer is no password, which only
// emptyAllowed accepts. Elsewhere: the first line of standard input, without its
// line end. std::nullopt with failure set when none is given.
std::optional<std::string> readPassword(const std::string& account, bool emptyAllowed,
                                        Failure& failure);

// A failure when the password is shorter than min_password_length allows.
std::optional<Failure> checkPasswordLength(const std::string& password, std::size_t minimum);

}  // namespace host
