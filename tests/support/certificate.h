// A self-signed certificate and its key for the tests' TLS servers (FTPS, SMTP, HTTPS), made by
// Debian's openssl: an EC P-256 key (RSA for the servers whose set-up here takes only RSA), valid for
// two days, for the names and addresses given; and one that ran out long ago.
#pragma once

#include "support/system_user.h"

#include <QFile>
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

// A certificate for 127.0.0.1 that ran out in 2020: openssl ca signs it with dates of its own.
inline bool makeExpiredCertificate(const QString& folder, const QString& cert, const QString& key) {
    const QString csr = folder + QStringLiteral("/expired.csr");
    if (!runTool(QStringLiteral("openssl"),
                 {QStringLiteral("req"), QStringLiteral("-new"), QStringLiteral("-newkey"),
                  QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                  QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                  QStringLiteral("-subj"), QStringLiteral("/CN=washterm expired"), QStringLiteral("-addext"),
                  QStringLiteral("subjectAltName=IP:127.0.0.1"), QStringLiteral("-keyout"), key,
                  QStringLiteral("-out"), csr}))
        return false;
    QFile(folder + QStringLiteral("/index.txt")).open(QIODevice::WriteOnly);
    QFile serial(folder + QStringLiteral("/serial"));
    QFile config(folder + QStringLiteral("/ca.cnf"));
    if (!serial.open(QIODevice::WriteOnly) || !config.open(QIODevice::WriteOnly))
        return false;
    serial.write("01\n");
    serial.close();
    config.write("[ca]\ndefault_ca=c\n[c]\ndatabase=" + QFile::encodeName(folder) +
                 "/index.txt\nnew_certs_dir=" + QFile::encodeName(folder) +
                 "\nserial=" + QFile::encodeName(folder) +
                 "/serial\ndefault_md=sha256\npolicy=p\ncopy_extensions=copy\n[p]\ncommonName=supplied\n");
    config.close();
    return runTool(QStringLiteral("openssl"),
                   {QStringLiteral("ca"), QStringLiteral("-batch"), QStringLiteral("-config"),
                    config.fileName(), QStringLiteral("-selfsign"), QStringLiteral("-keyfile"), key,
                    QStringLiteral("-in"), csr, QStringLiteral("-out"), cert, QStringLiteral("-startdate"),
                    QStringLiteral("20200101000000Z"), QStringLiteral("-enddate"),
                    QStringLiteral("20200102000000Z")});
}
