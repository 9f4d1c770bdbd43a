// The page builders. Every line is laid down exactly as the owner's browsers and bookmarks have always
// received it, odd quoting and unclosed tags included; only the values put into the lines are made
// safe, each by the rule of its place (web/escape.h), and every address is quoted.
#include "web/pages.h"

#include "base/app_info.h"
#include "base/atomic_file.h"
#include "base/cp1251.h"
#include "base/host_name.h"
#include "base/mod_ini.h"
#include "base/numbers.h"
#include "base/program_folder.h"
#include "base/wash_site.h"
#include "base/wash_texts.h"
#include "web/escape.h"
#include "web/history.h"

#include <QCryptographicHash>
#include <QFile>

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>

namespace {

const QString Q = QStringLiteral("\"");
const QString F = QStringLiteral("Lucida Sans Unicode, Lucida Grande, sans-serif");
const QString statIni = QStringLiteral("stat.ini");

using escape::htmlText;

// The start of every absolute address of the pages: "http://" and the server name. A name that is no
// host name (a hand-edited config.ini) is left out rather than written, so the addresses become
// relative to the root of whatever server serves the page: the pictures and the links still work
// there, and nothing of the name reaches the page. Blanks around it are no part of it.
QString siteRoot(const QString& serverName) {
    const QString name = serverName.trimmed();
    return isValidServerName(name) ? QStringLiteral("http://") + name : QString();
}

// An address under the site root, as the value of a quoted attribute.
QString urlAttribute(const QString& root, const QString& path) {
    return escape::htmlAttribute(root + path);
}

// The address of a page of the installation's folder: the site identifier is one path segment.
QString pageAddress(const QString& root, const QString& site, const QString& page) {
    // Spelled out rather than wash_site::file: a page without a site keeps its "/wash//" address.
    return urlAttribute(root, wash_site::kRoot + u'/' + escape::urlPathSegment(site) + u'/' + page);
}

// What one stored day value adds to the day total: its leading number, 0 when it has none. Counts
// are plain digits nearly always; those skip the general reader.
double countOf(const QString& text) {
    if (!text.isEmpty() && text.size() <= 9) {
        int n = 0;
        bool digits = true;
        for (const QChar c : text) {
            if (c < u'0' || c > u'9') {
                digits = false;
                break;
            }
            n = n * 10 + (c.unicode() - u'0');
        }
        if (digits)
            return n;
    }
    return leadingNumber(text);
}

// Collects a page's lines, each ended by CR LF, as Windows-1251 bytes. Each line is encoded as it
// comes, so a long history never sits in memory twice.
class Lines {
public:
    explicit Lines(qsizetype expectedBytes = 4096) { m_bytes.reserve(expectedBytes); }
    template <typename Line> void operator<<(const Line& line) {
        append(QString(line));
        m_bytes += "\r\n";
    }
    QByteArray bytes() const { return m_bytes; }

private:
    // Pages are mostly ASCII markup: runs of it are copied straight, only the rest goes through the
    // code page table.
    void append(QStringView text) {
        const QChar* p = text.data();
        const QChar* const end = p + text.size();
        while (p < end) {
            const QChar* run = p;
            while (p < end && p->unicode() < 0x80)
                ++p;
            if (p > run) {
                const qsizetype at = m_bytes.size();
                m_bytes.resize(at + (p - run));
                char* dst = m_bytes.data() + at;
                for (const QChar* c = run; c < p; ++c)
                    *dst++ = char(c->unicode());
            }
            run = p;
            while (p < end && p->unicode() >= 0x80)
                ++p;
            if (p > run)
                m_bytes += cp1251::encode(QStringView(run, p), cp1251::Unmappable::HtmlReference);
        }
    }

    QByteArray m_bytes;
};

QString controllerLine(const QString& address) {
    if (address.isEmpty())
        return "<font color=" + Q + "#FF0000" + Q + ">" + QStringLiteral("Контроллер не обнаружен") +
               "</font></font></font></div>";
    return "<font color=" + Q + "#00cc33" + Q + ">" + QStringLiteral("Подключен контроллер ") +
           htmlText(address) + "</font></font></font></div>";
}

QString converterLine(const QString& state) {
    const QString colour =
        state == wash_texts::converterDisconnected ? QStringLiteral("#FF0000") : QStringLiteral("#00cc33");
    return "<font color=" + Q + colour + Q + ">" + htmlText(state) + "</font></font></font></div>";
}

// The converter heading is the same on all three pages.
QString converterHeading() {
    return "<div><font size=" + Q + "2" + Q + "font face=" + Q + F + Q + "><font color=" + Q + "#008000" + Q +
           QStringLiteral(">Статус конвертера:</font> &nbsp;");
}

// The controller heading of the statistics and mobile pages, quoted differently from the main page's.
QString plainControllerHeading() {
    return "<div><font size=2" + QStringLiteral("font face=") + Q + F + Q + "><font color=#008000" + Q +
           QStringLiteral(">Статус контроллера:</font> &nbsp;");
}

void head(Lines& out, const QString& root) {
    out << "<html><head><meta http-equiv=" + Q + "Content-Type" + Q + " content=" + Q +
               "text/html; charset=Windows-1251" + Q + QStringLiteral(" /><title>WEB Сервер КМЛ-9 </title>");
    out << "<link rel=" + Q + "shortcut icon" + Q + " href=" + Q +
               urlAttribute(root, QStringLiteral("/_w/favicon.ico")) + Q + " type=" + Q +
               "; Image / X - Icon; " + Q + ">";
    out << "<meta http-equiv=" + Q + "refresh" + Q + " content=" + Q + "30" + Q + ">";
    out << QStringLiteral("</head><body>");
}

void footer(Lines& out, const QString& root) {
    out << "<hr /><div id=" + Q + "footer" + Q + ">";
    out << "<a href=" + Q + urlAttribute(root, QStringLiteral("/")) + Q + ">" +
               QStringLiteral("Страницы подготовлены программой ") + kAppTitle + "</a></div>";
}

// One day of the history shared by the statistics and mobile pages.
struct Day {
    QString name;
    std::array<QString, kPosts> values;
    QString total;
};

// A value that does not begin with a number counts 0 and one that does counts by that leading number
// ("12abc" is 12, "2.5" is 2.5); the cells themselves show the values as stored.
Day readDay(const IniSnapshot& stat, const QString& day) {
    const std::array<QString, kPosts> stored = history::storedCounts(stat, day);
    Day d;
    d.name = htmlText(day);
    double sum = 0;
    for (std::size_t k = 0; k < stored.size(); ++k) {
        sum += countOf(stored[k]);
        d.values[k] = htmlText(stored[k]);
    }
    // Only absurd stored values (1e308 and the like) overflow; such a day gets an empty total cell.
    if (!std::isfinite(sum))
        d.total = QString();
    else if (std::abs(sum) < 1e15 && sum == std::trunc(sum))
        d.total = QString::number(qint64(sum)); // the usual whole count, without the general formatter
    else
        d.total = formatNumberC(sum);
    return d;
}

} // namespace

Pages::Pages(QString programFolder, Clock clock)
    : m_folder(std::move(programFolder)), m_clock(std::move(clock)) {}

QString Pages::pagePath(const QString& fileName) const {
    return inFolder(m_folder, fileName);
}

QByteArray Pages::mainPage(const PageData& d) const {
    const QString root = siteRoot(d.serverName);
    Lines out(12000);
    head(out, root);
    out << "<p><img alt=" + Q + Q + " height=" + Q + "79" + Q + " src=" + Q +
               urlAttribute(root, QStringLiteral("/_w/Logo.gif")) + Q + " width=" + Q + "1200" + Q + "></p>";
    // The date and the time are two readings of the clock, the date first.
    const QString date = m_clock().toString(QStringLiteral("dd.MM.yyyy"));
    const QString time = m_clock().toString(QStringLiteral("HH:mm:ss"));
    out << "<div><font color=" + Q + "#FF0000" + Q + "><font size=" + Q + "2" + Q + "font face=" + Q + F + Q +
               QStringLiteral(">Обновление страницы: &nbsp;") + date + "&nbsp; &nbsp;" + time +
               "</font></font></font></div>";
    out << "<div><font size=" + Q + "2" + Q + "font face=" + Q + F + Q +
               QStringLiteral(">Название объекта: &nbsp;") + htmlText(d.objectName) +
               "</font></font></div><hr>";
    out << "<div><font size=" + Q + "2" + Q + "font face=" + Q + F + Q + "><font color=" + Q + "#008000" + Q +
               QStringLiteral(">Статус контроллера:</font> &nbsp;");
    out << controllerLine(d.address);
    out << converterHeading();
    out << converterLine(d.converterState);
    for (int n = 1; n <= kPosts; ++n) {
        out << "<table border=" + Q + "1" + Q + " cellpadding=" + Q + "0" + Q + " cellspacing=" + Q + "0" +
                   Q + " style=" + Q + "width: 500px; height: 50px;" + Q;
        out << "><tbody><tr><td colspan=" + Q + "3" + Q + " style=" + Q + "text-align: center;" + Q;
        out << QStringLiteral(">ПОСТ ") + QString::number(n) + "</td></tr><tr>";
        out << "<td style=" + Q + "text-align: center; width: 200px;" + Q;
        out << QStringLiteral(">Количество машин</td>");
        out << "<td style=" + Q + "text-align: center; width: 150px;" + Q;
        out << ">" + htmlText(d.cars[n - 1]) + "</td>";
        out << "<td style=" + Q + "text-align: center; width: 150px;" + Q;
        out << ">" + htmlText(d.minutes[n - 1]) + QStringLiteral(" мин.</td>");
        out << QStringLiteral("</tr></tbody></table>");
        out << QStringLiteral("<br/>");
    }
    out << "<table border=" + Q + "0" + Q + " cellpadding=" + Q + "0" + Q + " cellspacing=" + Q + "0" + Q +
               " style=" + Q + "width: 500px; height: 50px;" + Q;
    out << "><tbody><tr><td colspan=" + Q + "2" + Q + " style=" + Q + "text-align: center;" + Q;
    out << QStringLiteral(">Общее количество машин:</td></tr><tr>");
    out << "<td style=" + Q + "text-align: center; width: 250px;" + Q;
    out << ">" + htmlText(d.totalCars) + "</td>";
    out << "<td style=" + Q + "text-align: center; width: 250px;" + Q;
    out << ">" + htmlText(d.totalMinutes) + QStringLiteral(" мин.</td>");
    out << QStringLiteral("</tr></tbody></table>");
    out << "<p><font size=" + Q + "1" + Q + "><font face=" + Q + "Verdana" + Q + ">&nbsp;<font color=" + Q +
               "#FF0000" + Q + "><a href=" + Q + pageAddress(root, d.site, pages::statisticsFile) + Q +
               QStringLiteral(">СТАТИСТИКА</a></font></p></div>");
    footer(out, root);
    out << QStringLiteral("</body></html>");
    return out.bytes();
}

QByteArray Pages::statisticsPage(const PageData& d) const {
    return historyPage(d, IniSnapshot::load(pagePath(statIni)),
                       history::withoutYears(d.days, d.archivedYears), d.archivedYears);
}

QByteArray Pages::archivePage(const PageData& d, int year) const {
    return historyPage(d, IniSnapshot::load(pagePath(statIni)),
                       history::earlierYears(d.days, year + 1).value(year), {});
}

QByteArray Pages::statisticsDigestBesides(const PageData& d, const QString& today) const {
    PageData still = d;
    still.address.clear();
    still.converterState.clear();
    return QCryptographicHash::hash(historyPage(still, IniSnapshot::load(pagePath(statIni)),
                                                history::withoutYears(d.days, d.archivedYears),
                                                d.archivedYears, today),
                                    QCryptographicHash::Sha256);
}

QByteArray Pages::historyPage(const PageData& d, const IniSnapshot& stat, const QStringList& days,
                              const QList<int>& links, const QString& leaveOut) const {
    const QString root = siteRoot(d.serverName);
    const QString cell = "<td style=" + Q + "text-align: center; width: 200px;" + Q + ">" +
                         "<div><font size = 2" + Q + "font face=" + Q + F + Q + "><font color=#000000" + Q +
                         ">";
    const QString cellEnd = QStringLiteral("</font></td>");

    Lines out(4000 + days.size() * 1200);
    head(out, root);
    out << "<p><img alt=" + Q + Q + " height=79" + Q + " src=" + Q +
               urlAttribute(root, QStringLiteral("/_w/Logo.gif")) + Q + " width=" + Q + "1200" + Q + "></p>";
    out << plainControllerHeading();
    out << controllerLine(d.address);
    out << converterHeading();
    out << converterLine(d.converterState);
    out << "<table border=1 cellpadding=0 cellspacing=" + Q + "0" + Q + " style=" + Q +
               "width: 500px; height: 20px;" + Q;
    out << QStringLiteral("<tbody>");
    out << QStringLiteral("<tr>");
    out << cell + QStringLiteral("Дата") + cellEnd;
    for (int k = 1; k <= kPosts; ++k)
        out << cell + QStringLiteral("ПОСТ ") + QString::number(k) + cellEnd;
    out << cell + QStringLiteral("ВСЕГО") + cellEnd;
    out << QStringLiteral("</tr>");
    for (const QString& name : days) {
        if (!leaveOut.isEmpty() && name == leaveOut)
            continue;
        const Day d = readDay(stat, name);
        out << QStringLiteral("<tr>");
        out << cell + d.name + cellEnd;
        for (const QString& v : d.values)
            out << cell + v + cellEnd;
        out << cell + d.total + cellEnd;
        out << QStringLiteral("</tr>");
    }
    out << QStringLiteral("</tbody>");
    out << QStringLiteral("</table>");
    // The earlier years, each on its archive page, oldest first.
    if (!links.isEmpty()) {
        QList<int> years = links;
        std::sort(years.begin(), years.end());
        out << "<p><font size=" + Q + "2" + Q + " face=" + Q + F + Q + QStringLiteral(">Прошлые годы:");
        for (const int year : years)
            out << "&nbsp;<a href=" + Q + pageAddress(root, d.site, history::archiveFile(year)) + Q + ">" +
                       QString::number(year) + "</a>";
        out << QStringLiteral("</font></p>");
    }
    out << "<p><font size=" + Q + "1" + Q + "><font face=" + Q + "Verdana" + Q + ">&nbsp;<font color=" + Q +
               "#FF0000" + Q + "><a href=" + Q + pageAddress(root, d.site, pages::mainFile) + Q +
               QStringLiteral(">СЕРВЕР</a></font></p></div>");
    footer(out, root);
    out << QStringLiteral("</body></html>");
    return out.bytes();
}

QByteArray Pages::mobilePage(const PageData& d) const {
    // One reading of the clock, taken before anything else of the page.
    const QString stamp = m_clock().toString(QStringLiteral("dd.MM.yy  HH:mm:ss"));
    const QString root = siteRoot(d.serverName);
    // The phone reloads the page every 15 seconds: it holds the last days only, the full history is
    // on the statistics page and its archives.
    const QStringList days = history::lastDays(d.days, history::kPhoneDays);
    const IniSnapshot stat = IniSnapshot::load(pagePath(statIni));

    Lines out(2000 + days.size() * 300);
    out << QStringLiteral(
        "<html><head><meta http-equiv=Content-Type content= text/html; charset=Windows-1251 "
        "/><title>WEB Сервер КМЛ-9 </title>");
    out << QStringLiteral("<meta http-equiv=refresh content=15>");
    out << QStringLiteral("</head><body>");
    // The logo's address is quoted, unlike the other attributes of this head: an address always is.
    out << "<img alt= height=50 src=" + Q + urlAttribute(root, QStringLiteral("/_w/m_logo.jpg")) + Q +
               " width=200>";
    out << plainControllerHeading();
    out << controllerLine(d.address);
    out << converterHeading();
    out << converterLine(d.converterState);
    out << "<div><font size=" + Q + "2" + Q + "font face=" + Q + F + Q + "><font color=" + Q + "#0000FF" + Q +
               QStringLiteral(">Дата обновления: ") + stamp + "</font> &nbsp;";
    out << "<table border=1 cellpadding=0 cellspacing=0 style=" + Q + "width: 400px; height: 30px;" + Q;
    out << QStringLiteral("<tbody>");
    out << QStringLiteral("<tr>");
    out << QStringLiteral("<td><pre>  Дата </pre></td>");
    for (int k = 1; k <= kPosts; ++k)
        out << QStringLiteral("<td><pre> Пост") + QString::number(k) + " </pre></td>";
    out << QStringLiteral("<td><pre> Всего </pre></td>");
    out << QStringLiteral("</tr>");
    for (const QString& name : days) {
        const Day d = readDay(stat, name);
        out << QStringLiteral("<tr>");
        out << "<td><pre> " + d.name + " </pre></td>";
        for (const QString& v : d.values)
            out << "<td><pre>   " + v + " </pre></td>";
        out << "<td><pre>  " + d.total + " </pre></td>";
        out << QStringLiteral("</tr>");
    }
    out << QStringLiteral("</tbody></table>");
    return out.bytes();
}

bool Pages::writePage(const QString& fileName, const PageData& data,
                      QByteArray (Pages::*build)(const PageData&) const) {
    // A page that fails keeps its old file; the failure must never stop the pages after it.
    try {
        return writeFileAtomically(pagePath(fileName), (this->*build)(data));
    } catch (const std::exception&) {
        return false;
    }
}

bool Pages::SENDS_FTP_1(const PageData& data) {
    return writePage(pages::mainFile, data, &Pages::mainPage);
}
bool Pages::SENDS_FTP_2(const PageData& data) {
    return writePage(pages::statisticsFile, data, &Pages::statisticsPage);
}
bool Pages::SENDS_FTP_3(const PageData& data) {
    return writePage(pages::mobileFile, data, &Pages::mobilePage);
}

QStringList Pages::formates(const PageData& data) {
    QStringList notWritten;
    if (!SENDS_FTP_1(data))
        notWritten << pages::mainFile;
    if (!SENDS_FTP_2(data))
        notWritten << pages::statisticsFile;
    if (!SENDS_FTP_3(data))
        notWritten << pages::mobileFile;
    return notWritten + writeArchives(data);
}

namespace {

// A page's digest without its two status lines (the controller's and the converter's, lines 7 and 9),
// which are those of the moment it was built.
QByteArray digestBesidesStatus(const QByteArray& page) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    qsizetype from = 0;
    for (int line = 1; from < page.size(); ++line) {
        qsizetype end = page.indexOf("\r\n", from);
        end = end < 0 ? page.size() : end + 2;
        if (line != 7 && line != 9)
            hash.addData(QByteArrayView(page).sliced(from, end - from));
        from = end;
    }
    return hash.result();
}

} // namespace

QStringList Pages::writeArchives(const PageData& data) {
    QStringList notWritten;
    if (data.currentYear <= 0)
        return notWritten;
    const QMap<int, QStringList> years = history::earlierYears(data.days, data.currentYear);
    if (years.isEmpty())
        return notWritten;
    const IniSnapshot stat = IniSnapshot::load(pagePath(statIni));
    for (auto y = years.cbegin(); y != years.cend(); ++y) {
        const QString name = history::archiveFile(y.key());
        try {
            // What the page is made of, its status lines aside: when that is as the file was last
            // found to hold, the page is not even built.
            QCryptographicHash source(QCryptographicHash::Sha256);
            for (const QString& part : {siteRoot(data.serverName), data.site})
                source.addData((part + u'\n').toUtf8());
            for (const QString& day : y.value()) {
                QString row = day;
                for (const char* key : {"1", "2", "3", "4", "5", "6"})
                    row += u'\t' + stat.value(day, QLatin1String(key), QString());
                source.addData((row + u'\n').toUtf8());
            }
            const QByteArray sourceDigest = source.result();
            if (m_archiveSources.value(y.key()) == sourceDigest)
                continue;
            const QByteArray page = historyPage(data, stat, y.value(), {});
            // A file from an earlier run that holds these days already stays as it is.
            QFile old(pagePath(name));
            if (old.open(QIODevice::ReadOnly) &&
                digestBesidesStatus(old.readAll()) == digestBesidesStatus(page)) {
                m_archiveSources.insert(y.key(), sourceDigest);
                continue;
            }
            old.close();
            if (writeFileAtomically(pagePath(name), page))
                m_archiveSources.insert(y.key(), sourceDigest);
            else
                notWritten << name;
        } catch (const std::exception&) {
            notWritten << name;
        }
    }
    return notWritten;
}
