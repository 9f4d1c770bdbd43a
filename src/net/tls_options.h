// TLS on a libcurl handle as every network user sets it up: the peer is always verified (certificate
// and host name), and a private server is trusted through a CA file of the owner's, never by
// switching a check off. Publishing and the alerts both call it.
#pragma once

#include <QString>

using CURL = void;

// How a protocol that starts in clear (FTP's AUTH TLS, SMTP's STARTTLS) takes up TLS. A protocol that
// is TLS from its first byte (https, smtps) is encrypted and verified whatever this says.
enum class TlsUse {
    Off,     // never asked for: the login goes in clear
    Try,     // used when the server offers it, else clear
    Require, // the transfer fails rather than go in clear
};

struct TlsOptions {
    TlsUse use = TlsUse::Try;
    QString
        caFile; // PEM file of the certificates to trust instead of the system's store; empty: the system's
};

// Sets CURLOPT_USE_SSL from use, peer and host name verification on, and CURLOPT_CAINFO when a CA
// file is given.
void setTlsOptions(CURL* easy, const TlsOptions& options);
