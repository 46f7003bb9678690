/*
 * Owns the plant publisher for the whole program. StartPublishing reads the settings file and,
 * when the settings are enabled and valid, starts a Publisher and attaches it to the run feed;
 * StopPublishing detaches and stops it. The settings panel saves to that file and then restarts
 * publishing, so what runs is what the file holds. The status text comes from the publisher's
 * status or from the last reason publishing is off. A separate ConnectionTest, kept between
 * clicks, checks the panel's settings without touching the running publisher.
 */
#include "app/Publishing.h"

#include "monitor/RunFeed.h"
#include "panels/Panels.h"
#include "platform/PanelLoader.h"
#include "platform/Popups.h"
#include "platform/Runtime.h"
#include "publish/ConnectionTest.h"
#include "publish/Publisher.h"

#include <QDir>

#include <cstdio>
#include <memory>

namespace tavex {

namespace {

std::unique_ptr<Publisher> g_publisher;
// Holds the last settings read, disabled or faulty ones too, and the panel reopens with them.
PublishingSettings g_settings = PublishingSettings::defaults();
// Empty both while publishing runs and when it is switched off on purpose.
QString g_problem; // why publishing is off although it should not be
std::unique_ptr<ConnectionTest> g_test;

QString waitingText(qint64 count)
{
    return count == 1 ? QStringLiteral("1 message waiting") : QStringLiteral("%1 messages waiting").arg(count);
}

} // namespace

void StartPublishing()
{
    g_problem.clear();
    g_settings = LoadPublishingSettings(PublishingFilePath(), &g_problem);
    // A publisher that fails to start is destroyed at the end of this block, and g_publisher stays
    // as it was.
    if (g_problem.isEmpty() && g_settings.enabled) {
        auto publisher = std::make_unique<Publisher>(g_settings);
        if (publisher->start(OutboxFilePath(), &g_problem)) {
            g_publisher = std::move(publisher);
            SetRunFollower(g_publisher.get());
        }
    }
    // Start-up failures go to standard error as well as into the status text.
    if (!g_problem.isEmpty())
        std::fprintf(stderr, "TAVEX-Monitoring: plant publishing is off: %s\n", qPrintable(g_problem));
}

void StopPublishing()
{
    // The test is dropped even when no publisher runs.
    g_test.reset();
    if (!g_publisher)
        return;
    // The run feed is detached before the publisher stops, so no data is handed to a stopping
    // publisher.
    SetRunFollower(nullptr);
    g_publisher->stop();
    g_publisher.reset();
}

const PublishingSettings &CurrentPublishingSettings() { return g_settings; }

QString PublishingStatusText()
{
    // A recorded problem outranks the publisher's own state.
    if (!g_problem.isEmpty())
        return QStringLiteral("Publishing: off (%1)").arg(g_problem);
    if (!g_publisher)
        return QStringLiteral("Publishing: off");
    const PublishingStatus s = g_publisher->status();
    QString text;
    switch (s.state) {
    case PublishingStatus::State::Connected:
        text = QStringLiteral("Publishing: connected to %1").arg(s.broker);
        // While connected a few messages are always on their way; a count
        // is worth showing only while a backlog is sent.
        if (s.waiting > Delivery::Window)
            text += QStringLiteral(", ") + waitingText(s.waiting);
        break;
    case PublishingStatus::State::Connecting:
        text = QStringLiteral("Publishing: connecting to %1, ").arg(s.broker) + waitingText(s.waiting);
        break;
    case PublishingStatus::State::NotConnected:
        text = QStringLiteral("Publishing: not connected (%1), ").arg(s.reason) + waitingText(s.waiting);
        break;
    // Off returns at once, without the dropped counts or the outbox problem.
    case PublishingStatus::State::Off:
        return QStringLiteral("Publishing: off");
    }
    if (s.droppedMessages > 0)
        text += QStringLiteral(", %1 dropped").arg(s.droppedMessages);
    if (s.droppedLines > 0)
        text += QStringLiteral(", %1 lines dropped").arg(s.droppedLines);
    if (!s.outboxProblem.isEmpty())
        text += QStringLiteral(", outbox cannot be written: ") + s.outboxProblem;
    return text;
}

void ShowPublishingSettings(const PublishingSettings &s)
{
    const PublishingControls &u = Panels.publishing;
    u.enabled->setChecked(s.enabled);
    u.host->setText(s.host);
    u.port->setValue(s.port);
    u.topicPrefix->setText(s.topicPrefix);
    u.clientId->setText(s.clientId);
    u.keepAlive->setValue(s.keepAlive);
    u.user->setText(s.user);
    u.password->setText(s.password);
    u.caFile->setText(s.caFile);
    u.outboxMaxMB->setValue(s.outboxMaxMB);
}

PublishingSettings PublishingSettingsFromPanel()
{
    const PublishingControls &u = Panels.publishing;
    PublishingSettings s;
    s.enabled = u.enabled->isChecked();
    // Only the host and the CA file path are trimmed; prefix, client id, user and password are
    // kept as typed.
    s.host = u.host->text().trimmed();
    s.port = u.port->value();
    s.topicPrefix = u.topicPrefix->text();
    s.clientId = u.clientId->text();
    s.keepAlive = u.keepAlive->value();
    s.user = u.user->text();
    s.password = u.password->text();
    s.caFile = u.caFile->text().trimmed();
    s.outboxMaxMB = u.outboxMaxMB->value();
    return s;
}

void CBF_ButtonSavePublishing()
{
    const PublishingSettings s = PublishingSettingsFromPanel();
    const QString problem = CheckPublishingSettings(s);
    if (!problem.isEmpty()) {
        platform::popups().message(QStringLiteral("ATTENTION!"), problem + QLatin1Char('.'));
        return;
    }
    QString error;
    // A failed save leaves the running publisher untouched.
    if (!SavePublishingSettings(PublishingFilePath(), s, &error)) {
        platform::popups().message(QStringLiteral("ATTENTION!"), error);
        return;
    }
    platform::setWaitCursor(true);
    // Publishing restarts from the file just written, not from s, so the message below reflects
    // what was read back.
    StopPublishing();
    StartPublishing();
    platform::setWaitCursor(false);
    platform::removePopup(Panels.publishing.panel);
    QString text = QStringLiteral("Plant publishing settings saved; publishing is off.");
    // Enabled with a running publisher gives started, enabled without one gives the reason from
    // g_problem, and disabled gives off.
    if (s.enabled && g_publisher)
        text = QStringLiteral("Plant publishing settings saved; publishing has started.");
    else if (s.enabled)
        text = QStringLiteral("Plant publishing settings saved, but publishing could not start: %1.").arg(g_problem);
    platform::popups().message(QStringLiteral("INFO!"), text);
}

void CBF_ButtonTestConnection()
{
    const PublishingControls &u = Panels.publishing;
    PublishingSettings s = PublishingSettingsFromPanel();
    // The check runs as if publishing were enabled, so an empty host is reported even when the box
    // is off.
    s.enabled = true; // a host is needed for the test either way
    const QString problem = CheckPublishingSettings(s);
    if (!problem.isEmpty()) {
        u.testResult->setText(problem + QLatin1Char('.'));
        return;
    }
    // One ConnectionTest is created on first use and reused for later clicks.
    if (!g_test)
        g_test = std::make_unique<ConnectionTest>();
    u.testResult->setText(QStringLiteral("Connecting to %1:%2 ...").arg(s.host).arg(s.port));
    u.testConnection->setEnabled(false);
    g_test->start(s, [](const QString &result) {
        const PublishingControls &c = Panels.publishing;
        // When the panel pointer is null, the result is dropped.
        if (!c.panel)
            return;
        c.testResult->setText(result);
        // Puts the start of a long result in view.
        c.testResult->setCursorPosition(0);
        c.testConnection->setEnabled(true);
    });
}

void ConnectPublishingPanel()
{
    const PublishingControls &u = Panels.publishing;
    // The panel is filled from the settings last loaded, not from what it showed before it was
    // closed.
    QObject::connect(Panels.main.confPublishing, &QAction::triggered, u.panel, [] {
        ShowPublishingSettings(CurrentPublishingSettings());
        Panels.publishing.testResult->clear();
        platform::installPopup(Panels.publishing.panel);
    });
    platform::setCloseHandler(u.panel, [] {
        platform::removePopup(Panels.publishing.panel);
        return false;
    });
    QObject::connect(u.save, &QPushButton::clicked, u.panel, [] { CBF_ButtonSavePublishing(); });
    QObject::connect(u.testConnection, &QPushButton::clicked, u.panel, [] { CBF_ButtonTestConnection(); });
    QObject::connect(u.selectCaFile, &QPushButton::clicked, u.panel, [] {
        platform::FileRequest request;
        request.purpose = platform::FileRequest::Purpose::Load;
        const QString current = Panels.publishing.caFile->text();
        // Opens in the folder of the current CA file: '/etc/ssl/ca.pem' gives
        // cleanPath('/etc/ssl/ca.pem/..'), which is '/etc/ssl'.
        request.directory = current.isEmpty() ? platform::stationDirectory()
                                              : QDir::cleanPath(current + QStringLiteral("/.."));
        request.filter = QStringLiteral("*.crt *.pem");
        request.title = QStringLiteral("CA file");
        request.allowNewFile = false;
        const QString chosen = platform::popups().selectFile(request);
        if (!chosen.isEmpty())
            Panels.publishing.caFile->setText(chosen);
    });
}

} // namespace tavex
