// The settings window: one page per concern, each field bound to its setting in the model.
#include "window/settings_window.h"

#include "alerts/alert_center.h"
#include "base/app_info.h"
#include "base/wash_site.h"
#include "link/port_map.h"
#include "publish/account_check.h"
#include "publish/server_certificate.h"
#include "terminal/terminal.h"
#include "web/owner_report.h"
#include "web/pages.h"
#include "window/form2.h"
#include "window/status_texts.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

namespace {

// refresh() compares the label with this exact text to clear it at the next change, so the save
// must set this same text.
const QString kSavedText = QStringLiteral("Сохранено. Изменения действуют сразу.");

// The object name lets the label be found with findChild() by name.
QLabel* wrappedLabel(const QString& name, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A long text wraps within the width the fields give the window, never widens it.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

// A field with a line under it (what is wrong with its value, whether its secret is set): the line
// takes no room while it is hidden.
QWidget* withNote(QWidget* field, QLabel* note) {
    // The box has no parent; the layout the caller adds it to gives it one.
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(field);
    layout->addWidget(note);
    return box;
}

// The first text is what config.ini holds, the second what the list shows; choice() matches the
// lower-cased stored value against the first.
const QList<std::pair<QString, QString>>& tlsModes() {
    static const QList<std::pair<QString, QString>> modes{
        {QStringLiteral("off"), QStringLiteral("off: без шифрования")},
        {QStringLiteral("try"), QStringLiteral("try: TLS, если сервер его предлагает")},
        {QStringLiteral("require"), QStringLiteral("require: только TLS")},
    };
    return modes;
}

} // namespace

// The model works on the terminal's own settings and alerts; the check and the certificate fetch
// are owned by the window and end with it.
SettingsWindow::SettingsWindow(Terminal& terminal, const QList<SerialDevice>& devices, QWidget* parent)
    : QDialog(parent), m_terminal(terminal),
      m_model(std::make_unique<SettingsModel>(terminal.settings(), devices, &terminal.core().alerts)),
      m_check(std::make_unique<AccountCheck>()), m_fetch(std::make_unique<CertificateFetch>()) {
    setObjectName(QStringLiteral("SettingsWindow"));
    setWindowTitle(QStringLiteral("Настройки"));
    auto* layout = new QVBoxLayout(this);
    auto* tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("tabs"));
    // Each page scrolls when the screen is too low for it (a large display scale on a small
    // screen): "Сохранить" and "Закрыть" stay on the screen.
    const auto scrolled = [](QWidget* page) {
        auto* area = new QScrollArea;
        area->setFrameShape(QFrame::NoFrame);
        area->setWidgetResizable(true);
        area->setWidget(page);
        // The tab's own background shows through, as without the scrolling.
        area->viewport()->setAutoFillBackground(false);
        page->setAutoFillBackground(false);
        return area;
    };
    // The build functions fill the member pointers that refresh() uses, so refresh() runs only
    // after all four pages exist.
    tabs->addTab(scrolled(buildObjectPage()), QStringLiteral("Объект"));
    tabs->addTab(scrolled(buildPublishingPage()), QStringLiteral("Публикация"));
    tabs->addTab(scrolled(buildPortsPage()), QStringLiteral("COM порты"));
    tabs->addTab(scrolled(buildAlertsPage()), QStringLiteral("Оповещения"));
    m_tabs = tabs;
    layout->addWidget(tabs);
    // Each page's texts as they are now, whole.
    connect(tabs, &QTabWidget::currentChanged, this, &SettingsWindow::fitHeight);

    m_saveResult = wrappedLabel(QStringLiteral("saveResult"), this);
    layout->addWidget(m_saveResult);
    auto* buttons = new QDialogButtonBox(this);
    // Accept role, but connected to save() rather than accept(), so the dialog does not close.
    m_saveButton = buttons->addButton(QStringLiteral("Сохранить"), QDialogButtonBox::AcceptRole);
    m_saveButton->setObjectName(QStringLiteral("saveButton"));
    QPushButton* close = buttons->addButton(QStringLiteral("Закрыть"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("closeButton"));
    m_closeButton = close;
    // Saving keeps the window open: the owner sees what the save did and can check the account.
    connect(m_saveButton, &QPushButton::clicked, this, &SettingsWindow::save);
    // reject() is overridden below: Close asks about unsaved changes first.
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    layout->addWidget(buttons);

    // Every setValue(), setSecret() or setPortCom() that changes something redraws the whole
    // window through refresh().
    connect(m_model.get(), &SettingsModel::changed, this, &SettingsWindow::refresh);
    // The identifier first: a first start is missing it.
    if (auto* site = findChild<QLineEdit*>(QStringLiteral("site")))
        site->setFocus();
    // m_checkedInputs was taken when the check started; if the values differ now, the outcome is
    // dropped and the label left empty.
    connect(m_check.get(), &AccountCheck::finished, this, [this](const FtpFileResult& result) {
        // An outcome for values changed meanwhile would mislead.
        const bool current = checkInputs() == m_checkedInputs;
        m_checkResult->setText(current ? m_model->checkText(result) : QString());
        // Re-enabled whether or not the outcome is shown, so another check can be started.
        m_checkButton->setEnabled(true);
        if (current)
            offerTrust(result);
        fitHeight();
        Q_EMIT checked();
    });
    connect(m_fetch.get(), &CertificateFetch::finished, this, [this](const ServerCertificate& c) {
        // A certificate fetched for values changed since the check is ignored.
        if (checkInputs() != m_checkedInputs)
            return;
        if (c.pem.isEmpty()) {
            m_trustDetails->setText(QStringLiteral("Сертификат сервера получить не удалось: ") + c.error);
            Q_EMIT certificateShown();
            return;
        }
        const AccountLookup lookup = m_model->checkAccount();
        // The certificate is judged against the host the check used and the current UTC time.
        const QString problem = certificateProblem(c, lookup.host, QDateTime::currentDateTimeUtc());
        const QString trusted = m_model->checkContext().trustedCertificate;
        m_trustDetails->setText(
            (trusted.isEmpty()
                 ? QString()
                 : QStringLiteral("Сертификат, которому вы доверили: SHA-256 ") + trusted +
                       QStringLiteral("\nЕсли хостинг не менял сертификат, это может быть чужой "
                                      "сервер: не доверяйте новому.\n")) +
            QStringLiteral("Сертификат, который предъявил сервер:\n") + describeCertificate(c) + u'\n' +
            (problem.isEmpty()
                 ? QStringLiteral("Сверьте отпечаток с тем, что сообщает хостинг; если он тот же, "
                                  "доверьте сертификат.")
                 : QStringLiteral("Такому сертификату программа не доверяет: ") + problem +
                       QStringLiteral(". Обновить его должен владелец сервера.")));
        if (!problem.isEmpty()) {
            // Refused, not merely unknown: the check's sentence says so instead of offering trust.
            const PublishOutcome refused = certificateOutcome(PublishOutcome::CertificateUntrusted, c,
                                                              lookup.host, QDateTime::currentDateTimeUtc());
            m_checkResult->setText(outcomeAdvice(refused, m_model->checkContext()));
        }
        // Only an acceptable certificate is kept for trustShown(); otherwise the empty one makes
        // the trust button do nothing.
        m_shownCertificate = problem.isEmpty() ? c : ServerCertificate();
        m_trustButton->setText(QStringLiteral("Доверять этому сертификату"));
        // The button is shown only for a certificate without a problem.
        m_trustButton->setVisible(problem.isEmpty());
        fitHeight();
        Q_EMIT certificateShown();
    });
    // refresh() sets the texts, then fitHeight() sizes the window to them.
    refresh();
    fitHeight();
}

SettingsWindow::~SettingsWindow() = default;

QLineEdit* SettingsWindow::lineEdit(Setting s, const QString& name, const QString& placeholder) {
    auto* edit = new QLineEdit(m_model->value(s));
    edit->setObjectName(name);
    // Without a text of its own, an empty field shows the value the program takes for it.
    if (placeholder.isEmpty())
        m_placeholders.insert(s, edit);
    edit->setPlaceholderText(placeholder.isEmpty() ? m_model->placeholder(s) : placeholder);
    // textEdited fires only for the operator's typing, not for setText(), so code that sets a
    // field must also pass the value to the model, as setField() and fileField() do.
    connect(edit, &QLineEdit::textEdited, this,
            [this, s](const QString& text) { m_model->setValue(s, text); });
    return edit;
}

QWidget* SettingsWindow::choice(Setting s, const QString& name,
                                const QList<std::pair<QString, QString>>& entries) {
    auto* box = new QComboBox;
    box->setObjectName(name);
    for (const auto& [value, text] : entries)
        box->addItem(text, value);
    const QString stored = m_model->value(s);
    // An empty stored value shows the default; the match is made lower-cased, so "TRY" selects
    // "try".
    const QString current = stored.isEmpty() ? m_model->placeholder(s) : stored;
    int index = box->findData(current.toLower());
    // Example: a stored "ssl" is in no list, so an entry "ssl" is added and selected, and the
    // value is left as it is until another is picked.
    if (index < 0) {
        // A value the file holds that the list does not know stays as it is until changed.
        box->addItem(current, current);
        index = box->count() - 1;
    }
    box->setCurrentIndex(index);
    // A pick writes the entry's data, the config text, into the draft.
    connect(box, &QComboBox::currentIndexChanged, this,
            [this, s, box](int i) { m_model->setValue(s, box->itemData(i).toString()); });
    return box;
}

QWidget* SettingsWindow::secretEdit(SettingsModel::SecretKind kind, const QString& name) {
    auto* edit = new QLineEdit;
    edit->setObjectName(name);
    // Never filled with the stored secret: the field holds only what is typed now.
    edit->setEchoMode(QLineEdit::Password);
    connect(edit, &QLineEdit::textEdited, this,
            [this, kind](const QString& text) { m_model->setSecret(kind, text); });
    // The label has no parent here; withNote() places it under the row.
    auto* state = wrappedLabel(name + QStringLiteral("State"), nullptr);
    // The maps are keyed by int(kind); refresh() turns the key back into a SecretKind.
    m_secretStates.insert(int(kind), state);
    m_secretEdits.insert(int(kind), edit);
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(edit, 1);
    auto* remove =
        new QPushButton(kind == SettingsModel::SecretKind::Telegram ? QStringLiteral("Удалить токен")
                                                                    : QStringLiteral("Удалить пароль"),
                        row);
    remove->setObjectName(name + QStringLiteral("Remove"));
    connect(remove, &QPushButton::clicked, this, [this, kind, edit] {
        // The field is cleared as well, since removeSecret() drops the typed text along with the
        // stored one; a failure shows in the save label.
        edit->clear();
        const QString problem = m_model->removeSecret(kind);
        if (!problem.isEmpty())
            m_saveResult->setText(problem);
    });
    m_secretRemovers.insert(int(kind), remove);
    layout->addWidget(remove);
    return withNote(row, state);
}

QWidget* SettingsWindow::fileField(QLineEdit* edit, const QString& title, const QString& startIn,
                                   bool hidden) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(edit, 1);
    auto* browse = new QPushButton(QStringLiteral("Выбрать..."), row);
    browse->setObjectName(edit->objectName() + QStringLiteral("Browse"));
    connect(browse, &QPushButton::clicked, this, [this, edit, title, startIn, hidden] {
        // The start folder is startIn only when the field is empty and startIn is a folder;
        // otherwise the field's text.
        const QString start = edit->text().isEmpty() && QFileInfo(startIn).isDir() ? startIn : edit->text();
        auto* dialog = new QFileDialog(this, title, start);
        dialog->setObjectName(edit->objectName() + QStringLiteral("Dialog"));
        // Opened without blocking and deleted when it closes.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setFileMode(QFileDialog::ExistingFile);
        if (hidden) {
            // Keys live in a hidden folder and often have no suffix: Qt's own dialog shows them all.
            dialog->setOption(QFileDialog::DontUseNativeDialog);
            dialog->setFilter(dialog->filter() | QDir::Hidden);
        }
        // setText() raises no textEdited, so it is emitted here to reach the model through
        // lineEdit()'s connection.
        connect(dialog, &QFileDialog::fileSelected, edit, [edit](const QString& file) {
            edit->setText(file);
            Q_EMIT edit->textEdited(file);
        });
        dialog->open();
    });
    layout->addWidget(browse);
    return row;
}

QWidget* SettingsWindow::noted(QWidget* field, Setting s) {
    return withNote(field, problemLabel(s));
}

QLabel* SettingsWindow::problemLabel(Setting s) {
    // No object name: the caller names the label where a test needs it, as for the site.
    auto* label = wrappedLabel(QString(), nullptr);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, QColor(192, 0, 0));
    label->setPalette(pal);
    // One label per setting; a second label for the same setting would take the first one's place
    // in refresh().
    m_problems.insert(s, label);
    return label;
}

QWidget* SettingsWindow::buildObjectPage() {
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    // Made here rather than through noted() so that it gets its own name.
    QLabel* siteProblem = problemLabel(Setting::Site);
    siteProblem->setObjectName(QStringLiteral("siteProblem"));
    form->addRow(QStringLiteral("Идентификатор объекта:"),
                 withNote(lineEdit(Setting::Site, QStringLiteral("site")), siteProblem));
    form->addRow(QStringLiteral("Веб-сервер:"),
                 noted(lineEdit(Setting::ServerName, QStringLiteral("serverName")), Setting::ServerName));
    m_pagesAddress = wrappedLabel(QStringLiteral("objectNote"), page);
    // Rich text with links that open in the system browser; refresh() escapes the addresses it
    // puts in.
    m_pagesAddress->setTextFormat(Qt::RichText);
    m_pagesAddress->setOpenExternalLinks(true);
    m_pagesAddress->setTextInteractionFlags(Qt::TextBrowserInteraction);
    form->addRow(m_pagesAddress);
    return page;
}

QWidget* SettingsWindow::buildPublishingPage() {
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    form->addRow(QStringLiteral("Протокол:"), choice(Setting::FtpProtocol, QStringLiteral("ftpProtocol"),
                                                     {{QStringLiteral("ftp"), QStringLiteral("FTP")},
                                                      {QStringLiteral("sftp"), QStringLiteral("SFTP")}}));
    form->addRow(QStringLiteral("Сервер:"), noted(lineEdit(Setting::FtpHost, QStringLiteral("ftpHost"),
                                                           QStringLiteral("как веб-сервер")),
                                                  Setting::FtpHost));
    form->addRow(QStringLiteral("Порт:"),
                 noted(lineEdit(Setting::FtpPort, QStringLiteral("ftpPort")), Setting::FtpPort));
    form->addRow(QStringLiteral("Пользователь:"),
                 noted(lineEdit(Setting::FtpUser, QStringLiteral("ftpUser")), Setting::FtpUser));
    form->addRow(QStringLiteral("Пароль:"),
                 secretEdit(SettingsModel::SecretKind::Ftp, QStringLiteral("ftpPassword")));
    // m_ftpOnly and m_sftpOnly hold the field widget of each row; refresh() passes them to
    // setRowVisible() by protocol.
    m_ftpOnly << choice(Setting::FtpTls, QStringLiteral("ftpTls"), tlsModes());
    form->addRow(QStringLiteral("TLS:"), m_ftpOnly.last());
    m_ftpOnly << noted(fileField(lineEdit(Setting::FtpCaFile, QStringLiteral("ftpCaFile"),
                                          QStringLiteral("сертификаты системы")),
                                 QStringLiteral("Сертификат сервера (PEM)")),
                       Setting::FtpCaFile);
    form->addRow(QStringLiteral("Файл CA:"), m_ftpOnly.last());
    // The dialog starts in ~/.ssh and shows hidden files.
    m_sftpOnly << noted(fileField(lineEdit(Setting::FtpKeyFile, QStringLiteral("ftpKeyFile")),
                                  QStringLiteral("Закрытый ключ SFTP"),
                                  QDir::home().filePath(QStringLiteral(".ssh")), true),
                        Setting::FtpKeyFile);
    form->addRow(QStringLiteral("Ключ SFTP:"), m_sftpOnly.last());
    {
        auto* box = new QWidget;
        auto* rows = new QVBoxLayout(box);
        rows->setContentsMargins(0, 0, 0, 0);
        auto* buttons = new QHBoxLayout;
        m_makeKey = new QPushButton(QStringLiteral("Создать ключ"), box);
        m_makeKey->setObjectName(QStringLiteral("makeKey"));
        connect(m_makeKey, &QPushButton::clicked, this, &SettingsWindow::makeKey);
        buttons->addWidget(m_makeKey);
        buttons->addStretch(1);
        rows->addLayout(buttons);
        auto* line = new QHBoxLayout;
        m_publicKey = new QLineEdit(box);
        m_publicKey->setObjectName(QStringLiteral("publicKey"));
        m_publicKey->setReadOnly(true);
        line->addWidget(m_publicKey, 1);
        m_copyKey = new QPushButton(QStringLiteral("Копировать"), box);
        m_copyKey->setObjectName(QStringLiteral("copyPublicKey"));
        connect(m_copyKey, &QPushButton::clicked, this,
                [this] { QGuiApplication::clipboard()->setText(m_publicKey->text()); });
        line->addWidget(m_copyKey);
        rows->addLayout(line);
        m_keyNote = wrappedLabel(QStringLiteral("keyNote"), box);
        rows->addWidget(m_keyNote);
        // The public key, its copy button and the note stay hidden until makeKey() runs.
        m_publicKey->hide();
        m_copyKey->hide();
        m_keyNote->hide();
        m_sftpOnly << box;
        form->addRow(QString(), box);
    }
    m_sftpOnly << noted(lineEdit(Setting::FtpHostKey, QStringLiteral("ftpHostKey"),
                                 QStringLiteral("SHA256:... или ~/.ssh/known_hosts")),
                        Setting::FtpHostKey);
    form->addRow(QStringLiteral("Ключ сервера SFTP:"), m_sftpOnly.last());
    auto* compression = new QCheckBox(QStringLiteral("Сжатие SFTP"), page);
    compression->setObjectName(QStringLiteral("ftpCompression"));
    // Anything but "off" (trimmed, any case) counts as on, an empty value too.
    compression->setChecked(m_model->value(Setting::FtpCompression).trimmed().toLower() != u"off");
    connect(compression, &QCheckBox::toggled, this, [this](bool on) {
        m_model->setValue(Setting::FtpCompression, on ? QStringLiteral("on") : QStringLiteral("off"));
    });
    m_sftpOnly << compression;
    form->addRow(compression);
    form->addRow(QStringLiteral("Статистика не чаще, мин:"),
                 noted(lineEdit(Setting::FtpStatisticsEvery, QStringLiteral("ftpStatisticsEvery")),
                       Setting::FtpStatisticsEvery));
    // setRowVisible() in refresh() acts on this form.
    m_publishing = form;
    m_checkButton = new QPushButton(QStringLiteral("Проверить"), page);
    m_checkButton->setObjectName(QStringLiteral("checkButton"));
    connect(m_checkButton, &QPushButton::clicked, this, &SettingsWindow::check);
    auto* checkRow = new QHBoxLayout;
    checkRow->addWidget(m_checkButton);
    checkRow->addStretch(1);
    form->addRow(checkRow);
    m_checkResult = wrappedLabel(QStringLiteral("checkResult"), page);
    form->addRow(m_checkResult);
    m_trustDetails = wrappedLabel(QStringLiteral("trustDetails"), page);
    m_trustDetails->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_checkResult->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    form->addRow(m_trustDetails);
    m_trustButton = new QPushButton(page);
    m_trustButton->setObjectName(QStringLiteral("trustButton"));
    connect(m_trustButton, &QPushButton::clicked, this, &SettingsWindow::trustShown);
    auto* trustRow = new QHBoxLayout;
    trustRow->addWidget(m_trustButton);
    trustRow->addStretch(1);
    form->addRow(trustRow);
    // Room to spare goes under the last row, not between the check's lines.
    auto* rest = new QVBoxLayout;
    rest->addStretch(1);
    form->addRow(rest);
    // Hidden until offerTrust() or the certificate fetch has something to show.
    m_trustDetails->hide();
    m_trustButton->hide();
    return page;
}

QWidget* SettingsWindow::buildPortsPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    const QList<SettingsModel::PortRow> rows = m_model->portRows();
    // Table row i is model row i: setPortCom() and refresh() rely on both using the same index.
    m_ports = new QTableWidget(int(rows.size()), 2, page);
    m_ports->setObjectName(QStringLiteral("portTable"));
    m_ports->setHorizontalHeaderLabels({QStringLiteral("Устройство"), QStringLiteral("COM порт")});
    m_ports->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_ports->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    m_ports->verticalHeader()->hide();
    m_ports->setSelectionMode(QAbstractItemView::NoSelection);
    bool anyRefused = false;
    for (int i = 0; i < rows.size(); ++i) {
        const SettingsModel::PortRow& r = rows[i];
        QString text = r.path;
        // The device is added in brackets when the stored name differs from it, then the state:
        // not connected, or no access.
        if (r.device != r.path)
            text += QStringLiteral(" (") + r.device + u')';
        if (!r.present)
            text += QStringLiteral(" — не подключено");
        else if (!r.allowed)
            text += QStringLiteral(" — нет доступа");
        // Only a present device this user may not open calls for the joining hint below.
        anyRefused = anyRefused || (r.present && !r.allowed);
        auto* item = new QTableWidgetItem(text);
        // Enabled only: the text cannot be selected or edited.
        item->setFlags(Qt::ItemIsEnabled);
        item->setToolTip(text);
        m_ports->setItem(i, 0, item);
        auto* com = new QComboBox(m_ports);
        com->setObjectName(QStringLiteral("portCom_%1").arg(i));
        // The first entry carries 0, no COM number.
        com->addItem(QStringLiteral("—"), 0);
        for (int n = com::kFirst; n <= com::kLast; ++n)
            com->addItem(com::name(n), n);
        // A row with com 0 shows the first entry.
        com->setCurrentIndex(com->findData(r.com));
        connect(com, &QComboBox::currentIndexChanged, this,
                [this, i, com](int index) { m_model->setPortCom(i, com->itemData(index).toInt()); });
        m_ports->setCellWidget(i, 1, com);
    }
    layout->addWidget(m_ports);
    auto* note = wrappedLabel(QStringLiteral("portsNote"), page);
    QString text = rows.isEmpty()
                       ? QStringLiteral("Последовательные порты не найдены: подключите конвертер.")
                       : QStringLiteral("Выберите для конвертера COM порт: его имя в главном окне.");
    if (anyRefused)
        text += QStringLiteral(" Чтобы открыть порт с пометкой «нет доступа», ") + texts::joinDialout + u'.';
    note->setText(text);
    layout->addWidget(note);
    m_portProblem = wrappedLabel(QStringLiteral("portProblem"), page);
    layout->addWidget(m_portProblem);
    return page;
}

QWidget* SettingsWindow::buildAlertsPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* common = new QFormLayout;
    common->addRow(
        QStringLiteral("Сообщать о сбое через, мин:"),
        noted(lineEdit(Setting::AlertsAfter, QStringLiteral("alertsAfter")), Setting::AlertsAfter));
    auto* summary = new QCheckBox(QStringLiteral("Итоги дня после ночного обнуления"), page);
    summary->setObjectName(QStringLiteral("alertsSummary"));
    // Anything but "0" counts as on, an empty value too.
    summary->setChecked(m_model->value(Setting::AlertsSummary).trimmed() != u"0");
    connect(summary, &QCheckBox::toggled, this, [this](bool on) {
        m_model->setValue(Setting::AlertsSummary, on ? QStringLiteral("1") : QStringLiteral("0"));
    });
    common->addRow(summary);
    auto* operatorActions = new QCheckBox(
        QStringLiteral("Действия оператора (обнуление, таймеры, тариф, долгое отключение)"), page);
    operatorActions->setObjectName(QStringLiteral("alertsOperator"));
    // Anything but "off" counts as on, as for compression.
    operatorActions->setChecked(m_model->value(Setting::AlertsOperator).trimmed().toLower() != u"off");
    connect(operatorActions, &QCheckBox::toggled, this, [this](bool on) {
        m_model->setValue(Setting::AlertsOperator, on ? QStringLiteral("on") : QStringLiteral("off"));
    });
    common->addRow(operatorActions);
    layout->addLayout(common);

    // The two channels side by side: either or both may be set.
    auto* channels = new QHBoxLayout;
    auto* mailBox = new QGroupBox(QStringLiteral("Электронная почта"), page);
    auto* mail = new QFormLayout(mailBox);
    mail->addRow(QStringLiteral("Сервер SMTP:"),
                 noted(lineEdit(Setting::MailHost, QStringLiteral("mailHost")), Setting::MailHost));
    mail->addRow(QStringLiteral("Порт:"),
                 noted(lineEdit(Setting::MailPort, QStringLiteral("mailPort")), Setting::MailPort));
    mail->addRow(QStringLiteral("TLS:"), choice(Setting::MailTls, QStringLiteral("mailTls"), tlsModes()));
    mail->addRow(QStringLiteral("Пользователь:"),
                 noted(lineEdit(Setting::MailUser, QStringLiteral("mailUser")), Setting::MailUser));
    mail->addRow(QStringLiteral("Пароль:"),
                 secretEdit(SettingsModel::SecretKind::Mail, QStringLiteral("mailPassword")));
    mail->addRow(QStringLiteral("От кого:"),
                 noted(lineEdit(Setting::MailFrom, QStringLiteral("mailFrom")), Setting::MailFrom));
    mail->addRow(QStringLiteral("Кому:"), noted(lineEdit(Setting::MailTo, QStringLiteral("mailTo"),
                                                         QStringLiteral("адреса через запятую")),
                                                Setting::MailTo));
    channels->addWidget(mailBox, 1);

    auto* telegramBox = new QGroupBox(QStringLiteral("Telegram"), page);
    auto* telegram = new QFormLayout(telegramBox);
    telegram->addRow(
        QStringLiteral("Чат:"),
        noted(lineEdit(Setting::TelegramChat, QStringLiteral("telegramChat")), Setting::TelegramChat));
    telegram->addRow(QStringLiteral("Токен бота:"),
                     secretEdit(SettingsModel::SecretKind::Telegram, QStringLiteral("telegramToken")));
    telegram->addRow(
        QStringLiteral("Адрес API:"),
        noted(lineEdit(Setting::TelegramApi, QStringLiteral("telegramApi")), Setting::TelegramApi));
    channels->addWidget(telegramBox, 1);
    layout->addLayout(channels);

    m_testButton = new QPushButton(QStringLiteral("Отправить тестовое сообщение"), page);
    m_testButton->setObjectName(QStringLiteral("testMessageButton"));
    connect(m_testButton, &QPushButton::clicked, this, &SettingsWindow::sendTestMessage);
    auto* testRow = new QHBoxLayout;
    testRow->addWidget(m_testButton);
    testRow->addStretch(1);
    layout->addLayout(testRow);
    m_testResult = wrappedLabel(QStringLiteral("testMessageResult"), page);
    layout->addWidget(m_testResult);
    layout->addStretch(1);
    return page;
}

// A button that goes grey while it has the keyboard would hand it to the next field with that
// field's text selected, where the next key would replace it (a trusted fingerprint, a key's path):
// the keyboard goes to "Закрыть" instead.
void SettingsWindow::enableKeepingFocus(QPushButton* button, bool enabled) {
    // The focus moves before the button is disabled; once disabled it could no longer pass the
    // focus on in that order.
    if (!enabled && button->hasFocus())
        m_closeButton->setFocus(Qt::OtherFocusReason);
    button->setEnabled(enabled);
}

void SettingsWindow::refresh() {
    // Defaults can depend on other values (the FTP port on the protocol), so they are refreshed at
    // every change.
    for (auto it = m_placeholders.cbegin(); it != m_placeholders.cend(); ++it)
        it.value()->setPlaceholderText(m_model->placeholder(it.key()));
    for (auto it = m_problems.cbegin(); it != m_problems.cend(); ++it) {
        const QString text = m_model->problem(it.key());
        it.value()->setText(text);
        it.value()->setVisible(!text.isEmpty());
    }
    for (auto it = m_secretStates.cbegin(); it != m_secretStates.cend(); ++it) {
        const auto kind = SettingsModel::SecretKind(it.key());
        const QString what =
            kind == SettingsModel::SecretKind::Telegram ? QStringLiteral("Токен") : QStringLiteral("Пароль");
        const QString host = m_model->secretHost(kind);
        // Reads for example "Пароль для <host>: задан"; an unknown host shows as "?".
        it.value()->setText(
            QStringLiteral("%1 для %2: %3")
                .arg(what, host.isEmpty() ? QStringLiteral("?") : host, m_model->secretState(kind)));
    }
    const QList<SettingsModel::PortRow> rows = m_model->portRows();
    for (int i = 0; i < rows.size(); ++i) {
        auto* com = static_cast<QComboBox*>(m_ports->cellWidget(i, 1));
        // The signal blocker keeps setCurrentIndex() from calling setPortCom() back and refreshing
        // again.
        const QSignalBlocker quiet(com);
        com->setCurrentIndex(com->findData(rows[i].com));
    }
    m_portProblem->setText(m_model->portProblem());
    m_portProblem->setVisible(!m_model->portProblem().isEmpty());
    for (auto it = m_secretRemovers.cbegin(); it != m_secretRemovers.cend(); ++it) {
        // Reads the netrc file for each kind at every refresh.
        const bool stored = m_model->hasStoredSecret(SettingsModel::SecretKind(it.key()));
        enableKeepingFocus(it.value(), stored);
        // An empty field keeps the stored secret; with none stored there is nothing to keep.
        m_secretEdits.value(it.key())->setPlaceholderText(stored ? QStringLiteral("не менять") : QString());
    }
    // Save is enabled only for values that can be saved and differ from what is stored.
    enableKeepingFocus(m_saveButton, m_model->canSave() && m_model->isChanged());
    // "Saved" holds until the next change.
    if (m_model->isChanged() && m_saveResult->text() == kSavedText)
        m_saveResult->clear();
    // Stays disabled while a test is running, whatever the values.
    m_testButton->setEnabled(m_model->canTestAlerts() && !m_testRunning);
    m_testButton->setToolTip(m_model->canTestAlerts()
                                 ? QString()
                                 : QStringLiteral("Укажите сервер SMTP и получателя или чат Telegram"));

    // The fields of the other protocol are out of the way.
    const bool sftp = m_model->draft().ftp().protocol == PublishProtocol::Sftp;
    for (QWidget* w : std::as_const(m_ftpOnly))
        m_publishing->setRowVisible(w, !sftp);
    for (QWidget* w : std::as_const(m_sftpOnly))
        m_publishing->setRowVisible(w, sftp);

    // A check's outcome holds for the values it ran with only.
    if (checkInputs() != m_checkedInputs) {
        m_checkResult->clear();
        hideTrust();
    }

    const ServerSettings server = m_model->draft().server();
    // The links are built only when both site and server are set and free of problems.
    const bool siteValid = !server.site.isEmpty() && m_model->problem(Setting::Site).isEmpty();
    const bool serverValid = !server.name.isEmpty() && m_model->problem(Setting::ServerName).isEmpty();
    if (siteValid && serverValid) {
        const QString site = QStringLiteral("http://") + server.name;
        const QString pages = site + wash_site::file(server.site, pages::mainFile);
        const QString report = site + wash_site::file(server.site, owner_report::file);
        m_pagesAddress->setText(QStringLiteral("Страницы объекта: <a href=\"%1\">%1</a><br>"
                                               "Отчёт владельца: <a href=\"%2\">%2</a>")
                                    .arg(pages.toHtmlEscaped(), report.toHtmlEscaped()));
    } else {
        m_pagesAddress->setText(
            QStringLiteral("Страницы объекта откроются по адресу http://&lt;веб-сервер&gt;/wash/"
                           "&lt;идентификатор&gt;/wash.html, отчёт владельца — …/report.html, когда оба "
                           "заданы"));
    }
}

QString SettingsWindow::checkInputs() const {
    // A text of everything the check depends on; the password enters only as a SHA-256 hex digest,
    // so the text does not hold it.
    const AccountLookup lookup = m_model->checkAccount();
    const FtpOptions options = m_model->checkOptions();
    QStringList parts{lookup.host,
                      m_model->checkFolder(),
                      QString::number(int(options.protocol)),
                      QString::number(int(options.tls)),
                      options.caFile,
                      options.keyFile,
                      options.hostKey};
    if (lookup.account)
        parts << QString::number(lookup.account->port) << lookup.account->user
              << QString::fromLatin1(
                     QCryptographicHash::hash(lookup.account->password.toUtf8(), QCryptographicHash::Sha256)
                         .toHex());
    return parts.join(u'\n');
}

void SettingsWindow::fitHeight() {
    // After the layouts have taken the new texts.
    QTimer::singleShot(0, this, [this] {
        layout()->activate();
        auto* area = qobject_cast<QScrollArea*>(m_tabs->currentWidget());
        if (!area || !area->widget())
            return;
        // The page's height for the width it has, beyond what its view shows now; wrapped lines are
        // counted for a width a little off the one they get: two lines to spare.
        QWidget* page = area->widget();
        const int pageWidth = area->viewport()->width();
        const int needed =
            page->hasHeightForWidth() ? page->heightForWidth(pageWidth) : page->sizeHint().height();
        const int spare = 2 * fontMetrics().lineSpacing();
        // Example: line spacing 16 gives spare 32; needed 600 in a 560 view gives missing 72 and
        // the window grows by 72; needed 550 gives 22, at most spare, and nothing changes.
        const int missing = needed + spare - area->viewport()->height();
        if (missing <= spare)
            return;
        // Never past the screen: the page scrolls instead.
        int wanted = height() + missing;
        if (const QScreen* s = screen()) {
            // The frame's height is taken off the screen's, so the title bar stays on the screen.
            const int frame = frameGeometry().height() - geometry().height();
            wanted = std::min(wanted, s->availableGeometry().height() - std::max(frame, 0));
        }
        // Grows only; the window never shrinks here.
        if (wanted > height())
            resize(width(), wanted);
        // A trust button that did not fit is scrolled to: it is what the owner reads the details for.
        if (m_trustButton->isVisible() && area->isAncestorOf(m_trustButton))
            QTimer::singleShot(0, area, [area, this] { area->ensureWidgetVisible(m_trustButton); });
    });
}

// Clears both host key and certificate, so trustShown() has nothing to act on until a new one is
// shown.
void SettingsWindow::hideTrust() {
    m_trustDetails->clear();
    m_trustDetails->hide();
    m_trustButton->hide();
    m_shownCertificate = ServerCertificate();
    m_shownHostKey.clear();
}

void SettingsWindow::offerTrust(const FtpFileResult& result) {
    hideTrust();
    const PublishOutcome outcome = publishOutcome(result, m_model->checkContext());
    // The key type with a trailing space, or nothing when the result has none.
    const QString type = result.keyType.isEmpty() ? QString() : result.keyType + u' ';
    switch (outcome) {
    case PublishOutcome::HostKeyUnknown:
        // Kept for trustShown(), which writes it into the host key field.
        m_shownHostKey = result.detail;
        m_trustDetails->setText(
            QStringLiteral("Ключ, который предъявил сервер: ") + type + result.detail +
            QStringLiteral("\nСверьте отпечаток с тем, что сообщает хостинг; если он тот же, "
                           "доверьте ключ."));
        m_trustButton->setText(QStringLiteral("Доверять этому ключу"));
        m_trustButton->show();
        break;
    // A changed key gets only the text: no trust button is offered.
    case PublishOutcome::HostKeyChanged:
        m_trustDetails->setText(
            QStringLiteral(
                "Прежний ключ сервера: %1\nНовый ключ сервера: %2%3\nЕсли хостинг не менял ключ, это может "
                "быть чужой сервер: не вводите пароль и не доверяйте ключу. Если менял, впишите новый "
                "отпечаток в поле «Ключ сервера SFTP».")
                .arg(result.knownKey.isEmpty() ? QStringLiteral("?") : result.knownKey, type, result.detail));
        break;
    case PublishOutcome::CertificateUntrusted:
    case PublishOutcome::CertificateExpired:
    case PublishOutcome::CertificateWrongHost:
    // For certificates the server's certificate is fetched first; the constructor's handler for
    // the fetch fills the details and the button.
    case PublishOutcome::CertificateChanged: {
        const AccountLookup lookup = m_model->checkAccount();
        // Without an account there is no host and port to fetch from, and the details stay hidden.
        if (!lookup.account)
            return;
        m_trustDetails->setText(QStringLiteral("Получение сертификата сервера..."));
        m_fetch->start(lookup.account->host, lookup.account->port);
        break;
    }
    // Any other outcome leaves the trust area hidden.
    default:
        return;
    }
    m_trustDetails->show();
}

void SettingsWindow::setField(Setting s, const QString& name, const QString& value) {
    // The field is found by its object name and set without textEdited, so the model is set here
    // as well.
    if (auto* edit = findChild<QLineEdit*>(name))
        edit->setText(value);
    m_model->setValue(s, value);
}

void SettingsWindow::trustShown() {
    // A shown host key is taken first, else a shown certificate; with neither, nothing happens.
    if (!m_shownHostKey.isEmpty()) {
        setField(Setting::FtpHostKey, QStringLiteral("ftpHostKey"), m_shownHostKey);
    } else if (!m_shownCertificate.pem.isEmpty()) {
        const AccountLookup lookup = m_model->checkAccount();
        // The port is the account's when there is one, else the draft's.
        const int port = lookup.account ? lookup.account->port : m_model->draft().ftp().port;
        // An empty path back means the certificate could not be kept.
        const QString kept = storeTrustedCertificate(m_shownCertificate, lookup.host, port);
        if (kept.isEmpty()) {
            m_trustDetails->setText(QStringLiteral("Сертификат не сохранён: папка %1 недоступна для записи")
                                        .arg(trustedCertificatesFolder()));
            return;
        }
        setField(Setting::FtpCaFile, QStringLiteral("ftpCaFile"), kept);
    } else {
        return;
    }
    // hideTrust() runs before check() so the trusted item is no longer offered; the value is in
    // the draft only until the save.
    hideTrust();
    // The next check verifies against what was just trusted; the save keeps it.
    check();
}

void SettingsWindow::makeKey() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                           QStringLiteral("/washterm/keys");
    m_keyNote->show();
    if (!QDir().mkpath(folder)) {
        m_keyNote->setText(QStringLiteral("Ключ не создан: папка %1 недоступна для записи").arg(folder));
        Q_EMIT keyMade();
        return;
    }
    // The folder is made owner-only, the same as an existing one.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // A key made before stays: it may be in use on the server.
    QString path = folder + QStringLiteral("/sftp_ed25519");
    // Example: with sftp_ed25519 or its .pub already there the next tried is sftp_ed25519-2, then
    // -3, until neither file exists.
    for (int n = 2; QFileInfo::exists(path) || QFileInfo::exists(path + QStringLiteral(".pub")); ++n)
        path = folder + QStringLiteral("/sftp_ed25519-%1").arg(n);
    // Disabled until the process ends or fails to start, so only one ssh-keygen runs at a time.
    m_makeKey->setEnabled(false);
    m_keyNote->setText(QStringLiteral("Создание ключа..."));
    auto* keygen = new QProcess(this);
    connect(keygen, &QProcess::finished, this, [this, keygen, path](int code, QProcess::ExitStatus status) {
        keygen->deleteLater();
        m_makeKey->setEnabled(true);
        QFile pub(path + QStringLiteral(".pub"));
        // A failure is a crash, a non-zero exit or a .pub file that cannot be opened; ssh-keygen's
        // error output is shown.
        if (status != QProcess::NormalExit || code != 0 || !pub.open(QIODevice::ReadOnly)) {
            m_keyNote->setText(QStringLiteral("Ключ не создан: ssh-keygen: ") +
                               QString::fromLocal8Bit(keygen->readAllStandardError()).trimmed());
            Q_EMIT keyMade();
            return;
        }
        // The private key is made owner read and write only.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // The path goes into the field and the draft; config.ini gets it at the save.
        setField(Setting::FtpKeyFile, QStringLiteral("ftpKeyFile"), path);
        m_publicKey->setText(QString::fromUtf8(pub.readAll()).trimmed());
        m_publicKey->setCursorPosition(0);
        m_publicKey->show();
        m_copyKey->show();
        m_keyNote->setText(QStringLiteral("Добавьте эту строку открытого ключа в панели хостинга, в раздел "
                                          "SSH-ключей пользователя (на своём сервере: в файл "
                                          "~/.ssh/authorized_keys), затем сохраните и нажмите «Проверить»."));
        fitHeight();
        Q_EMIT keyMade();
    });
    connect(keygen, &QProcess::errorOccurred, this, [this, keygen](QProcess::ProcessError error) {
        // Only a start failure is handled here; Qt emits finished for a process that did start,
        // which the handler above covers.
        if (error != QProcess::FailedToStart)
            return;
        keygen->deleteLater();
        m_makeKey->setEnabled(true);
        m_keyNote->setText(QStringLiteral("Ключ не создан: нет программы ssh-keygen (пакет openssh-client)"));
        Q_EMIT keyMade();
    });
    // -q quiet, ed25519 key, -N with an empty passphrase, -C a comment naming this machine, -f the
    // free path found above.
    keygen->start(QStringLiteral("ssh-keygen"),
                  {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                   QStringLiteral("-N"), QString(), QStringLiteral("-C"),
                   QStringLiteral("washterm@") + QSysInfo::machineHostName(), QStringLiteral("-f"), path});
}

void SettingsWindow::reject() {
    // Nothing changed: closes at once.
    if (!m_model->isChanged()) {
        QDialog::reject();
        return;
    }
    // A second close while the question is open does nothing.
    if (findChild<QMessageBox*>(QStringLiteral("unsavedQuestion")))
        return;
    auto* ask =
        new QMessageBox(QMessageBox::Question, QStringLiteral("Настройки"),
                        QStringLiteral("Изменения не сохранены. Сохранить их?"), QMessageBox::NoButton, this);
    ask->setObjectName(QStringLiteral("unsavedQuestion"));
    ask->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* save = ask->addButton(QStringLiteral("Сохранить"), QMessageBox::AcceptRole);
    save->setObjectName(QStringLiteral("saveAndClose"));
    QPushButton* drop = ask->addButton(QStringLiteral("Не сохранять"), QMessageBox::DestructiveRole);
    drop->setObjectName(QStringLiteral("dropAndClose"));
    QPushButton* stay = ask->addButton(QStringLiteral("Остаться"), QMessageBox::RejectRole);
    stay->setObjectName(QStringLiteral("stay"));
    ask->setDefaultButton(save);
    // Enter saves, Esc stays in the window.
    ask->setEscapeButton(stay);
    // Answered through the event loop: the window's thread never waits in a dialog of its own.
    connect(ask, &QMessageBox::buttonClicked, this, [this, save, drop](QAbstractButton* button) {
        if (button == drop) {
            // The base class's reject() closes without asking again.
            QDialog::reject();
        } else if (button == save) {
            // this-> because the local save button hides the member function's name.
            this->save();
            // A save that could not write everything keeps the window open, with why.
            if (!m_model->isChanged())
                QDialog::reject();
        }
    });
    ask->open();
}

void SettingsWindow::save() {
    const SettingsModel::SaveOutcome outcome = m_model->save();
    // The secret fields are emptied after every save, whatever its outcome.
    for (QLineEdit* edit : std::as_const(m_secretEdits))
        edit->clear();
    if (!outcome.error.isEmpty())
        m_saveResult->setText(outcome.error);
    else
        m_saveResult->setText(kSavedText);
    refresh();
    Q_EMIT saved();
}

void SettingsWindow::check() {
    // A click while a check runs is ignored.
    if (m_check->isRunning())
        return;
    hideTrust();
    const AccountLookup lookup = m_model->checkAccount();
    if (!lookup.account) {
        // Inputs are recorded so that refresh() keeps this message until a value changes.
        m_checkedInputs = checkInputs();
        m_checkResult->setText(SettingsModel::accountProblemText(lookup));
        Q_EMIT checked();
        return;
    }
    m_checkButton->setEnabled(false);
    // Recorded before the start, so the finished handler can tell whether values changed
    // meanwhile.
    m_checkedInputs = checkInputs();
    m_checkResult->setText(QStringLiteral("Проверка: вход на %1 и чтение папки %2...")
                               .arg(lookup.account->host, m_model->checkFolder()));
    m_check->start(*lookup.account, m_model->checkOptions(), m_model->checkFolder());
}

void SettingsWindow::sendTestMessage() {
    m_testRunning = true;
    m_testButton->setEnabled(false);
    m_testResult->setText(QStringLiteral("Отправка..."));
    // The answer may come after the window was closed and deleted; the guarded pointer is then
    // null and the answer is dropped.
    QPointer<SettingsWindow> self(this);
    m_model->testAlerts([self](const QString& answer) {
        if (!self)
            return;
        self->m_testResult->setText(answer);
        self->m_testRunning = false;
        // Re-enabled only if a channel is still set.
        self->m_testButton->setEnabled(self->m_model->canTestAlerts());
        Q_EMIT self->testMessageAnswered();
    });
}

SettingsLauncher::SettingsLauncher(Terminal& terminal, Form2& form, QObject* parent)
    : QObject(parent), m_terminal(terminal), m_form(form), m_devices(&listSerialDevices) {
    connect(&form, &Form2::settingsRequested, this, &SettingsLauncher::open);
}

SettingsLauncher::~SettingsLauncher() {
    // Deletes a window still open; a closed one is already gone and its pointer null.
    delete m_window.data();
}

void SettingsLauncher::open() {
    // One window at a time: a second request brings the open one forward.
    if (m_window) {
        m_window->raise();
        m_window->activateWindow();
        return;
    }
    m_window = new SettingsWindow(m_terminal, m_devices ? m_devices() : QList<SerialDevice>(), &m_form);
    // Deleted on close, which nulls m_window, so the next open builds a new window with the
    // devices listed anew.
    m_window->setAttribute(Qt::WA_DeleteOnClose);
    m_window->show();
    Q_EMIT opened(m_window);
}

void SettingsLauncher::offerAtFirstStart() {
    Settings& settings = m_terminal.settings();
    if (!m_terminal.needsSetup() || settings.setupOffered())
        return;
    // The flag is written before opening, so the offer is made at one start only, even if the
    // window is closed unsaved.
    settings.write(Setting::SetupOffered, QStringLiteral("1"));
    open();
}
