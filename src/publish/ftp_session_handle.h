// The one libcurl easy handle of a running FtpSession and what its callbacks use; shared by the
// session's own files only.
#pragma once

#include "publish/ftp_session.h"

#include <QByteArray>
#include <QFile>
#include <curl/curl.h>

struct FtpSession::Easy {
    CURL* easy = nullptr;
    curl_slist* quote = nullptr;
    QFile file;
    bool readFailed = false;
    QByteArray base;        // ftp://host:port
    bool seenLogin = false; // a 230 came on this step
    char errorBuffer[CURL_ERROR_SIZE] = {};
};
