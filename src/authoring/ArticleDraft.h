// SPDX-License-Identifier: GPL-3.0-or-later
// The draft of the article being written, kept in the user's state folder
// ($XDG_STATE_HOME/quillpost/drafts, ~/.local/state/quillpost/drafts by default) so
// that what was typed outlives a crash of the program or of the machine. One draft
// at a time: the file is replaced as a whole (temporary file, fsync, rename), is
// readable by its owner only, and goes once the article is saved or given up.
#pragma once

#include "protocol/Records.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

struct ArticleDraft {
    QDateTime writtenAt;  // when the draft was taken, in local time
    std::int16_t article = 0;  // the article it belongs to (CurrentArticle); 0 = a new one
    protocol::ArticleRecord record;  // the record with the properties as set
    QByteArray rtf;  // the text
    QString attachmentPath;  // the local (DOS) path of the file chosen with Attach File
    bool textUnchanged = true;  // the loaded text of a modified article was not edited
    bool uploadPending = false;
    bool detachPending = false;
};

class ArticleDraftStore {
public:
    // The largest draft file read back: far beyond any article the editor holds.
    static constexpr qint64 kMaxFileSize = 64 * 1024 * 1024;

    // The store in `folder`; by default the one in the user's state folder, as the
    // environment names it now.
    explicit ArticleDraftStore(QString folder = defaultFolder());
    static QString defaultFolder();

    QString folder() const { return folder_; }
    QString filePath() const;

    // Writes the draft in place of the one there; on failure, the reason (the
    // draft there stays as it was).
    std::optional<QString> write(const ArticleDraft& draft) const;
    // The draft there, or nothing when there is none or it cannot be read.
    std::optional<ArticleDraft> read() const;
    void remove() const;

private:
    QString folder_;
};

// "Restore the article you were writing on DATE at TIME?", asked in the program's
// message box; true for Yes. A No leaves the draft where it is.
bool AskToRestoreDraft(const ArticleDraft& draft);
