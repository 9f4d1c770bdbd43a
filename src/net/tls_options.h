// TLS on a libcurl handle as every network user sets it up: the peer is always verified (certificate
// and host name), and a private server is trusted through a CA file of the owner's, never by
// switching a check off. Publishing and the alerts both call it.
#pragma once

#include "base/setting_types.h"

#include <QString>

using CURL = void;

struct TlsOptions {
    // How a protocol that starts in clear (FTP's AUTH TLS, SMTP's STARTTLS) takes up TLS: off (the
    // login goes in clear), try (used when the server offers it) or require (the transfer fails
    // rather than go in clear). A protocol that is TLS from its first byte (https, smtps) is
    // encrypted and verified whatever this says.
    TlsMode use = TlsMode::Try;
    // PEM file of the certificates to trust instead of the system's store; empty: the system's.
    QString caFile;
};

// Sets CURLOPT_USE_SSL from use, peer and host name verification on, and CURLOPT_CAINFO when a CA
// file is given.
void setTlsOptions(CURL* easy, const TlsOptions& options);
