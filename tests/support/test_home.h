// A home folder of the test's own: HOME points at it while it lives, so the netrc file (and anything
// else kept in the home) is the test's, never the developer's.
#pragma once

#include <QFile>
#include <QTemporaryDir>

class TestHome {
public:
    TestHome() : m_before(qgetenv("HOME")) { qputenv("HOME", m_dir.path().toLocal8Bit()); }
    ~TestHome() { qputenv("HOME", m_before); }
    TestHome(const TestHome&) = delete;
    TestHome& operator=(const TestHome&) = delete;

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }
    QString netrcPath() const { return filePath(QStringLiteral(".netrc")); }

    // Writes ~/.netrc with the permissions given (the owner's alone unless the test says otherwise).
    bool writeNetrc(const QByteArray& text,
                    QFileDevice::Permissions perms = QFileDevice::ReadOwner | QFileDevice::WriteOwner) const {
        QFile f(netrcPath());
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text) != text.size())
            return false;
        f.close();
        return f.setPermissions(perms);
    }

private:
    QByteArray m_before;
    QTemporaryDir m_dir;
};
