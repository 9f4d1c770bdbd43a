// A self-signed certificate and its key for the tests' TLS servers (FTPS, SMTP, HTTPS), made by
// Debian's openssl: an EC P-256 key (RSA for the servers whose set-up here takes only RSA), valid for
// two days, for the names and addresses given.
#pragma once

#include <QFileInfo>
#include <QProcess>
#include <QStringList>

enum class CertificateKey { Ec, Rsa };

// subjectAltName as openssl takes it: "IP:127.0.0.1", "DNS:other.example", ...
inline bool makeSelfSignedCertificate(const QString& cert, const QString& key,
                                      const QString& subjectAltName = QStringLiteral("IP:127.0.0.1"),
                                      int days = 2, CertificateKey kind = CertificateKey::Ec) {
    const QStringList keyArguments = kind == CertificateKey::Rsa
                                         ? QStringList{QStringLiteral("rsa:2048")}
                                         : QStringList{QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                                                       QStringLiteral("ec_paramgen_curve:prime256v1")};
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  QStringList{QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey")} +
                      keyArguments +
                      QStringList{QStringLiteral("-nodes"), QStringLiteral("-days"), QString::number(days),
                                  QStringLiteral("-subj"), QStringLiteral("/CN=washterm test"),
                                  QStringLiteral("-addext"),
                                  QStringLiteral("subjectAltName=") + subjectAltName,
                                  QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert});
    return openssl.waitForFinished(30000) && openssl.exitStatus() == QProcess::NormalExit &&
           openssl.exitCode() == 0 && QFileInfo::exists(cert);
}
