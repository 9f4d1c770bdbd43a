// What the end of each FtpSession step means: the next step, another way to put the page in place, or
// the file's result, and a session failure for every file left.
#include "publish/ftp_listing.h"
#include "publish/ftp_session_handle.h"
#include "publish/ftp_tidy.h"

bool FtpSession::connectionWasReused() const {
    long connects = 1;
    curl_easy_getinfo(m_easy->easy, CURLINFO_NUM_CONNECTS, &connects);
    return connects == 0;
}

void FtpSession::stepDone(CURL* easy, int code) {
    if (!m_easy || easy != m_easy->easy)
        return;
    // A server may hang up an idle connection just as the next step takes it from the cache:
    // libcurl then fails at the first command. That step is run once more on a new connection.
    const bool lostOnReuse =
        code == CURLE_SEND_ERROR || code == CURLE_RECV_ERROR || code == CURLE_GOT_NOTHING;
    if (lostOnReuse && !m_retried && m_step != Step::Quit && m_step != Step::None && connectionWasReused() &&
        !m_easy->readFailed && (m_step != Step::Store || m_easy->file.seek(0))) {
        runStep(m_step, true);
        return;
    }
    switch (m_step) {
    case Step::Store:
        storeDone(code);
        break;
    case Step::Place:
        placeDone(code);
        break;
    case Step::Tidy:
        tidyDone(code);
        break;
    case Step::Sweep:
        if (isSessionFailure(classify(code))) {
            failRemaining(classify(code), detailFor(code));
            break;
        }
        runStep(Step::Store);
        break;
    case Step::List:
        listDone(code);
        break;
    case Step::Remove:
        m_tempOnServer = false;
        finishFile(m_pendingFailure, m_pendingDetail);
        break;
    case Step::Quit:
    case Step::None:
        endRun();
        break;
    }
}

void FtpSession::storeDone(int code) {
    const bool readFailed = m_easy->readFailed;
    m_easy->file.close();
    if (code == CURLE_OK) {
        runStep(Step::Place);
        return;
    }
    const FtpFailure failure = readFailed ? FtpFailure::LocalFile : classify(code);
    const QString detail = readFailed ? QStringLiteral("the local file could not be read") : detailFor(code);
    if (isSessionFailure(failure)) {
        failRemaining(failure, detail);
        return;
    }
    // Whatever part of the file reached the server goes; the page under the final name is untouched
    // (unless the server renames nothing, and the page itself was being written).
    finishAfterCleanup(failure, detail);
}

void FtpSession::placeDone(int code) {
    if (code != CURLE_OK) {
        const FtpFailure failure = classify(code);
        const QString detail = detailFor(code);
        if (isSessionFailure(failure)) {
            failRemaining(failure, detail);
            return;
        }
        if (renameWasRefused(
                {code == CURLE_QUOTE_ERROR, m_tempOnServer, sftp(), m_renameAccepted, m_lastReply})) {
            // Servers on Windows file systems refuse to rename onto an existing file ("550 ... 183"):
            // the old page goes first. A server that refuses even that gets the page stored straight
            // onto its name, and the temporary file is removed after it.
            const FtpRenameMode next = renameModeAfterRefusal(m_mode);
            if (next == FtpRenameMode::DeleteThenRename) {
                m_mode = next;
                runStep(Step::Place);
                return;
            }
            if (m_mode == FtpRenameMode::DeleteThenRename) {
                Easy& c = *m_easy;
                c.file.setFileName(m_files[m_current].localPath);
                if (c.file.open(QIODevice::ReadOnly)) {
                    m_mode = next;
                    m_result.localSize = c.file.size();
                    runStep(Step::Store);
                    return;
                }
            }
        }
        finishAfterCleanup(FtpFailure::Transfer, detail);
        return;
    }
    // Renamed; stored straight, the temporary file of the first try is still to go.
    if (m_mode != FtpRenameMode::Straight)
        m_tempOnServer = false;
    curl_off_t size = -1;
    if (curl_easy_getinfo(m_easy->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &size) != CURLE_OK)
        size = -1;
    if (size < 0) {
        // No SIZE on this server: the folder's listing tells the size instead.
        runStep(Step::List);
        return;
    }
    m_result.remoteSize = qint64(size);
    finishAfterCleanup(
        m_result.remoteSize == m_result.localSize ? FtpFailure::None : FtpFailure::SizeMismatch, m_sizeReply);
}

void FtpSession::listDone(int code) {
    if (m_listingOnly) {
        m_listing.clear();
        const FtpFailure failure = classify(code);
        if (isSessionFailure(failure))
            failRemaining(failure, detailFor(code));
        else
            finishFile(failure, code == CURLE_OK ? scrubbed(m_lastReply) : detailFor(code));
        return;
    }
    if (code != CURLE_OK) {
        const FtpFailure failure = classify(code);
        const QString detail = detailFor(code);
        if (isSessionFailure(failure)) {
            failRemaining(failure, detail);
            return;
        }
        // Renamed, but the size cannot be told: not a verified page.
        finishAfterCleanup(FtpFailure::SizeMismatch, detail);
        return;
    }
    qint64 size = -1;
    for (const QByteArray& raw : m_listing.split('\n')) {
        const std::optional<FtpListingEntry> entry = parseFtpListingLine(QString::fromUtf8(raw));
        if (entry && !entry->isDirectory && entry->name == m_name)
            size = entry->size;
    }
    m_listing.clear();
    m_result.remoteSize = size;
    if (size < 0) {
        finishAfterCleanup(FtpFailure::SizeMismatch,
                           m_name + QStringLiteral(" is not in the folder's listing"));
        return;
    }
    finishAfterCleanup(size == m_result.localSize ? FtpFailure::None : FtpFailure::SizeMismatch,
                       scrubbed(m_lastReply));
}

void FtpSession::tidyDone(int code) {
    // A folder that cannot be listed (not made yet, say) holds nothing to tidy.
    const FtpFailure failure = code == CURLE_OK ? FtpFailure::None : classify(code);
    if (isSessionFailure(failure)) {
        failRemaining(failure, detailFor(code));
        return;
    }
    m_stale = staleTemporaryFiles(m_listing, QDate::currentDate(), m_tidyLeft);
    m_tidyLeft -= int(m_stale.size());
    m_listing.clear();
    runStep(m_stale.isEmpty() ? Step::Store : Step::Sweep);
}

FtpStepOutcome FtpSession::outcome(int code) const {
    FtpStepOutcome step;
    step.code = code;
    step.sftp = sftp();
    // A reused connection had its login before this step.
    step.loggedIn = m_easy->seenLogin || connectionWasReused();
    step.hostKeyMatch = m_hostKey.match;
    step.hostKeyShown = m_hostKey.shown;
    step.curlError = QString::fromUtf8(m_easy->errorBuffer);
    step.lastReply = m_lastReply;
    return step;
}

FtpFailure FtpSession::classify(int code) const {
    return classifyStep(outcome(code));
}

QString FtpSession::detailFor(int code) const {
    return scrubbed(stepDetail(outcome(code)));
}
