// The alert rules: each trouble told once when it has lasted [ALERTS] After minutes and once when it
// ends, never per event; the texts the owner reads, with the object and the time.
#include "alerts/alert_rules.h"

#include <QtTest>
#include <functional>

namespace {

// A fixed offset of UTC+3 makes the "HH:mm" and "dd.MM.yyyy" texts below the same on any machine.
// The start line is "с 10:02", and the header line of an alert told one minute later is
// "07.03.2026 10:03".
const QDateTime t0(QDate(2026, 3, 7), QTime(10, 2, 0), QTimeZone(3 * 3600));

// Unplugged and PortFailed both enter through linkLost and differ only in the LinkTrouble passed.
// Both end through linkUp, so one end() case serves the two.
enum class Kind { Unplugged, PortFailed, Silent, Upload };

// The trouble begins (or happens again) and ends.
QList<Alert> begin(AlertRules& r, Kind kind, const QDateTime& at) {
    switch (kind) {
    case Kind::Unplugged:
        return r.linkLost(at, LinkTrouble::Unplugged);
    case Kind::PortFailed:
        return r.linkLost(at, LinkTrouble::PortFailed);
    case Kind::Silent:
        return r.controllerSilent(at);
    case Kind::Upload:
        return r.uploadFailed(at, QStringLiteral("сервер не отвечает"));
    }
    // This is reached only for an enum value outside the four cases; it gives an empty list.
    return {};
}

// Each kind ends through the AlertRules call that matches its begin() entry. The returned list
// holds the end message, if the start was told.
QList<Alert> end(AlertRules& r, Kind kind, const QDateTime& at) {
    switch (kind) {
    case Kind::Unplugged:
    case Kind::PortFailed:
        return r.linkUp(at);
    case Kind::Silent:
        return r.controllerAnswering(at);
    case Kind::Upload:
        return r.uploadSucceeded(at);
    }
    return {};
}

} // namespace

class TestAlertRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The rows set lastedSeconds on either side of the one-minute limit: 59 tells nothing and 60
    // tells once. The start text always reads "(1 мин)" because it is made at t0+60. The end text
    // rounds down to whole units: 125 s gives "2 мин", 4000 s gives "1 ч 6 мин", and 3·86400 s
    // gives "3 сут 0 ч".
    void toldOnceAfterTheLimitAndOnceAtTheEnd_data() {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<int>("lastedSeconds");
        QTest::addColumn<QString>("told");  // the start message's text (its last line), or empty
        QTest::addColumn<QString>("ended"); // the end message's last line, or empty
        // clang-format off
        QTest::newRow("unplugged, short") << Kind::Unplugged << 59 << QString() << QString();
        QTest::newRow("unplugged, long") << Kind::Unplugged << 60 << QStringLiteral("Конвертер отсоединён с 10:02 (1 мин): машины не считаются.") << QStringLiteral("Конвертер снова на связи (связи не было 1 мин).");
        QTest::newRow("port failed, long") << Kind::PortFailed << 4000 << QStringLiteral("Порт конвертера не работает с 10:02 (1 мин): машины не считаются.") << QStringLiteral("Конвертер снова на связи (связи не было 1 ч 6 мин).");
        QTest::newRow("silent, short") << Kind::Silent << 30 << QString() << QString();
        QTest::newRow("silent, long") << Kind::Silent << 125 << QStringLiteral("Контроллер не отвечает на опрос с 10:02 (1 мин).") << QStringLiteral("Контроллер снова отвечает (молчал 2 мин).");
        QTest::newRow("upload, short") << Kind::Upload << 59 << QString() << QString();
        QTest::newRow("upload, long") << Kind::Upload << 3 * 86400 << QStringLiteral("Страницы не отправляются на сервер с 10:02 (1 мин): сервер не отвечает") << QStringLiteral("Страницы снова отправляются на сервер (перерыв 3 сут 0 ч).");
        // clang-format on
    }
    // The trouble starts at t0 and is ended at t0+lastedSeconds. During that time the rules must
    // produce at most one start alert. A trouble that was never told also gets no end message.
    void toldOnceAfterTheLimitAndOnceAtTheEnd() {
        QFETCH(Kind, kind);
        QFETCH(int, lastedSeconds);
        QFETCH(QString, told);
        QFETCH(QString, ended);
        AlertRules r;
        // One minute is the limit that the 59/60-second rows test against.
        r.setAfterMinutes(1);
        // The fields are site id, object name and report link. The empty link keeps the "Отчёт:"
        // line out of the texts.
        r.setObject({QStringLiteral("lenina-5"), QStringLiteral("Автомойка на Ленина"), QString()});
        // The first occurrence is only recorded; nothing is told until it has lasted the limit.
        QVERIFY(begin(r, kind, t0).isEmpty());
        QList<Alert> out;
        // Ticks every second and the trouble repeating (every poll, every upload) tell nothing more.
        for (int s = 1; s <= lastedSeconds; ++s) {
            const QDateTime at = t0.addSecs(s);
            // Every second's tick is collected, so an alert from any tick, not only the one at 60
            // s, would raise the count.
            out += r.tick(at);
            // A repeat every 7 seconds falls at 56 s, just before the limit. The told time t0+60
            // then proves that repeats keep the first start time and do not restart the count.
            if (s % 7 == 0)
                out += begin(r, kind, at);
            if (s == 59)
                QCOMPARE(out.size(), 0);
        }
        // The count covers the whole run, up to 259200 ticks for the three-day row, so it checks
        // that the alert is told only once.
        QCOMPARE(out.size(), told.isEmpty() ? 0 : 1);
        if (!told.isEmpty()) {
            // The alert is stamped with the tick that crossed the limit, not with the trouble's
            // start.
            QCOMPARE(out[0].at, t0.addSecs(60));
            // Texts are lines: the object line comes first, then the alert's date and time, and
            // the message is the last line.
            QCOMPARE(out[0].text.split(u'\n').last(), told);
            QCOMPARE(out[0].text.split(u'\n').first(),
                     QStringLiteral("Мойка «Автомойка на Ленина» (lenina-5)"));
            QCOMPARE(out[0].text.split(u'\n')[1], QStringLiteral("07.03.2026 10:03"));
            // The subject begins with the site id, here "lenina-5", and ": ".
            QVERIFY(out[0].subject.startsWith(QStringLiteral("lenina-5: ")));
        }
        // The end's duration runs from the first begin at t0, not from the last repeat.
        const QList<Alert> back = end(r, kind, t0.addSecs(lastedSeconds));
        QCOMPARE(back.size(), ended.isEmpty() ? 0 : 1);
        if (!ended.isEmpty())
            QCOMPARE(back[0].text.split(u'\n').last(), ended);
        // Over: a second end says nothing, and the next trouble starts its own count.
        QVERIFY(end(r, kind, t0.addSecs(lastedSeconds + 1)).isEmpty());
        // A tick long after the end must stay empty, which shows the ended trouble left no pending
        // watch behind.
        QVERIFY(r.tick(t0.addSecs(lastedSeconds + 100)).isEmpty());
    }

    // The operator's disconnect ends the watch of a lost link; it is itself told once it has lasted
    // After, and its end, while operator alerts are on; with them off, nothing is.
    void theOperatorsDisconnectReplacesTheLinksWatch() {
        // The same sequence runs with operator alerts on and off, on fresh rules each time.
        for (const bool on : {true, false}) {
            AlertRules r;
            r.setAfterMinutes(1);
            r.setOperatorAlerts(on);
            r.linkLost(t0, LinkTrouble::Unplugged);
            // At t0+30 the lost link's watch ends, and the operator's disconnect starts its own
            // count from that time.
            r.linkLeftByOperator(t0.addSecs(30));
            // Here 89 s have passed since the link was lost but only 59 s since the disconnect. An
            // empty result shows that the link's watch is gone and the disconnect is not yet due.
            QVERIFY(r.tick(t0.addSecs(89)).isEmpty());
            // Nothing ticks between 89 s and 600 s, so the alert is made at 600 s. Its duration is
            // 570 s, rounded down to "9 мин". The time in the text is the disconnect's, 10:02
            // (from 10:02:30).
            const QList<Alert> told = r.tick(t0.addSecs(600));
            QCOMPARE(told.size(), on ? 1 : 0);
            if (on)
                QVERIFY2(told[0].text.endsWith(
                             QStringLiteral("Оператор отключил конвертер в %1 (9 мин): машины не "
                                            "считаются.")
                                 .arg(t0.addSecs(30).toString(QStringLiteral("HH:mm")))),
                         qPrintable(told[0].text));
            // Once told, the disconnect is not told again on later ticks.
            QVERIFY(r.tick(t0.addSecs(650)).isEmpty());
            // Bringing the link up ends the disconnect: one message when operator alerts are on,
            // none when they are off.
            const QList<Alert> back = r.linkUp(t0.addSecs(700));
            QCOMPARE(back.size(), on ? 1 : 0);
        }
    }

    // The silence starts at t0 and is still untold when the link is lost 30 s later. The tick 70 s
    // after the loss yields exactly one alert, about the link, so the untold silence is dropped
    // rather than told as well.
    void aSilenceNotYetToldGivesWayToALostLink() {
        AlertRules r;
        r.setAfterMinutes(1);
        r.controllerSilent(t0);
        QList<Alert> out = r.linkLost(t0.addSecs(30), LinkTrouble::Unplugged);
        out += r.tick(t0.addSecs(100));
        QCOMPARE(out.size(), 1);
        QVERIFY(out[0].text.contains(QStringLiteral("Конвертер отсоединён с 10:02")));
    }

    // Free space needs no After limit: a low reading is told at the same instant. No name is set,
    // so the object line is "Мойка s1".
    void freeSpaceToldOnceUntilItRecovers() {
        AlertRules r;
        r.setObject({QStringLiteral("s1"), QString(), QString()});
        // Sizes are in units of 1024·1024 bytes, and the texts print them in "МБ" as such, so
        // 150·mib reads "150 МБ".
        const qint64 mib = 1024 * 1024;
        QCOMPARE(r.freeSpace(t0, 500 * mib).size(), 0);
        const QList<Alert> low = r.freeSpace(t0, 150 * mib);
        QCOMPARE(low.size(), 1);
        QCOMPARE(low[0].subject, QStringLiteral("s1: мало места на диске"));
        QCOMPARE(
            low[0].text,
            QStringLiteral("Мойка s1\n07.03.2026 10:02\nНа диске программы осталось 150 МБ (меньше 200 МБ): "
                           "отчёты и журнал могут не записаться."));
        // A lower reading while already told says nothing more.
        QCOMPARE(r.freeSpace(t0, 10 * mib).size(), 0);
        // 205 is above the 200 limit but is still not a recovery, so a reading just over the limit
        // cannot flip the alert on and off.
        QCOMPARE(r.freeSpace(t0, 205 * mib).size(), 0); // hovering at the limit
        const QList<Alert> back = r.freeSpace(t0, 300 * mib);
        QCOMPARE(back.size(), 1);
        QCOMPARE(back[0].text.split(u'\n').last(),
                 QStringLiteral("На диске программы снова свободно 300 МБ."));
        // After the recovery at 300, a new low reading is told again.
        QCOMPARE(r.freeSpace(t0, 150 * mib).size(), 1);
    }

    // Each row holds a function that builds one alert from the const rules. The test body can then
    // set up the object once and check any const message method the same way.
    void singleMessages_data() {
        QTest::addColumn<std::function<Alert(const AlertRules&)>>("make");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("text");
        // This timestamp has no zone, so it is in local time and printed unchanged as "03:14:05".
        const QDateTime last(QDate(2026, 3, 7), QTime(3, 14, 5));
        DaySummary day;
        day.figures.day = QDate(2026, 3, 6);
        // The car counts add up to 30 and the minutes to 321. At the tariff of 10.5, that gives
        // the sum of 3370.5, printed with a decimal comma as "3370,5 р.".
        day.figures.cars = {12, 0, 3, 4, 5, 6};
        day.figures.minutes = {140, 0, 30, 41, 50, 60};
        day.figures.tariff = 10.5;
        day.counted = true;
        // This copy changes only closingAnswered, the tariff and countedAt. The posts text stays
        // the same, while the closing lines become "Тариф не задан." and the poll time 23:55:02.
        DaySummary unanswered = day;
        unanswered.closingAnswered = false;
        unanswered.figures.tariff.reset();
        unanswered.countedAt = QDateTime(QDate(2026, 3, 6), QTime(23, 55, 2));
        // Here counted is left at its default, and the summary then reads "за день нет ответов
        // контроллера" without any posts.
        DaySummary none;
        none.figures.day = QDate(2026, 3, 6);
        DaySummary withActions = day;
        withActions.operatorActions = {
            QStringLiteral("11:02 счётчики обнулены (закрыто: машины 3,0,0,0,0,0; минуты 20,0,0,0,0,0)"),
            QStringLiteral("14:30 тариф 10 → 10,5")};
        MonthSummary month;
        month.year = 2026;
        month.month = 2;
        // 1100 cars against 1000 the month before gives "+10 %". With no same-month-a-year-before
        // figures, the text says "нет данных".
        month.figures = {1100, 12500.5};
        month.monthBefore = MonthSummary::Figures{1000, 11000.0};
        // The name and the site give "Мойка «Автомойка» (s1)", followed by t0's date and time.
        // Every row's text starts with this.
        const QString head = QStringLiteral("Мойка «Автомойка» (s1)\n07.03.2026 10:02\n");
        const QString posts =
            QStringLiteral("Итоги дня 06.03.2026:\nПост 1: 12 маш., 140 мин\nПост 2: 0 маш., 0 мин\n"
                           "Пост 3: 3 маш., 30 мин\nПост 4: 4 маш., 41 мин\nПост 5: 5 маш., 50 мин\n"
                           "Пост 6: 6 маш., 60 мин\nВсего: 30 маш., 321 мин\n");
        // clang-format off
        QTest::newRow("unclean end") << std::function([=](const AlertRules& r) { return r.uncleanEnd(t0, last); }) << QStringLiteral("s1: перезапуск после сбоя") << head + QStringLiteral("Терминал запущен после аварийного завершения (сбой, снятие задачи или отключение питания). Последняя запись журнала: 07.03.2026 03:14:05.");
        QTest::newRow("unclean end, no journal") << std::function([=](const AlertRules& r) { return r.uncleanEnd(t0, QDateTime()); }) << QStringLiteral("s1: перезапуск после сбоя") << head + QStringLiteral("Терминал запущен после аварийного завершения (сбой, снятие задачи или отключение питания). Последняя запись журнала неизвестна.");
        QTest::newRow("summary") << std::function([=](const AlertRules& r) { return r.daySummary(t0, day); }) << QStringLiteral("s1: итоги дня 06.03.2026") << head + posts + QStringLiteral("Тариф 10,5 р./мин, сумма 3370,5 р.\nЗакрывающий опрос: ответ получен.");
        QTest::newRow("summary, closing poll unanswered") << std::function([=](const AlertRules& r) { return r.daySummary(t0, unanswered); }) << QStringLiteral("s1: итоги дня 06.03.2026") << head + posts + QStringLiteral("Тариф не задан.\nЗакрывающий опрос без ответа: цифры опроса в 23:55:02.");
        QTest::newRow("summary, nothing counted") << std::function([=](const AlertRules& r) { return r.daySummary(t0, none); }) << QStringLiteral("s1: итоги дня 06.03.2026") << head + QStringLiteral("Итоги дня 06.03.2026: за день нет ответов контроллера.");
        QTest::newRow("summary with the operator's actions") << std::function([=](const AlertRules& r) { return r.daySummary(t0, withActions); }) << QStringLiteral("s1: итоги дня 06.03.2026") << head + posts + QStringLiteral("Тариф 10,5 р./мин, сумма 3370,5 р.\nЗакрывающий опрос: ответ получен.\nДействия оператора:\n11:02 счётчики обнулены (закрыто: машины 3,0,0,0,0,0; минуты 20,0,0,0,0,0)\n14:30 тариф 10 → 10,5");
        QTest::newRow("reset by hand") << std::function([=](const AlertRules& r) { return r.operatorReset(t0, QStringLiteral("машины 3,0,0,0,0,1; минуты 20,0,0,0,0,4")); }) << QStringLiteral("s1: счётчики обнулены вручную") << head + QStringLiteral("Оператор обнулил счётчики. Обнуление закрыло: машины 3,0,0,0,0,1; минуты 20,0,0,0,0,4.");
        QTest::newRow("timers") << std::function([=](const AlertRules& r) { return r.timersChanged(t0, QStringLiteral("10,20"), QStringLiteral("12,30")); }) << QStringLiteral("s1: таймеры изменены") << head + QStringLiteral("Оператор изменил таймеры (въезд, выезд): 10,20 → 12,30.");
        QTest::newRow("tariff, none before") << std::function([=](const AlertRules& r) { return r.tariffChanged(t0, QString(), QStringLiteral("12,5")); }) << QStringLiteral("s1: тариф изменён") << head + QStringLiteral("Оператор изменил тариф: не задан → 12,5 р./мин.");
        // programWasClosed returns an optional, and a 7500 s closure is long enough to produce
        // one. 7500 s is "2 ч 5 мин", so the closure began at 07:57.
        QTest::newRow("program closed") << std::function([=](const AlertRules& r) { return *r.programWasClosed(t0, t0.addSecs(-7500)); }) << QStringLiteral("s1: программа была закрыта") << head + QStringLiteral("Программа была закрыта с 07.03.2026 07:57 (2 ч 5 мин): машины в это время не считались.");
        QTest::newRow("month") << std::function([=](const AlertRules& r) { return r.monthSummary(t0, month); }) << QStringLiteral("s1: итоги месяца февраль 2026") << head + QStringLiteral("Итоги месяца: февраль 2026: 1100 маш., выручка 12500,5 р.\nМесяц до него: 1000 маш., выручка 11000 р. (машин +10 %)\nТот же месяц год назад: нет данных");
        QTest::newRow("test message") << std::function([=](const AlertRules& r) { return r.testMessage(t0); }) << QStringLiteral("s1: проверка оповещений") << head + QStringLiteral("Проверочное сообщение: оповещения доходят.");
        // clang-format on
    }
    void singleMessages() {
        QFETCH(std::function<Alert(const AlertRules&)>, make);
        QFETCH(QString, subject);
        QFETCH(QString, text);
        AlertRules r;
        r.setObject({QStringLiteral("s1"), QStringLiteral("Автомойка"), QString()});
        const Alert a = make(r);
        QCOMPARE(a.subject, subject);
        QCOMPARE(a.text, text);
        // Every single message is stamped with the time passed in, not with the wall clock.
        QCOMPARE(a.at, t0);
    }

    // A short closure is not told; the summaries link the report page when there is one.
    void closedBrieflyAndTheReportLink() {
        AlertRules r;
        // A 299 s closure is too short to tell, and an unknown start time (an invalid QDateTime)
        // tells nothing.
        QVERIFY(!r.programWasClosed(t0, t0.addSecs(-299)));
        QVERIFY(!r.programWasClosed(t0, QDateTime()));
        r.setObject(
            {QStringLiteral("s1"), QString(), QStringLiteral("http://wash.example.ru/wash/s1/report.html")});
        DaySummary none;
        none.figures.day = QDate(2026, 3, 6);
        DaySummary counted = none;
        counted.counted = true;
        QVERIFY(r.daySummary(t0, counted)
                    .text.endsWith(QStringLiteral("\nОтчёт: http://wash.example.ru/wash/s1/report.html")));
        // Five braces fill year, month, figures, month before and year before. The empty figures
        // still produce a text that ends with the report link.
        QVERIFY(r.monthSummary(t0, MonthSummary{2026, 2, {}, {}, {}})
                    .text.endsWith(QStringLiteral("\nОтчёт: http://wash.example.ru/wash/s1/report.html")));
    }

    // The name is trimmed before use: whitespace alone counts as no name. Without a site, the
    // subject is prefixed with the name; with neither, it is prefixed with the bare "Мойка".
    void theObjectLine_data() {
        QTest::addColumn<QString>("site");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("subject");
        // clang-format off
        QTest::newRow("both") << QStringLiteral("s1") << QStringLiteral("Россия, Автомойка") << QStringLiteral("Мойка «Россия, Автомойка» (s1)") << QStringLiteral("s1: проверка оповещений");
        QTest::newRow("no site") << QString() << QStringLiteral("Автомойка") << QStringLiteral("Мойка «Автомойка»") << QStringLiteral("Автомойка: проверка оповещений");
        QTest::newRow("no name") << QStringLiteral("s1") << QStringLiteral("  ") << QStringLiteral("Мойка s1") << QStringLiteral("s1: проверка оповещений");
        QTest::newRow("neither") << QString() << QString() << QStringLiteral("Мойка") << QStringLiteral("Мойка: проверка оповещений");
        // clang-format on
    }
    void theObjectLine() {
        QFETCH(QString, site);
        QFETCH(QString, name);
        QFETCH(QString, line);
        QFETCH(QString, subject);
        AlertRules r;
        r.setObject({site, name, QString()});
        QCOMPARE(r.objectLine(), line);
        QCOMPARE(r.testMessage(t0).subject, subject);
    }
};

QTEST_GUILESS_MAIN(TestAlertRules)
#include "test_alert_rules.moc"
