// SPDX-License-Identifier: GPL-3.0-or-later
// The host's log on stderr, one line per event, each with a level. Under systemd
// (stderr is the journal's stream that $JOURNAL_STREAM names) a line begins with
// its level as "<N>" (syslog's numbers), which journald takes as the priority;
// anywhere else lines are plain. A message of several lines (libpq's, with its
// DETAIL and HINT) is folded into one. Lines of one kind are rate-limited: a peer
// that provokes the same message thousands of times a second gets a few lines
// and a count of the rest, not a flooded log. Safe to use from any thread.
#pragma once

#include <string>
#include <string_view>

namespace host {

enum class LogLevel { Error = 3, Warning = 4, Notice = 5, Info = 6 };

// Writes "quillpost-host: " + message unless too many lines of this kind came
// lately; the suppressed ones are counted in a later line of the same kind.
void logLine(std::string_view kind, std::string_view message, LogLevel level = LogLevel::Warning);

// Writes "quillpost-host: " + message on stderr at once, for what happens once
// (a start that fails, a reload).
void logEvent(LogLevel level, std::string_view message);
// The same at Info on stdout: where the host serves, once it does.
void announce(std::string_view message);

// The message as one line: line breaks and the blanks around them become one
// space, blanks at the end go.
std::string foldedLine(std::string_view message);

// Whether the stream (1 or 2) is connected to the journal, as $JOURNAL_STREAM says.
bool isJournalStream(int fd);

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
