// SPDX-License-Identifier: GPL-3.0-or-later
// The host's log on stderr. Lines of one kind are rate-limited: a peer that
// provokes the same message thousands of times a second gets a few lines and a
// count of the rest, not a flooded log. Safe to use from any thread.
#pragma once

#include <string>
#include <string_view>

namespace host {

// Writes "quillpost-host: " + message unless too many lines of this kind came
// lately; the suppressed ones are counted in a later line of the same kind.
void logLine(std::string_view kind, std::string_view message);

// Printable text of what a peer sent, its first 64 bytes: control characters
// (C0, DEL, C1) and bytes that are not UTF-8 replaced by "?".
std::string printable(std::string_view peerText);

// "2026-01-31T12:00:00Z", now.
std::string utcTimestamp();

std::string lowerCase(std::string_view text);

// A failed sign-in, for the operator and for tools that act on a log, such as
// fail2ban: "failed login for "NAME" from PEER at TIME", the account as given,
// with " (NNTP)" after a newsreader's; never the password.
void logFailedLogin(std::string_view given, const std::string& peer, bool newsreader = false);

}  // namespace host
